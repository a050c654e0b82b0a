// The page pipeline: band plan, row intake, band conversion and
// compression on worker threads, in-order band output, page close.

#include "PagePipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CSC_band.h"
#include "Compress.h"
#include "Convert.h"
#include "Dither.h"
#include "Lookups.h"
#include "OrderedWriter.h"
#include "PhotoWindow.h"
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

// Anonymous memory for a band's rows, with huge pages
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
    // Band streams (the encoded bytes of a band on a worker), kept with
    // their room so that the next page's bands find it mapped.
    std::vector<BandBytes> streams;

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
    // An empty stream with room for need bytes: the best-fitting one kept,
    // or a new one.
    void takeStream(BandBytes &stream, size_t need)
    {
        size_t best = streams.size();
        for (size_t i = 0; i < streams.size(); ++i)
            if (fitsNeed(streams[i].bytes().capacity(), need) &&
                (best == streams.size() || streams[i].bytes().capacity() < streams[best].bytes().capacity()))
                best = i;
        if (best == streams.size()) {
            stream.release();
            stream.reserve(need);
        } else {
            stream = std::move(streams[best]);
            streams[best] = std::move(streams.back());
            streams.pop_back();
        }
        stream.clear();
    }
    void giveStream(BandBytes &&stream)
    {
        if (stream.bytes().capacity() > 0) {
            stream.clear();
            streams.push_back(std::move(stream));
        }
    }
    // A page begins whose bands need one or two sizes (0: none), at most
    // count buffers, and at most streamCount streams of streamNeed bytes:
    // the buffers and streams it cannot use are let go.
    void keepFor(uint64_t need, uint64_t otherNeed, size_t count, size_t streamNeed, size_t streamCount)
    {
        std::vector<PageMemory> kept;
        for (PageMemory &m : free)
            if (fitsNeed(m.size(), std::max<uint64_t>(need, 1)) ||
                (otherNeed && fitsNeed(m.size(), otherNeed)))
                kept.push_back(std::move(m));
        if (kept.size() > count)
            kept.resize(count);
        free = std::move(kept);  // the others are unmapped here
        std::vector<BandBytes> keptStreams;
        for (BandBytes &b : streams)
            if (streamNeed && keptStreams.size() < streamCount && fitsNeed(b.bytes().capacity(), streamNeed))
                keptStreams.push_back(std::move(b));
        streams = std::move(keptStreams);
    }
};

BandPool::BandPool() : blocks_(std::make_unique<Blocks>()) {}
BandPool::~BandPool() = default;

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
// calling thread, encoded by one worker, written by the OrderedWriter's
// thread and reused: one thread at a time touches it, handed on through the
// worker pool's and the writer's locks.
struct Band : OrderedBand, PhotoBand {
    uint32_t firstRow = 0;
    uint32_t rows = 0;
    PageMemory memory;               // the band's rows (photo mode: its raster rows)
    PageMemory planeMemory;          // photo mode, grey and 1-bit rows
    unsigned char *plane = nullptr;  // rows x planeBytesPerLine
};

// A page's phases. The page header goes out with the first band (page 1:
// the job header before it); a page that ends after it is closed with its
// footer, one that ends before it writes nothing.
enum class Phase {
    NotBegun,         // beginPage has not succeeded
    Begun,            // rows are taken; nothing of the page written yet
    HeaderSent,       // the headers were handed to the output; bands follow
    Closed,           // ended after its header: the footer went out
    ClosedUnwritten,  // ended before its header: nothing was written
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

// Everything below belongs to the calling thread (the one that drives the
// page) unless its comment names another owner: the workers only read the
// page's settings, the record and the photo plan while they encode a band,
// and write only the band they were given.
struct PagePipeline::State {
    // How bands get from their rows to the output: on the calling thread
    // (one thread) or on the workers through the ordered writer.
    class Engine;
    class SerialEngine;
    class ThreadedEngine;

    zel_raster &r;        // read by the workers while bands are in flight
    ZLOutput &out;        // the calling thread's, but the writer thread's while bands are in flight
    PipelineSettings settings;

    // Set in beginPage, then read-only (the workers read them).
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

    Phase phase = Phase::NotBegun;
    std::optional<std::string> failure;   // the first failure's text, once the page failed
    bool openRaster = false;              // the failed band left its raster open

    // Rows taken so far, and the band being filled.
    uint32_t received = 0;
    Band *filling = nullptr;
    std::vector<unsigned char> chunk;   // raster rows before conversion

    // Photo mode: the enhancement and the bands whose raster rows still
    // come (the workers call only its enhance(), each with its own scratch).
    PhotoWindow photoWindow;

    // Every band buffer of the page, and the free ones.
    std::vector<std::unique_ptr<Band>> bands;
    std::vector<Band *> freeBands;

    // The band buffers: the job's pool, or the page's own when the front end
    // gave none.
    BandPool ownBands;
    BandPool::Blocks *bandBlocks = nullptr;

    // Chosen in beginPage; none before.
    std::unique_ptr<Engine> engine;

    State(zel_raster &record, ZLOutput &output, const PipelineSettings &s)
        : r(record), out(output), settings(s),
          bandBlocks(s.bands ? &s.bands->blocks() : &ownBands.blocks())
    {
    }

    ~State();

    bool accepting() const { return phase == Phase::Begun || phase == Phase::HeaderSent; }
    bool failed() const { return failure.has_value(); }

    uint64_t bandMemoryBytes() const
    {
        if (photo)
            return static_cast<uint64_t>(photoWindow.rowsPerBandBuffer()) * rasterRow;
        return static_cast<uint64_t>(rowsPerBand) * planeRow;
    }
    // Room for a band's stream once, so that it never moves while it grows.
    size_t streamBytes() const { return static_cast<size_t>(rowsPerBand) * (planeRow + 3 + 16) + 256; }

    void fail(const std::string &text)
    {
        if (!failure) {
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

    // A free band buffer of the page, or a new one (with a stream when its
    // bands are encoded on workers); null when memory is short.
    Band *bandBuffer(bool withStream)
    {
        if (!freeBands.empty()) {
            Band *b = freeBands.back();
            freeBands.pop_back();
            return b;
        }
        auto fresh = std::make_unique<Band>();
        if (!bandBlocks->take(fresh->memory, bandMemoryBytes(), settings.context) ||
            (photo && !inPlace &&
             !bandBlocks->take(fresh->planeMemory, static_cast<uint64_t>(rowsPerBand) * planeRow,
                               settings.context))) {
            bandBlocks->give(std::move(fresh->memory));
            return nullptr;
        }
        fresh->plane = photo && !inPlace ? fresh->planeMemory.get() : fresh->memory.get();
        fresh->raster = fresh->memory.get();
        // Pages of the stream's room that a band does not use are never touched.
        if (withStream)
            bandBlocks->takeStream(fresh->bytes, streamBytes());
        Band *b = fresh.get();
        bands.push_back(std::move(fresh));
        return b;
    }

    void resetBand(Band &b)
    {
        b.ok = true;
        b.rasterOpen = false;
        b.error.clear();
        b.bytes.clear();
    }

    // Photo mode: enhances the band's rows in place among its raster rows
    // and converts them to the output rows.
    bool enhanceBand(Band &b, size_t thread)
    {
        unsigned char *enhanced = photoWindow.enhance(b, b.firstRow, b.firstRow + b.rows, rasterRow, thread);
        if (!enhanced) {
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
    // band into sink: raster start, transfers, raster end. On any thread,
    // for a band of its own (thread names its photo scratch).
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

    // The job header on page 1 and the page header, before the first band.
    bool writeHeaders()
    {
        if (phase == Phase::HeaderSent)
            return true;
        phase = Phase::HeaderSent;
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

    // The band has all its rows: after the headers, it goes to the engine.
    bool submit(Band *b);
    // A band from the engine for band index (null after "not enough memory").
    Band *openBand(uint32_t index);
    // The band the next rows fill.
    bool startBand();
    bool acceptPhotoRows(const unsigned char *src, uint32_t count);
    bool acceptRows(const unsigned char *src, uint32_t count);
};

// An engine takes band buffers for the page's bands and gets each band,
// once its rows are all there, encoded and to the output in band order.
class PagePipeline::State::Engine {
public:
    virtual ~Engine() = default;
    // A buffer for the next band, reset; null when memory is short.
    virtual Band *takeBand() = 0;
    // The band has all its rows (the headers went out). False when the
    // page failed (reported).
    virtual bool send(Band *b) = 0;
    // Waits until every band sent went out or was dropped; false when a
    // band or the output failed (reported).
    virtual bool finish() = 0;
    // Band buffers the page may hold at once, and whether they carry a
    // stream each.
    virtual size_t buffersAtOnce() const = 0;
    virtual bool usesStreams() const = 0;
};

// One thread: each band is encoded straight into the output on the calling
// thread as soon as its rows are there; nothing runs on another thread.
class PagePipeline::State::SerialEngine final : public Engine {
public:
    explicit SerialEngine(State &s) : s_(s) {}

    Band *takeBand() override
    {
        Band *b = s_.bandBuffer(false);
        if (b)
            s_.resetBand(*b);
        return b;
    }
    bool send(Band *b) override
    {
        s_.encodeBand(*b, s_.out, 0);
        s_.freeBands.push_back(b);
        if (!b->ok) {
            s_.openRaster = b->rasterOpen;
            s_.fail(b->error);
            return false;
        }
        if (s_.out.failed()) {
            s_.failIncomplete();
            return false;
        }
        return true;
    }
    bool finish() override { return !s_.failed(); }
    // A band is sent as soon as its rows are there: one is open at a time,
    // two in photo mode (a band and the next, which reads its last rows).
    size_t buffersAtOnce() const override { return s_.photo ? 2 : 1; }
    bool usesStreams() const override { return false; }

private:
    State &s_;
};

// Several threads: bands are encoded into their streams on the job's
// workers while the calling thread takes the next rows, and the ordered
// writer's thread writes them in band order. The calling thread waits only
// when the bands in flight fill the page's memory budget.
class PagePipeline::State::ThreadedEngine final : public Engine {
public:
    ThreadedEngine(State &s, int threads) : s_(s), maxBands_(static_cast<size_t>(threads) + 1)
    {
        pool_ = s.settings.pool;
        if (!pool_) {
            const int workers = static_cast<int>(std::min<uint32_t>(threads, s.bandCount));
            ownPool_ = std::make_unique<WorkerPool>(workers);
            pool_ = ownPool_.get();
        }
        writer_ = std::make_unique<OrderedWriter>(s.out);
    }

    // No task of this page may outlive it: the bands still at the workers
    // are waited for and dropped.
    ~ThreadedEngine() override
    {
        writer_->abandon(written_);
        reclaim();
    }

    // Threads that encode bands (the photo scratches: one per worker, and
    // the calling thread's, unused here).
    size_t threads() const { return pool_->size() + 1; }

    Band *takeBand() override
    {
        // While the budget is spent, the bands the writer has written come
        // back (waiting for the next one).
        while (!roomForBand() && writer_->written() < writer_->expected()) {
            writer_->reclaim(true, written_);
            reclaim();
        }
        Band *b = s_.bandBuffer(true);
        if (!b)
            return nullptr;
        ++inFlight_;
        s_.resetBand(*b);
        return b;
    }
    bool send(Band *b) override
    {
        writer_->expect();
        pool_->submit([this, b](size_t thread) { encodeOnWorker(b, thread); });
        writer_->reclaim(false, written_);
        reclaim();
        return !reportBandFailure();
    }
    bool finish() override
    {
        writer_->drain(written_);
        reclaim();
        return !reportBandFailure();
    }
    size_t buffersAtOnce() const override { return maxBands_; }
    bool usesStreams() const override { return true; }

private:
    // On a worker: one band encoded into its stream and handed to the
    // writer (after a failure the band is dropped unseen).
    void encodeOnWorker(Band *b, size_t thread)
    {
        if (!writer_->stopped())
            s_.encodeBand(*b, b->bytes, thread);
        writer_->finish(b);
    }

    // True when a band or the output failed; reports a band's failure once.
    bool reportBandFailure()
    {
        if (!writer_->stopped())
            return false;
        s_.openRaster = writer_->rasterOpen();
        s_.fail(writer_->error());
        return true;
    }

    // Whether another band may be taken: two bands, one filling and one
    // encoding, always may; more while the bands in flight (their rows and
    // their streams, estimated from the bands already written) stay within
    // the page's memory budget.
    bool roomForBand() const
    {
        if (inFlight_ >= maxBands_)
            return false;
        if (inFlight_ < 2)
            return true;
        const uint64_t plane = static_cast<uint64_t>(s_.rowsPerBand) * s_.planeRow;
        // Until a band was written, its stream is assumed as large as its rows.
        const uint64_t stream = planeSent_ ? plane * writer_->bytesWritten() / planeSent_ : plane;
        const uint64_t budget = s_.photo ? kPhotoBandMemoryBudget : kBandMemoryBudget;
        return (inFlight_ + 1) * (s_.bandMemoryBytes() + stream) <= budget;
    }

    // Bands the writer handed back go to the free list.
    void reclaim()
    {
        for (OrderedBand *done : written_) {
            Band *b = static_cast<Band *>(done);
            planeSent_ += static_cast<uint64_t>(b->rows) * s_.planeRow;
            b->bytes.clear();
            s_.freeBands.push_back(b);
            --inFlight_;
        }
        written_.clear();
    }

    State &s_;
    const size_t maxBands_;                 // band buffers at most (threads + 1)
    // The job's workers (or the page's own when the front end gave none);
    // a task runs on one worker and touches only its band.
    std::unique_ptr<WorkerPool> ownPool_;
    WorkerPool *pool_ = nullptr;
    // Encoded bands to the output in order, from the writer's own thread
    // (its fields are under its lock).
    std::unique_ptr<OrderedWriter> writer_;
    // The calling thread's.
    std::vector<OrderedBand *> written_;    // bands handed back by the writer
    size_t inFlight_ = 0;                   // bands taken and not yet handed back
    uint64_t planeSent_ = 0;                // row bytes of the bands written, for the estimate
};

PagePipeline::State::~State()
{
    // The engine first: no worker touches a band after it. Then the band
    // buffers and streams go back for the next page.
    engine.reset();
    for (std::unique_ptr<Band> &b : bands) {
        bandBlocks->give(std::move(b->memory));
        bandBlocks->give(std::move(b->planeMemory));
        bandBlocks->giveStream(std::move(b->bytes));
    }
}

bool PagePipeline::State::submit(Band *b)
{
    filling = nullptr;
    if (!writeHeaders())
        return false;
    return engine->send(b);
}

Band *PagePipeline::State::openBand(uint32_t index)
{
    Band *b = engine->takeBand();
    if (!b) {
        fail("not enough memory for the page");
        return nullptr;
    }
    b->index = index;
    b->firstRow = index * rowsPerBand;
    b->rows = rowsOfBand(index);
    return b;
}

bool PagePipeline::State::startBand()
{
    filling = openBand(received / rowsPerBand);
    return filling != nullptr;
}

// Photo mode: raster rows go through the photo window; a band is submitted
// once the last row its enhancement reads is there.
bool PagePipeline::State::acceptPhotoRows(const unsigned char *src, uint32_t count)
{
    auto open = [this](uint32_t index, int32_t, int32_t) -> PhotoBand * {
        Band *b = openBand(index);
        if (b && !inPlace)
            b->plane = b->planeMemory.get();
        return b;
    };
    auto ready = [this](PhotoBand *band) { return submit(static_cast<Band *>(band)); };
    for (uint32_t i = 0; i < count; ++i, src += rasterRow) {
        const bool ok = photoWindow.addRow(src, rasterRow, open, ready);
        received = photoWindow.rowsTaken();
        if (!ok)
            return false;
    }
    return true;
}

// count rows arrived at src (or in place in the band being filled).
bool PagePipeline::State::acceptRows(const unsigned char *src, uint32_t count)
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
        if (received - filling->firstRow == filling->rows && !submit(filling))
            return false;
    }
    return true;
}

PagePipeline::PagePipeline(zel_raster &record, ZLOutput &out, const PipelineSettings &settings)
    : state_(std::make_unique<State>(record, out, settings))
{
}

PagePipeline::~PagePipeline() = default;

int PagePipeline::beginPage()
{
    State &s = *state_;
    if (s.phase != Phase::NotBegun)
        return s.accepting() ? 0 : 1;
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

    // The engine, once for the page: one thread, or a page of one band,
    // runs every stage on the calling thread.
    const int threads = std::max(1, s.settings.threads);
    size_t photoThreads = 1;
    if (threads > 1 && s.bandCount > 1) {
        auto threaded = std::make_unique<State::ThreadedEngine>(s, threads);
        photoThreads = threaded->threads();
        s.engine = std::move(threaded);
    } else {
        s.engine = std::make_unique<State::SerialEngine>(s);
    }
    if (!s.inPlace || s.photo)
        s.chunk.resize(std::min(kChunkRows, s.rowsPerBand) * s.rasterRow);
    if (s.photo && !s.photoWindow.prepare(static_cast<uint32_t>(r.rasterWidth), static_cast<uint32_t>(r.rasterHeight),
                                          s.rowsPerBand, s.bandCount, photoThreads, s.settings.context)) {
        s.fail("photo enhancement failed");
        return 1;
    }
    // The kept buffers this page cannot use are let go before it maps its
    // own: at most the band buffers it may hold at once, each of a size its
    // bands need.
    const bool twoBuffers = s.photo && !s.inPlace;
    const size_t perBand = twoBuffers ? 2 : 1;
    const size_t open = s.engine->buffersAtOnce();
    s.bandBlocks->keepFor(s.bandMemoryBytes(),
                          twoBuffers ? static_cast<uint64_t>(s.rowsPerBand) * s.planeRow : 0,
                          open * perBand, s.engine->usesStreams() ? s.streamBytes() : 0, open);
    s.phase = Phase::Begun;
    return 0;
}

unsigned char *PagePipeline::rowSpace(uint32_t *count)
{
    State &s = *state_;
    if (!s.accepting()) {
        *count = 0;
        return nullptr;
    }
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
    if (s.failed() || !s.accepting())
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
    if (s.phase != Phase::HeaderSent || s.failed() || s.received < s.height) {
        closePage();
        return 1;
    }
    if (!s.engine->finish() || s.failed() || s.out.failed()) {
        closePage();
        return 1;
    }
    s.phase = Phase::Closed;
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
    if (s.phase == Phase::Closed || s.phase == Phase::ClosedUnwritten)
        return;
    // Bands whose rows are all here have been sent; the band being filled
    // is dropped.
    if (s.engine)
        s.engine->finish();
    if (s.phase != Phase::HeaderSent) {
        s.phase = Phase::ClosedUnwritten;
        return;
    }
    s.phase = Phase::Closed;
    if (s.openRaster)
        pclMakeRasterGraphicsModeEnd(s.out, &s.r);
    pclMakePageFooter(s.out, &s.r, &s.pageCopy);
    s.out.format("%c", 12);
}

uint32_t PagePipeline::rowsReceived() const { return state_->received; }
uint32_t PagePipeline::rowsExpected() const { return state_->height; }
bool PagePipeline::startedOutput() const
{
    return state_->phase == Phase::HeaderSent || state_->phase == Phase::Closed;
}
const std::string &PagePipeline::failure() const
{
    static const std::string none;
    return state_->failure ? *state_->failure : none;
}
