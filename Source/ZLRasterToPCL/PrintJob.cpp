// The job flow shared by the filter and the printer application (PrintJob.h).

#include "PrintJob.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Lookups.h"
#include "OutputBuffer.h"
#include "Tables.h"
#include "mjl.h"

namespace {

constexpr const char *kDebugFile = "__ZelOutput__.dat";
constexpr const char *kDebugFile2 = "__ZelOutput2__.dat";

// The debug file's path, or "" (errno EINVAL) when the folder is unknown
// or the path is too long.
std::string debugFilePath(const JobContext &context, const char *name)
{
    // The longest path accepted has 1023 characters. errno is set on refusal because openOutput
    // and openReplay build their message from it.
    std::string path = context.debugDir.empty() ? std::string() : context.debugDir + "/" + name;
    if (path.empty() || path.size() >= 1024) {
        errno = EINVAL;
        return std::string();
    }
    return path;
}

std::string withReason(const char *text, int error)
{
    return std::string(text) + ": " + strerror(error);
}

}  // namespace

// The record, output and context are held by reference and must outlive the job. A context already
// set on the record is kept, while the output always gets this job's.
ZLJob::ZLJob(zel_raster &record, ZLOutput &out, const JobContext &context)
    : r_(record), out_(out), context_(context)
{
    // The job's messages, its output's included, go to its context.
    if (!r_.context)
        r_.context = &context_;
    out_.setContext(&context_);
}

ZLJob::~ZLJob()
{
    // The pipeline goes first, as it uses the pool, the band buffers and the output. The output
    // outlives the job, so it is then detached from the closed descriptor and the context.
    page_.reset();
    closeFiles();
    out_.setCopy(-1);
    out_.setContext(nullptr);
}

void ZLJob::closeFiles()
{
    if (copy_) {
        fclose(copy_);
        copy_ = nullptr;
    }
    // Without debug files the replay reads the spool's own descriptor. Closing it twice could hit
    // an unrelated file that had been given the same number in between.
    if (replayFd_ >= 0 && replayFd_ != spoolFd_)
        close(replayFd_);
    replayFd_ = -1;
    if (spoolFd_ >= 0) {
        close(spoolFd_);
        spoolFd_ = -1;
    }
}

int ZLJob::openOutput()
{
    collate_ = r_.hasCollateOption && r_.hardCollate == Boolean::False && r_.collateRequested &&
               r_.copies >= 2;
    debugFile_ = context_.debugFiles && r_.outputToFile == Boolean::True;
    int copyFd = -1;
    // The debug file takes precedence over the spool: when the job also collates, no spool is
    // opened and openReplay reads this file back instead.
    if (debugFile_) {
        const std::string path = debugFilePath(context_, kDebugFile);
        copy_ = path.empty() ? nullptr : openPrivateFileForWrite(path.c_str());
        if (!copy_) {
            context_.write(LogLevel::Error,
                           withReason("Unable to open output file -", errno ? errno : EIO));
            return 1;
        }
        copyFd = fileno(copy_);
        out_.setNoPrimary();
    } else if (collate_) {
        spoolFd_ = openSpoolFile(context_);
        if (spoolFd_ < 0) {
            context_.write(LogLevel::Error,
                           withReason("Unable to open output file -", errno ? errno : EIO));
            return 1;
        }
        copyFd = spoolFd_;
    }
    out_.reset();
    out_.setCopy(copyFd);
    return 0;
}

int ZLJob::startPage(long pageNumber)
{
    const cups_page_header_t &h = r_.page.header;
    r_.page.pageNumber = pageNumber;
    r_.page.bufferCount = 1;
    // Colour counts four rows for each raster row. The padding runs from 1 to 256: 6600 mono rows
    // leave 200 over and give 56, in colour 26400 rows leave 32 and give 224, and an exact
    // multiple of 256 gives 256, not 0.
    unsigned long rows = h.cupsHeight * (isMultiColor(r_.ppd) ? 4ul : 1ul);
    r_.page.padRows = static_cast<long>(256 - rows % 256);
    context_.write(LogLevel::Info, "Printing page " + std::to_string(pageNumber));
    // The previous pipeline must be gone before the next one is built on the same band buffers.
    page_.reset();
    // The pool is made at the first page and kept for later ones. With one thread it stays null,
    // and the pipeline is given no pool.
    if (!pool_ && context_.threads > 1)
        pool_ = std::make_unique<WorkerPool>(context_.threads);
    PipelineSettings settings;
    settings.threads = context_.threads;
    settings.context = &context_;
    settings.pool = pool_.get();
    settings.bands = &bands_;
    page_ = std::make_unique<PagePipeline>(r_, out_, settings);
    if (page_->beginPage() != 0) {
        page_->closePage();
        return 1;
    }
    return 0;
}

// Flushing comes before fclose, since the output writes through the file's descriptor. An error
// that only shows on closing counts as an output failure. Dropping the copy route at the end also
// keeps the replay from being appended to the spool it reads.
void ZLJob::flushFirstPass()
{
    out_.flush();
    if (copy_) {
        if (fclose(copy_) != 0)
            out_.fail(errno);
        copy_ = nullptr;
    }
    out_.setCopy(-1);
}

void ZLJob::closeAfterFailure()
{
    page_.reset();
    // With nothing handed over there is nothing to end, and a failed output could not take the job
    // end.
    if (out_.handed() == 0 || out_.failed())
        return;
    if (!debugFile_)
        out_.setCopy(-1);  // a broken stream is never replayed
    makeJobEnd(out_, &r_);
    flushFirstPass();
}

// The further copies' source and destinations: the spool (or the first
// debug file) read from its start; the output (or the second debug file).
int ZLJob::openReplay()
{
    if (debugFile_) {
        const std::string path = debugFilePath(context_, kDebugFile);
        FILE *in = path.empty() ? nullptr : openPrivateFileForRead(path.c_str());
        if (!in) {
            context_.write(LogLevel::Error,
                           withReason("Unable to open output file -", errno ? errno : EIO));
            return 1;
        }
        // The duplicate stays open after fclose(in), so the replay needs only a descriptor to
        // hold.
        replayFd_ = dup(fileno(in));
        fclose(in);
        if (replayFd_ < 0) {
            context_.write(LogLevel::Error, withReason("Unable to open output file -", errno));
            return 1;
        }
        // The further copies go to a second file, because the first is now the source being read.
        const std::string second = debugFilePath(context_, kDebugFile2);
        copy_ = second.empty() ? nullptr : openPrivateFileForWrite(second.c_str());
        if (!copy_) {
            context_.write(LogLevel::Error,
                           withReason("Unable to open input file -", errno ? errno : EIO));
            return 1;
        }
        out_.reset();
        out_.setCopy(fileno(copy_));
        return 0;
    }
    if (spoolFd_ < 0) {
        context_.write(LogLevel::Error, withReason("Unable to open output file -", ENOENT));
        return 1;
    }
    replayFd_ = spoolFd_;
    out_.reset();
    out_.setCopy(-1);
    return 0;
}

ZLJob::End ZLJob::finish()
{
    page_.reset();
    // Sampled once for the first pass: a canceled job with pages still gets its job end, but no
    // further copies. A cancel that comes later is caught during or after the replay.
    const bool canceled = context_.isCanceled();
    if (canceled)
        context_.write(LogLevel::Info, "Job canceled");
    if (r_.pagesSent == 0) {
        if (!canceled)
            context_.write(LogLevel::Error, "No pages found!");
    } else if (makeJobEnd(out_, &r_) != 0) {
        context_.write(LogLevel::Error, "The job trailer could not be written");
        return End::TrailerFailed;
    }
    flushFirstPass();
    if (out_.failed())
        return End::OutputFailed;
    if (canceled)
        return End::Canceled;

    if (collate_) {
        if (openReplay() != 0)
            return End::SpoolFailed;
        // The lambda captures nothing and gets the context through its void pointer. The
        // const_cast below is undone here, so nothing is written through it.
        auto asked = [](void *context) {
            return static_cast<const JobContext *>(context)->isCanceled();
        };
        // The first pass was one copy, so 3 copies need 2 replays. Collating requires at least 2
        // copies, so the count is never below 1.
        const ReplayResult result =
            replaySpool(out_, replayFd_, r_.copies - 1, asked, const_cast<JobContext *>(&context_));
        // Logged at once, as the flush and the closing below may change errno.
        if (result == ReplayResult::ReadError)
            context_.write(LogLevel::Error, withReason("Unable to read the spooled job", errno));
        flushFirstPass();
        closeFiles();
        // Cancellation is looked at first, so a replay cut short by it is not reported as a spool
        // or output failure.
        if (context_.isCanceled()) {
            context_.write(LogLevel::Info, "Job canceled");
            return End::Canceled;
        }
        if (result == ReplayResult::ReadError)
            return End::SpoolFailed;
        if (result != ReplayResult::Done || out_.failed())
            return End::OutputFailed;
    }
    return r_.pagesSent == 0 ? End::NoPages : End::Done;
}
