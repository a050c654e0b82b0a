// The page pipeline: band plan, row intake, band conversion and
// compression on worker threads, in-order band output, page close.

#include "PagePipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "CSC_band.h"
#include "Compress.h"
#include "Convert.h"
#include "Dither.h"
#include "Lookups.h"
#include "OrderedWriter.h"
#include "WorkerPool.h"
#include "Tables.h"
#include "mjl.h"
#include "pcl.h"
#include "pclPage.h"
#include "pjl.h"

namespace {

constexpr uint32_t kMaxBandRows = 256;
// Raster rows converted at a time into a band's grey or 1-bit rows.
constexpr uint32_t kChunkRows = 16;
// With several threads, the bands in flight (their rows and their
// compressed bytes, estimated from the bands already sent) stay within this
// many bytes; two bands, one filling and one compressing, always may. Photo
// bands also hold the rows around them that the enhancement reads, and
// enhancing costs more than compressing: they get more room.
constexpr uint64_t kBandMemoryBudget = 24ull << 20;
constexpr uint64_t kPhotoBandMemoryBudget = 64ull << 20;
// A transfer command is formatted in a buffer of this size.
constexpr size_t kTransferBuffer = 4095;

void logNoMemory(const JobContext *context, uint64_t size)
{
    if (context)
        context->write(LogLevel::Error,
                       "failed to allocate memory(LocalMalloc) " + std::to_string(size));
}

// Anonymous memory for a band or a whole page (photo mode), with huge pages
// where the system offers them. Zero-filled when mapped, but a buffer from
// the job's BandPool holds an earlier band's bytes: nothing may read a byte
// of it that the page did not write. Every writer of band rows writes each
// row whole (the raster rows in place or copied, the grey, colour and 1-bit
// conversions with their row tails, the photo enhancement's rows), and a
// band compresses only its own rows.
class PageMemory {
public:
    PageMemory() = default;
    PageMemory(const PageMemory &) = delete;
    PageMemory &operator=(const PageMemory &) = delete;
    PageMemory(PageMemory &&other) noexcept : data_(other.data_), size_(other.size_)
    {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    PageMemory &operator=(PageMemory &&other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~PageMemory() { reset(); }
    bool allocate(uint64_t size, const JobContext *context)
    {
        reset();
        if (size == 0)
            size = 1;
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            logNoMemory(context, size);
            return false;
        }
#ifdef MADV_HUGEPAGE
        // A few faults instead of a thousand for a band of 4 MB.
        if (size >= (2u << 20))
            madvise(p, size, MADV_HUGEPAGE);
#endif
        data_ = static_cast<unsigned char *>(p);
        size_ = size;
        return true;
    }
    void reset()
    {
        if (data_)
            munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    unsigned char *get() const { return data_; }
    uint64_t size() const { return size_; }

private:
    unsigned char *data_ = nullptr;
    uint64_t size_ = 0;
};

// A kept buffer serves a band that needs up to an eighth less than it holds
// (pages of one job mostly have one size; Letter and A4 bands differ by 3 %);
// a larger one would hold more of the page's memory budget than it uses.
bool fitsNeed(uint64_t size, uint64_t need)
{
    return size >= need && size - need <= need / 8;
}

}  // namespace

struct BandPool::Blocks {
    std::vector<PageMemory> free;

    // A buffer of at least need bytes: the best-fitting one kept, or a new
    // one. False (logged) when no memory is left.
    bool take(PageMemory &memory, uint64_t need, const JobContext *context)
    {
        if (need == 0)
            need = 1;
        size_t best = free.size();
        for (size_t i = 0; i < free.size(); ++i)
            if (fitsNeed(free[i].size(), need) && (best == free.size() || free[i].size() < free[best].size()))
                best = i;
        if (best == free.size())
            return memory.allocate(need, context);
        memory = std::move(free[best]);
        free[best] = std::move(free.back());
        free.pop_back();
        return true;
    }
    void give(PageMemory &&memory)
    {
        if (memory.get())
            free.push_back(std::move(memory));
    }
    // A page begins whose bands need one or two sizes (0: none) and at most
    // count buffers: the buffers it cannot use are let go.
    void keepFor(uint64_t need, uint64_t otherNeed, size_t count)
    {
        std::vector<PageMemory> kept;
        for (PageMemory &m : free)
            if (fitsNeed(m.size(), std::max<uint64_t>(need, 1)) ||
                (otherNeed && fitsNeed(m.size(), otherNeed)))
                kept.push_back(std::move(m));
        if (kept.size() > count)
            kept.resize(count);
        free = std::move(kept);  // the others are unmapped here
    }
};

BandPool::BandPool() : blocks_(std::make_unique<Blocks>()) {}
BandPool::~BandPool() = default;

size_t BandPool::buffers() const { return blocks_->free.size(); }

uint64_t BandPool::bytes() const
{
    uint64_t total = 0;
    for (const PageMemory &m : blocks_->free)
        total += m.size();
    return total;
}

namespace {

// The band plan: R rows per band (the last band may be shorter), count
// bands. Bands stay below 32,768 units of 1/720 inch and never exceed 256
// rows.
void planBands(uint32_t height, uint32_t ydpi, uint32_t *rowsPerBand, uint32_t *bandCount)
{
    const uint32_t h720 = static_cast<uint32_t>(static_cast<uint64_t>(height) * 720u / ydpi);
    uint32_t bands = 1;
    if (h720 >= 32768 && (height < 32768 || h720 < height))
        bands = (h720 + 32766) / 32767;
    uint32_t rows = (height + bands - 1) / bands;
    if (rows > kMaxBandRows) {
        rows = kMaxBandRows;
        bands = (height + kMaxBandRows - 1) / kMaxBandRows;
    }
    // Bands that would start past the last row are never sent.
    *rowsPerBand = rows;
    *bandCount = std::min(bands, (height + rows - 1) / rows);
}

// A band buffer. With several threads it is, in turn, filled by the
// calling thread, encoded by one worker, written by the OrderedWriter on
// the calling thread and reused: one thread at a time touches it.
struct Band : OrderedBand {
    uint32_t firstRow = 0;
    uint32_t rows = 0;
    PageMemory memory;               // the band's rows (photo mode: its raster rows)
    PageMemory planeMemory;          // photo mode, grey and 1-bit rows
    unsigned char *plane = nullptr;  // rows x planeBytesPerLine
    // Photo mode: the raster rows [inFirst, inEnd) that the enhancement of
    // the band reads, rasterBytesPerLine apart in memory.
    int32_t inFirst = 0;
    int32_t inEnd = 0;
};

}  // namespace

int pipelineThreadCount(const char *text)
{
    if (text) {
        char *end = nullptr;
        long n = strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1 && n <= 64)
            return static_cast<int>(n);
    }
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0)
        cores = 1;
    return static_cast<int>(std::min(cores, 4u));
}

struct PagePipeline::State {
    zel_raster &r;
    ZLOutput &out;
    PipelineSettings settings;

    page_data pageCopy{};     // what the page writers are handed
    long pageNumber = 0;
    uint32_t height = 0;
    uint32_t rowsPerBand = 0;
    uint32_t bandCount = 0;
    size_t rasterRow = 0;      // bytes per raster row
    size_t planeRow = 0;       // bytes per output row
    bool inPlace = false;      // colour rows: the raster rows are the output rows
    bool photo = false;
    bool border = false;
    bool pixelMode = false;

    bool begun = false;
    bool headersWritten = false;
    bool closed = false;
    bool failed = false;
    std::string failure;

    // Rows taken so far, and the band being filled.
    uint32_t received = 0;
    Band *filling = nullptr;
    std::vector<unsigned char> chunk;   // raster rows before conversion

    // Photo mode: the enhancement's plan, one scratch per thread (the
    // calling thread's first), and the bands whose raster rows still come.
    VRM_band_plan plan{};
    bool havePlan = false;
    std::vector<VRM_band_scratch> scratch;
    std::deque<Band *> photoOpen;
    uint32_t nextPhotoBand = 0;

    // The band pool, calling thread only: every band buffer, the free
    // ones, and the memory estimate.
    std::vector<std::unique_ptr<Band>> bands;
    std::vector<Band *> freeBands;
    size_t maxBands = 1;          // band buffers at most (threads + 1)
    size_t inFlight = 0;          // bands taken and not yet written
    uint64_t planeSent = 0;       // row bytes of the bands written, for the estimate
    bool openRaster = false;      // the failed band left its raster open

    // The band buffers: the job's pool, or the page's own when the front end
    // gave none.
    BandPool ownBands;
    BandPool::Blocks *bandBlocks = nullptr;

    // The job's workers (or the page's own when the front end gave none);
    // null on one thread, which is then the plain path of submit().
    std::unique_ptr<WorkerPool> ownPool;
    WorkerPool *pool = nullptr;
    // Encoded bands to the output in order, from the writer's thread (with
    // the pool only).
    std::unique_ptr<OrderedWriter> writer;
    std::vector<OrderedBand *> written;   // calling thread: bands handed back

    State(zel_raster &record, ZLOutput &output, const PipelineSettings &s)
        : r(record), out(output), settings(s),
          bandBlocks(s.bands ? &s.bands->blocks() : &ownBands.blocks())
    {
    }

    ~State()
    {
        // No task of this page may outlive it: the bands still at the
        // workers are waited for and dropped.
        if (writer) {
            writer->abandon(written);
            reclaim();
        }
        // No worker touches a band any more: its buffers go back for the
        // next page.
        for (std::unique_ptr<Band> &b : bands) {
            bandBlocks->give(std::move(b->memory));
            bandBlocks->give(std::move(b->planeMemory));
        }
        for (VRM_band_scratch &sc : scratch)
            VRM_band_scratch_free(&sc);
        if (havePlan)
            VRM_band_plan_free(&plan);
    }

    uint64_t bandMemoryBytes() const
    {
        if (photo)
            return static_cast<uint64_t>(rowsPerBand + 2 * plan.overlap) * rasterRow;
        return static_cast<uint64_t>(rowsPerBand) * planeRow;
    }

    void fail(const std::string &text)
    {
        if (!failed) {
            failed = true;
            failure = text;
            if (settings.context)
                settings.context->write(
                    LogLevel::Error,
                    text.empty() ? "Page " + std::to_string(pageNumber) + " was not sent completely"
                                 : "Page " + std::to_string(pageNumber) + ": " + text);
        }
    }
    // The output stopped taking data (reported by the output).
    void failIncomplete() { fail(""); }

    uint32_t rowsOfBand(uint32_t index) const
    {
        const uint32_t first = index * rowsPerBand;
        return std::min(rowsPerBand, height - first);
    }

    // A free band buffer, waiting for one while all are in flight.
    bool roomForBand() const
    {
        // On one thread a band is sent as soon as its rows are there: at most
        // two are open at once (photo mode), and nothing waits.
        if (!pool)
            return true;
        if (inFlight >= maxBands)
            return false;
        if (inFlight < 2)
            return true;
        const uint64_t plane = static_cast<uint64_t>(rowsPerBand) * planeRow;
        // Until a band was sent, its stream is assumed as large as its rows.
        const uint64_t stream = planeSent ? plane * writer->bytesWritten() / planeSent : plane;
        const uint64_t budget = photo ? kPhotoBandMemoryBudget : kBandMemoryBudget;
        return (inFlight + 1) * (bandMemoryBytes() + stream) <= budget;
    }

    // Bands the writer handed back go to the free list.
    void reclaim()
    {
        for (OrderedBand *done : written) {
            Band *b = static_cast<Band *>(done);
            planeSent += static_cast<uint64_t>(b->rows) * planeRow;
            b->bytes.clear();
            freeBands.push_back(b);
            --inFlight;
        }
        written.clear();
    }

    Band *takeBand()
    {
        // While the pool is spent, the bands the writer has written come
        // back (waiting for the next one).
        while (!roomForBand() && writer->written() < writer->expected()) {
            writer->reclaim(true, written);
            reclaim();
        }
        ++inFlight;
        Band *b;
        if (!freeBands.empty()) {
            b = freeBands.back();
            freeBands.pop_back();
        } else {
            auto fresh = std::make_unique<Band>();
            if (!bandBlocks->take(fresh->memory, bandMemoryBytes(), settings.context) ||
                (photo && !inPlace &&
                 !bandBlocks->take(fresh->planeMemory, static_cast<uint64_t>(rowsPerBand) * planeRow,
                                   settings.context))) {
                bandBlocks->give(std::move(fresh->memory));
                --inFlight;
                return nullptr;
            }
            fresh->plane = photo && !inPlace ? fresh->planeMemory.get() : fresh->memory.get();
            // Room for the band's stream once, so that it never moves while
            // it grows; pages it does not use are never touched.
            if (pool)
                fresh->bytes.reserve(static_cast<size_t>(rowsPerBand) * (planeRow + 3 + 16) + 256);
            b = fresh.get();
            bands.push_back(std::move(fresh));
        }
        b->ok = true;
        b->rasterOpen = false;
        b->error.clear();
        b->bytes.clear();
        return b;
    }

    // Photo mode: enhances the band's rows in place among its raster rows
    // and converts them to the output rows.
    bool enhanceBand(Band &b, size_t thread)
    {
        std::vector<const void *> rows(static_cast<size_t>(b.inEnd - b.inFirst));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = b.memory.get() + i * rasterRow;
        unsigned char *enhanced = b.memory.get() + static_cast<size_t>(b.firstRow - b.inFirst) * rasterRow;
        const int32_t y0 = static_cast<int32_t>(b.firstRow);
        if (VRM_band_proc(&plan, &scratch[thread], y0, y0 + static_cast<int32_t>(b.rows), rows.data(),
                          enhanced, rasterRow) != VRM_BAND_OK) {
            b.ok = false;
            b.rasterOpen = false;
            b.error = "photo enhancement failed";
            return false;
        }
        if (inPlace)
            b.plane = enhanced;
        else
            convertRows(&r, enhanced, b.plane, b.firstRow, b.rows);
        return true;
    }

    // Converts (colour rows in place), clears the border and compresses one
    // band into sink: raster start, transfers, raster end.
    void encodeBand(Band &b, DataSink &sink, size_t thread)
    {
        if (photo && !enhanceBand(b, thread))
            return;
        if (inPlace)
            convertRows(&r, b.plane, b.plane, b.firstRow, b.rows);
        if (border)
            applyBorderRows(&r, b.plane, b.firstRow, b.firstRow + b.rows);
        if (pclMakeRasterGraphicsModeStart(sink, &pageCopy, &r, b.rows) != 0) {
            b.ok = false;
            b.error = "the raster start could not be written";
            return;
        }
        b.rasterOpen = true;
        CompressHandle handle = StartCompress(static_cast<uint32_t>(planeRow));
        if (!handle) {
            b.ok = false;
            b.error = "not enough memory for the compression";
            return;
        }
        const unsigned char *row = b.plane;
        uint32_t done = 0;
        uint32_t limit = kMaxBandRows;
        while (done < b.rows) {
            uint32_t request = std::min(b.rows - done, limit);
            limit = request;
            int32_t consumed = 0;
            int32_t length = 0;
            unsigned char *block = WriteCompress(handle, row, static_cast<int32_t>(planeRow * request),
                                                 pixelMode, &consumed, &length);
            if (!block || consumed <= 0) {
                EndCompress(handle);
                b.ok = false;
                b.error = "a raster row of " + std::to_string(planeRow) +
                          " bytes cannot be compressed into one block";
                return;
            }
            sink.formatIn(kTransferBuffer, "%s%ld%s", "\x1b*b", static_cast<long>(length), "W");
            sink.write(block, length);
            row += consumed;
            done += static_cast<uint32_t>(consumed) / static_cast<uint32_t>(planeRow);
        }
        EndCompress(handle);
        if (pclMakeRasterGraphicsModeEnd(sink, &r) != 0) {
            b.ok = false;
            b.error = "the raster end could not be written";
            return;
        }
        b.rasterOpen = false;
    }

    // On a worker: one band encoded into its bytes and handed to the
    // writer (after a failure the band is dropped unseen).
    void encodeOnWorker(Band *b, size_t thread)
    {
        if (!writer->stopped())
            encodeBand(*b, b->bytes, thread);
        writer->finish(b);
    }

    bool writeHeaders()
    {
        if (headersWritten)
            return true;
        headersWritten = true;
        if (pageNumber == 1) {
            if (mjlMakeJobStart(out, &r) != 0 || pjlMakeJobStart(out, &r) != 0 ||
                pjlMakeEnvironment(out, &r, &pageCopy) != 0 || pjlMakeEnterLanguagePCL(out) != 0 ||
                pclMakeHeader(out, &r, &pageCopy) != 0) {
                fail("the job header could not be written");
                return false;
            }
        }
        if (pclMakePageHeader(out, &r, &pageCopy) != 0) {
            fail("the page header could not be written");
            return false;
        }
        return true;
    }

    // The band being filled has all its rows: it goes to a worker, or is
    // sent right here with one thread.
    bool submit()
    {
        Band *b = filling;
        filling = nullptr;
        if (!writeHeaders())
            return false;
        if (!pool) {
            encodeBand(*b, out, 0);
            freeBands.push_back(b);
            --inFlight;
            if (!b->ok) {
                openRaster = b->rasterOpen;
                fail(b->error);
                return false;
            }
            if (out.failed()) {
                failIncomplete();
                return false;
            }
            return true;
        }
        writer->expect();
        pool->submit([this, b](size_t thread) { encodeOnWorker(b, thread); });
        writer->reclaim(false, written);
        reclaim();
        return !reportBandFailure();
    }

    // True when a band or the output failed; reports a band's failure once.
    bool reportBandFailure()
    {
        if (!writer->stopped())
            return false;
        openRaster = writer->rasterOpen();
        fail(writer->error());
        return true;
    }

    // Waits until every submitted band has been written (or dropped).
    void drain()
    {
        if (!pool)
            return;
        writer->drain(written);
        reclaim();
        reportBandFailure();
    }

    bool startBand()
    {
        const uint32_t index = received / rowsPerBand;
        filling = takeBand();
        if (!filling) {
            fail("not enough memory for the page");
            return false;
        }
        filling->index = index;
        filling->firstRow = index * rowsPerBand;
        filling->rows = rowsOfBand(index);
        return true;
    }

    // Photo mode: raster rows go to every band whose enhancement reads them;
    // a band is submitted once the last row it reads is there.
    bool acceptPhotoRows(const unsigned char *src, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, src += rasterRow) {
            const int32_t y = static_cast<int32_t>(received);
            while (nextPhotoBand < bandCount) {
                const uint32_t index = nextPhotoBand;
                const int32_t y0 = static_cast<int32_t>(index * rowsPerBand);
                int32_t first = 0, end = 0;
                VRM_band_rows_needed(&plan, y0, y0 + static_cast<int32_t>(rowsOfBand(index)), &first, &end);
                if (first > y)
                    break;
                Band *b = takeBand();
                if (!b) {
                    fail("not enough memory for the page");
                    return false;
                }
                b->index = index;
                b->firstRow = static_cast<uint32_t>(y0);
                b->rows = rowsOfBand(index);
                b->inFirst = first;
                b->inEnd = end;
                if (!inPlace)
                    b->plane = b->planeMemory.get();
                photoOpen.push_back(b);
                ++nextPhotoBand;
            }
            for (Band *b : photoOpen)
                if (y >= b->inFirst && y < b->inEnd)
                    memcpy(b->memory.get() + static_cast<size_t>(y - b->inFirst) * rasterRow, src, rasterRow);
            ++received;
            while (!photoOpen.empty() && photoOpen.front()->inEnd <= static_cast<int32_t>(received)) {
                filling = photoOpen.front();
                photoOpen.pop_front();
                if (!submit())
                    return false;
            }
        }
        return true;
    }

    bool preparePhoto()
    {
        tagBITMAPINFO info;
        memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = 44;
        info.bmiHeader.biWidth = r.rasterWidth;
        info.bmiHeader.biHeight = r.rasterHeight;   // positive: rows as the raster has them
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = CSC_BI_RGB;
        info.bmiHeader.biSizeImage =
            static_cast<uint32_t>(r.rasterWidth) * static_cast<uint32_t>(r.rasterHeight);
        int result = VRM_band_plan_init(&plan, &info);
        if (result == VRM_BAND_NO_MEMORY)
            logNoMemory(settings.context, 16ull * static_cast<uint64_t>(r.rasterWidth));
        if (result != VRM_BAND_OK)
            return false;
        havePlan = true;
        scratch.assign((pool ? pool->size() : 0) + 1, VRM_band_scratch{nullptr, 0});
        for (VRM_band_scratch &sc : scratch) {
            if (VRM_band_scratch_reserve(&sc, &plan) != VRM_BAND_OK) {
                logNoMemory(settings.context, VRM_band_scratch_bytes(&plan));
                return false;
            }
        }
        return true;
    }

    // count rows arrived at src (or in place in the band being filled).
    bool acceptRows(const unsigned char *src, uint32_t count)
    {
        if (photo)
            return acceptPhotoRows(src, count);
        while (count > 0) {
            if (!filling && !startBand())
                return false;
            const uint32_t inBand = received - filling->firstRow;
            const uint32_t n = std::min(count, filling->rows - inBand);
            unsigned char *dst = filling->plane + static_cast<size_t>(inBand) * planeRow;
            if (inPlace) {
                if (src != dst)
                    memcpy(dst, src, n * rasterRow);
            } else {
                convertRows(&r, src, dst, received, n);
            }
            src += n * rasterRow;
            received += n;
            count -= n;
            if (received - filling->firstRow == filling->rows && !submit())
                return false;
        }
        return true;
    }
};

PagePipeline::PagePipeline(zel_raster &record, ZLOutput &out, const PipelineSettings &settings)
    : state_(std::make_unique<State>(record, out, settings))
{
}

PagePipeline::~PagePipeline() = default;

int PagePipeline::beginPage()
{
    State &s = *state_;
    zel_raster &r = s.r;
    s.pageNumber = r.page.pageNumber;
    std::string why;
    if (!setGeometry(&r, &why)) {
        s.fail(why);
        return 1;
    }
    if (r.ditherLibrary && InitDitherTable(&r, 0) != 0) {
        s.fail("dither tables could not be prepared");
        return 1;
    }
    const cups_page_header_t &h = r.page.header;
    s.height = h.cupsHeight;
    s.rasterRow = h.cupsBytesPerLine;
    s.planeRow = r.planeBytesPerLine;
    s.inPlace = sendsColourRows(&r);
    s.pixelMode = sendsColourRows(&r);
    s.photo = r.photoMode == Boolean::True;
    s.border = r.supportBorder != 0;
    planBands(s.height, h.HWResolution[1], &s.rowsPerBand, &s.bandCount);

    // The page copy that the page writers are handed.
    s.pageCopy = r.page;
    s.pageCopy.rasterBuffers[0] = nullptr;

    int threads = std::max(1, s.settings.threads);
    if (threads > 1 && s.bandCount > 1) {
        s.maxBands = static_cast<size_t>(threads) + 1;
        s.pool = s.settings.pool;
        if (!s.pool) {
            const int workers = static_cast<int>(std::min<uint32_t>(threads, s.bandCount));
            s.ownPool = std::make_unique<WorkerPool>(workers);
            s.pool = s.ownPool.get();
        }
        s.writer = std::make_unique<OrderedWriter>(s.out);
    } else {
        s.maxBands = 1;
    }
    if (!s.inPlace || s.photo)
        s.chunk.resize(std::min(kChunkRows, s.rowsPerBand) * s.rasterRow);
    if (s.photo && !s.preparePhoto()) {
        s.fail("photo enhancement failed");
        return 1;
    }
    // The kept buffers this page cannot use are let go before it maps its
    // own: at most the band buffers it may hold at once (on one thread, two
    // photo bands may be open), each of a size its bands need.
    const bool twoBuffers = s.photo && !s.inPlace;
    const size_t perBand = twoBuffers ? 2 : 1;
    const size_t open = s.pool ? s.maxBands : (s.photo ? 2 : 1);
    s.bandBlocks->keepFor(s.bandMemoryBytes(),
                          twoBuffers ? static_cast<uint64_t>(s.rowsPerBand) * s.planeRow : 0,
                          open * perBand);
    s.begun = true;
    return 0;
}

unsigned char *PagePipeline::rowSpace(uint32_t *count)
{
    State &s = *state_;
    const uint32_t left = s.height - s.received;
    uint32_t n = std::min(*count, left);
    if (s.inPlace && !s.photo) {
        if (!s.filling && !s.startBand()) {
            *count = 0;
            return nullptr;
        }
        n = std::min(n, s.filling->firstRow + s.filling->rows - s.received);
        *count = n;
        return s.filling->plane + static_cast<size_t>(s.received - s.filling->firstRow) * s.planeRow;
    }
    n = std::min<uint32_t>(n, static_cast<uint32_t>(s.chunk.size() / s.rasterRow));
    *count = n;
    return s.chunk.data();
}

int PagePipeline::commitRows(uint32_t count)
{
    State &s = *state_;
    if (s.failed)
        return 1;
    count = std::min(count, s.height - s.received);
    const unsigned char *src = nullptr;
    if (s.inPlace && !s.photo) {
        if (!s.filling)
            return count == 0 ? 0 : 1;
        src = s.filling->plane + static_cast<size_t>(s.received - s.filling->firstRow) * s.planeRow;
    } else {
        src = s.chunk.data();
    }
    if (!s.acceptRows(src, count))
        return 1;
    return 0;
}

int PagePipeline::addRows(const unsigned char *rows, uint32_t count)
{
    State &s = *state_;
    while (count > 0) {
        uint32_t n = count;
        unsigned char *space = rowSpace(&n);
        if (!space || n == 0)
            return 1;
        memcpy(space, rows, static_cast<size_t>(n) * s.rasterRow);
        if (commitRows(n) != 0)
            return 1;
        rows += static_cast<size_t>(n) * s.rasterRow;
        count -= n;
    }
    return 0;
}

int PagePipeline::endPage()
{
    State &s = *state_;
    if (!s.begun || s.failed || s.received < s.height) {
        closePage();
        return 1;
    }
    s.drain();
    if (s.failed || (s.writer && s.writer->stopped()) || s.out.failed()) {
        closePage();
        return 1;
    }
    s.closed = true;
    s.r.bandRows = s.rowsOfBand(s.bandCount - 1);
    if (pclMakePageFooter(s.out, &s.r, &s.pageCopy) != 0) {
        s.fail("the page footer could not be written");
        return 1;
    }
    s.out.format("%c", 12);
    if (s.out.failed()) {
        s.failIncomplete();
        return 1;
    }
    return 0;
}

void PagePipeline::closePage()
{
    State &s = *state_;
    if (s.closed)
        return;
    s.closed = true;
    // Bands whose rows are all here have been submitted; the band being
    // filled is dropped.
    s.drain();
    if (!s.headersWritten)
        return;
    if (s.openRaster)
        pclMakeRasterGraphicsModeEnd(s.out, &s.r);
    pclMakePageFooter(s.out, &s.r, &s.pageCopy);
    s.out.format("%c", 12);
}

uint32_t PagePipeline::rowsReceived() const { return state_->received; }
uint32_t PagePipeline::rowsExpected() const { return state_->height; }
bool PagePipeline::startedOutput() const { return state_->headersWritten; }
const std::string &PagePipeline::failure() const { return state_->failure; }
