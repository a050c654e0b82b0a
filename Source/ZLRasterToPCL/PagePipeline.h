// The page pipeline: one raster page in, one PCL raster page out, band by
// band.
//
// A page is cut into bands of at most 256 rows (the band plan). Rows arrive
// in order; as soon as a band's rows are all there it is converted (colour
// rows, grey rows or 1-bit dithered rows, the border) and compressed into
// method-5 blocks, each band with its own raster start, fresh seed row and
// raster end. With more than one worker thread, bands are compressed in
// parallel while the next band's rows are read, and each band's bytes go
// to the output only after every band before it: the stream is the same
// whatever the number of threads. Memory for a page is a few bands, not the
// page (photo mode's bands also hold the raster rows around them that the
// enhancement reads). With one thread, or a page of one band, every stage
// runs on the calling thread. The band buffers and the bands' stream
// buffers come from the job's BandPool and go back to it at the page's end,
// so that the next page finds them mapped and touched.
//
// A front end (the CUPS filter's sendData, or a printer application) drives
// one page at a time:
//
//     PagePipeline page(record, out, settings);
//     if (page.beginPage() != 0) ...            // job header on page 1, page header
//     while (rows left) {
//         uint32_t n = wanted;
//         unsigned char *space = page.rowSpace(&n);   // room for n raster rows
//         ... fill n rows (cupsBytesPerLine bytes each) ...
//         if (page.commitRows(n) != 0) break;
//     }
//     page.endPage();                           // or closePage() after a failure
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "JobContext.h"
#include "Output.h"
#include "zel_raster.h"

// Band buffers kept from page to page of one job (one pool per job, never
// shared between jobs): the bands' row memory and, for pages encoded on
// worker threads, the buffers of their encoded streams. A page takes its
// buffers from the pool and hands them back when it ends. A page whose
// bands are larger than the buffers kept gets new ones (those too small are
// let go); buffers much larger than the page's bands are let go too, so
// that a page never holds more than its memory budget. Used by the calling
// thread only, one page at a time.
class BandPool {
public:
    BandPool();
    ~BandPool();
    BandPool(const BandPool &) = delete;
    BandPool &operator=(const BandPool &) = delete;

    struct Blocks;
    Blocks &blocks() { return *blocks_; }

private:
    std::unique_ptr<Blocks> blocks_;
};

struct PipelineSettings {
    // Worker threads; 1 runs every stage on the calling thread.
    int threads = 1;
    // Where the page's error messages go (none when null).
    const JobContext *context = nullptr;
    // The job's workers, when it keeps them from page to page; otherwise a
    // page with several threads makes its own.
    class WorkerPool *pool = nullptr;
    // The job's band buffers, when it keeps them from page to page;
    // otherwise a page maps its own and unmaps them at its end.
    BandPool *bands = nullptr;
};

// Threads for the pipeline: the front end's setting (ZL_THREADS) when it
// names 1 to 64, otherwise the number of cores, at most 4.
int pipelineThreadCount(const char *setting);

class PagePipeline {
public:
    PagePipeline(zel_raster &record, ZLOutput &out, const PipelineSettings &settings);
    ~PagePipeline();
    PagePipeline(const PagePipeline &) = delete;
    PagePipeline &operator=(const PagePipeline &) = delete;

    // Starts the page whose raster header and number are in record.page:
    // checks the header and sets the page geometry, prepares the dither
    // tables, writes the job header when this is page 1 and the page
    // header. 0, or 1 after an "ERROR: " line (nothing of the page written
    // unless startedOutput() says so).
    int beginPage();

    // Room for up to *count raster rows (at least one when rows are still
    // expected); *count is lowered to what fits. The rows are
    // cupsBytesPerLine bytes each, one after the other.
    unsigned char *rowSpace(uint32_t *count);
    // The first count rows of the last rowSpace are filled. 0, or 1 when the
    // page failed (an "ERROR: " line was written; call closePage).
    int commitRows(uint32_t count);
    // Copies count rows in (rowSpace and commitRows in one).
    int addRows(const unsigned char *rows, uint32_t count);

    // Every row was given: the last bands, the page footer and the form
    // feed. 0 when the whole page went to the output, 1 otherwise (the page
    // is then closed as far as it went, as by closePage).
    int endPage();
    // Ends a page that cannot be completed (rows missing, a failure, a
    // cancel): the bands whose rows all arrived are sent, an open raster is
    // ended, and the page footer and form feed close the page, so that the
    // job can end cleanly. Nothing is written when the page header never
    // went out.
    void closePage();

    uint32_t rowsReceived() const;
    uint32_t rowsExpected() const;
    // True once any byte of the job or the page was handed to the output.
    bool startedOutput() const;
    // The last failure's text (without "ERROR: Page n: ").
    const std::string &failure() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
