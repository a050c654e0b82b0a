// Photo mode's window on a page (PhotoWindow.h).

#include "PhotoWindow.h"

#include <algorithm>
#include <string>

namespace {

void logNoMemory(const JobContext *context, uint64_t size)
{
    if (context)
        context->write(LogLevel::Error,
                       "failed to allocate memory(LocalMalloc) " + std::to_string(size));
}

}  // namespace

PhotoWindow::~PhotoWindow()
{
    // Covers a prepare that stopped halfway as well: the scratch entries start out as null and
    // zero, and the plan is freed just when its setup succeeded.
    for (VRM_band_scratch &sc : scratch_)
        VRM_band_scratch_free(&sc);
    if (havePlan_)
        VRM_band_plan_free(&plan_);
}

// Must succeed before enhance is called, which uses both the plan and the scratch buffers made
// here.
bool PhotoWindow::prepare(uint32_t width, uint32_t height, uint32_t rowsPerBand, uint32_t bandCount,
                          size_t threads, const JobContext *context)
{
    height_ = height;
    rowsPerBand_ = rowsPerBand;
    bandCount_ = bandCount;
    tagBITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = 44;
    info.bmiHeader.biWidth = static_cast<int32_t>(width);
    info.bmiHeader.biHeight = static_cast<int32_t>(height);  // positive: rows as the raster has them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = CSC_BI_RGB;
    info.bmiHeader.biSizeImage = width * height;
    const int result = VRM_band_plan_init(&plan_, &info);
    if (result == VRM_BAND_NO_MEMORY)
        logNoMemory(context, 16ull * width);
    if (result != VRM_BAND_OK)
        return false;
    havePlan_ = true;
    // One scratch buffer per thread lets bands be enhanced in parallel without sharing working
    // memory; a thread count of 0 still gets one.
    scratch_.assign(std::max<size_t>(threads, 1), VRM_band_scratch{nullptr, 0});
    for (VRM_band_scratch &sc : scratch_) {
        if (VRM_band_scratch_reserve(&sc, &plan_) != VRM_BAND_OK) {
            logNoMemory(context, VRM_band_scratch_bytes(&plan_));
            return false;
        }
    }
    return true;
}

// A band's buffer also holds the overlap rows above and below it: with 256 rows and an overlap of
// 3, that is 262.
uint32_t PhotoWindow::rowsPerBandBuffer() const
{
    return rowsPerBand_ + 2 * static_cast<uint32_t>(plan_.overlap);
}

// The last band may be shorter: with 600 rows in bands of 256, band 2 starts at 512 and has 88.
// The index must lie inside the page, or the unsigned subtraction wraps and a full band is
// returned.
uint32_t PhotoWindow::rowsOfBand(uint32_t index) const
{
    const uint32_t first = index * rowsPerBand_;
    return std::min(rowsPerBand_, height_ - first);
}

// Thread selects the scratch buffer, so calls running at the same time need different values, each
// below the count prepared.
unsigned char *PhotoWindow::enhance(const PhotoBand &band, uint32_t y0, uint32_t y1, size_t rowBytes,
                                    size_t thread)
{
    std::vector<const void *> rows(static_cast<size_t>(band.inEnd - band.inFirst));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = band.raster + i * rowBytes;
    // The result overwrites the band's own rows in the raster: with inFirst 253 and y0 256 it
    // starts three rows in. The returned pointer therefore belongs to the band's buffer and is not
    // to be freed.
    unsigned char *enhanced = band.raster + static_cast<size_t>(static_cast<int32_t>(y0) - band.inFirst) * rowBytes;
    if (VRM_band_proc(&plan_, &scratch_[thread], static_cast<int32_t>(y0), static_cast<int32_t>(y1),
                      rows.data(), enhanced, rowBytes) != VRM_BAND_OK)
        return nullptr;
    return enhanced;
}
