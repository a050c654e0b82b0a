// Photo mode's window on a page of the page pipeline.
//
// The enhancement of a band reads raster rows beyond the band, up to the
// plan's overlap above and below it, so one raster row may belong to two
// bands. The window holds the page's enhancement plan, one scratch per
// thread, and the bands whose raster rows still come (open bands): every
// raster row is copied into each open band that reads it, and a band
// leaves the window, ready to be enhanced, as soon as the last row it
// reads has arrived. Bands open and leave in band order.
//
// Threads: the calling thread feeds rows (addRow) and owns the open bands;
// enhance() may run on any thread, for a band that has left the window,
// with a scratch no other thread uses at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "CSC_band.h"
#include "JobContext.h"

// What the window knows of a band: where its raster rows go and which.
struct PhotoBand {
    uint32_t photoIndex = 0;          // the band's place in the page, from 0
    unsigned char *raster = nullptr;  // rows [inFirst, inEnd), rowBytes apart
    int32_t inFirst = 0;
    int32_t inEnd = 0;
};

class PhotoWindow {
public:
    PhotoWindow() = default;
    ~PhotoWindow();
    PhotoWindow(const PhotoWindow &) = delete;
    PhotoWindow &operator=(const PhotoWindow &) = delete;

    // Prepares the enhancement of a 24-bit page of width x height pixels in
    // bands of rowsPerBand rows (bandCount of them), with scratches for
    // threads threads (numbered from 0). False when the photo library
    // refuses the page or memory is short (logged on context).
    bool prepare(uint32_t width, uint32_t height, uint32_t rowsPerBand, uint32_t bandCount,
                 size_t threads, const JobContext *context);

    // Rows a band's raster memory must hold, at most.
    uint32_t rowsPerBandBuffer() const;
    // Bands open now, and raster rows taken so far.
    size_t openBands() const { return open_.size(); }
    uint32_t rowsTaken() const { return taken_; }

    // Takes the next raster row (rowBytes bytes). First every band that
    // starts reading at this row is opened: open(index, first, end) gives
    // it a PhotoBand with room for rows [first, end), or null when memory
    // is short (then false). Then the row is copied into each open band
    // that reads it, and every band whose last row it was is handed, in
    // band order, to ready(PhotoBand *), which returns false to stop.
    template <class Open, class Ready>
    bool addRow(const unsigned char *row, size_t rowBytes, Open &&open, Ready &&ready);

    // Enhances the band's rows [y0, y1) in place among its raster rows,
    // with the scratch of thread: the enhanced rows, rowBytes apart, or
    // null when the photo library failed.
    unsigned char *enhance(const PhotoBand &band, uint32_t y0, uint32_t y1, size_t rowBytes,
                           size_t thread);

private:
    uint32_t rowsOfBand(uint32_t index) const;

    VRM_band_plan plan_{};
    bool havePlan_ = false;
    std::vector<VRM_band_scratch> scratch_;  // one per thread, each used by its thread only
    uint32_t height_ = 0;
    uint32_t rowsPerBand_ = 0;
    uint32_t bandCount_ = 0;
    // The calling thread's: the bands whose rows still come, the next band
    // to open, the rows taken.
    std::deque<PhotoBand *> open_;
    uint32_t nextBand_ = 0;
    uint32_t taken_ = 0;
};

template <class Open, class Ready>
bool PhotoWindow::addRow(const unsigned char *row, size_t rowBytes, Open &&open, Ready &&ready)
{
    const int32_t y = static_cast<int32_t>(taken_);
    while (nextBand_ < bandCount_) {
        const uint32_t index = nextBand_;
        const int32_t y0 = static_cast<int32_t>(index * rowsPerBand_);
        int32_t first = 0, end = 0;
        VRM_band_rows_needed(&plan_, y0, y0 + static_cast<int32_t>(rowsOfBand(index)), &first, &end);
        if (first > y)
            break;
        PhotoBand *band = open(index, first, end);
        if (!band)
            return false;
        band->photoIndex = index;
        band->inFirst = first;
        band->inEnd = end;
        open_.push_back(band);
        ++nextBand_;
    }
    for (PhotoBand *band : open_)
        if (y >= band->inFirst && y < band->inEnd)
            std::memcpy(band->raster + static_cast<size_t>(y - band->inFirst) * rowBytes, row,
                             rowBytes);
    ++taken_;
    while (!open_.empty() && open_.front()->inEnd <= static_cast<int32_t>(taken_)) {
        PhotoBand *band = open_.front();
        open_.pop_front();
        if (!ready(band))
            return false;
    }
    return true;
}
