// One job of the library, the same for every front end: the collate
// decision, the output's routes (the spool copy, the debug files), one page
// pipeline per page, the job end after the last page (trailers, flush, the
// collated replay) and the job end after a failure.
//
// A front end fills the job record (PPD, options, makeZelOption), then:
//
//     ZLJob job(record, out, context);
//     if (job.openOutput() != 0) ...        // logged; the job ends
//     for each page (header in record.page.header):
//         if (job.startPage(n) != 0) ...    // page closed; closeAfterFailure
//         ... rows into job.page() ...
//         job.page()->endPage(); job.endPage();
//     switch (job.finish()) ...
#pragma once

#include <cstdio>
#include <memory>

#include "JobContext.h"
#include "Output.h"
#include "PagePipeline.h"
#include "WorkerPool.h"
#include "zel_raster.h"

class ZLJob {
public:
    ZLJob(zel_raster &record, ZLOutput &out, const JobContext &context);
    ~ZLJob();
    ZLJob(const ZLJob &) = delete;
    ZLJob &operator=(const ZLJob &) = delete;

    // Once the job's options are resolved: the collate decision (the job
    // makes its copies itself when the printer does not collate) and the
    // routes: the output and, when collating, a spool copy of the stream;
    // or, with the debug files on and asked for, the debug file alone.
    // 0, or 1 after an error message.
    int openOutput();
    bool collates() const { return collate_; }

    // The page whose raster header is in record.page.header, numbered n:
    // its pad rows, "Printing page n" and its pipeline, begun. 0, or 1 when
    // it could not begin (the pipeline logged why and closed the page).
    int startPage(long pageNumber);
    PagePipeline *page() const { return page_.get(); }
    // Drops the page's pipeline (after endPage or closePage).
    void endPage() { page_.reset(); }

    enum class End {
        Done,           // every copy went out
        NoPages,        // the job had no page ("No pages found!" logged)
        TrailerFailed,  // the job end could not be written (logged)
        OutputFailed,   // an output took no more (reported by the output)
        Canceled,       // canceled ("Job canceled" logged); a job end went out
        SpoolFailed,    // the spool could not be read back (logged)
    };
    // After the last page: the job end, the flush and, when collating, the
    // further copies from the spool.
    End finish();
    // After a failure once the job's first bytes went out: the open page was
    // closed by the pipeline; the job end (PJL end, universal exit, and the
    // MJL end where it was started) follows, so the printer is never left
    // inside a raster block or a PJL job. Nothing when no byte went out.
    void closeAfterFailure();

private:
    // Flushes the output and closes the first pass's copy file.
    void flushFirstPass();
    int openReplay();
    void closeFiles();

    zel_raster &r_;
    ZLOutput &out_;
    const JobContext &context_;
    std::unique_ptr<WorkerPool> pool_;     // the workers, from the first page on
    BandPool bands_;                       // the band buffers, from page to page
    std::unique_ptr<PagePipeline> page_;   // uses pool_ and bands_
    bool collate_ = false;
    bool debugFile_ = false;  // the stream goes to the debug files only
    int spoolFd_ = -1;        // the unnamed spool file (collating, no debug file)
    FILE *copy_ = nullptr;    // the copy file being written (debug file)
    int replayFd_ = -1;       // what the further copies are read from
};
