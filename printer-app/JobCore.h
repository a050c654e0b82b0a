// One job of the application on the filter's job core (see Job.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "Device.h"
#include "PrintJob.h"
#include "JobContext.h"
#include "Output.h"
#include "PagePipeline.h"
#include "Settings.h"
#include "zel_raster.h"

namespace zlapp {

class JobCore {
public:
    JobCore(pappl_job_t *job, pappl_device_t *device);
    ~JobCore();
    JobCore(const JobCore &) = delete;
    JobCore &operator=(const JobCore &) = delete;

    // A page of the job (numbered from 1). On the first page the job's
    // settings are resolved. False after a failure (the job has then been
    // ended).
    bool startPage(const pappl_pr_options_t &options, const cups_page_header2_t &header,
                   unsigned pageNumber);
    // One row of the page: cupsBytesPerLine bytes of 8-bit RGB or grey.
    bool writeLine(const unsigned char *line);
    bool endPage();
    // After the last page (success true) or to end a job that failed: the
    // trailers, the flush, the collated replay, the release. True when the
    // whole job went out.
    bool finish(bool success);

    const std::string &failure() const { return failure_; }
    bool canceled() const { return canceled_; }
    // Ends the job with this reason (the filter's "ERROR: " text), logged
    // unless the job core's context logged it just before.
    void fail(const std::string &text, pappl_jreason_t reason);

private:
    // A part of a page, in its pixels.
    struct Crop {
        uint32_t left = 0, top = 0, width = 0, height = 0;
    };
    Values ippValues(const pappl_pr_options_t &options, const cups_page_header_t &firstPage);
    bool openPpd(const std::vector<std::string> &additions);
    Crop imageableArea(const cups_page_header_t &header) const;
    bool prepare(const pappl_pr_options_t &options, const cups_page_header_t &firstPage);
    bool commit();
    void cancel();
    void pageFailure();
    void deviceFailure();
    void release();
    static bool writeToDevice(void *context, const char *data, size_t len);
    bool flushDevice();
    DeviceEnd endDevice(bool complete);

    pappl_job_t *job_;
    pappl_device_t *device_;
    pappl_pr_driver_data_t driverData_{};
    zel_raster record_;
    ZLOutput out_;
    JobContext context_;              // the job's log and cancel (PAPPL's job)
    std::unique_ptr<ZLJob> flow_;     // from the first page on
    PagePipeline *page_ = nullptr;    // the page in progress, owned by flow_
    std::string printerName_, user_, title_, copies_, ppdPath_;
    std::string password_;
    size_t given_ = 0;  // bytes handed to the device
    // The last error the context logged; the context may log from a page's
    // writer thread (an output that fails), hence the lock.
    std::string lastError() const;
    mutable std::mutex errorLock_;
    std::string lastError_;
    bool prepared_ = false;
    bool finished_ = false;
    bool canceled_ = false;
    bool deviceEnded_ = false;
    bool grey_ = false;
    // The page as it arrives (the whole sheet) and the part of it that goes
    // to the job core: the imageable area of the PPD's page size.
    Crop crop_;
    uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
    uint32_t sourceRows_ = 0;  // rows of the page received
    unsigned char *space_ = nullptr;  // rows handed by the pipeline
    uint32_t room_ = 0;
    uint32_t used_ = 0;
    std::string failure_;
};

// The job core of a job is kept as PAPPL's job data from the job's start to
// its end, on every path: the raster callbacks (rasterStartJob to
// rasterEndJob; PAPPL ends every job it started, also after a failure) and
// the PDF filter use these three.
//
// A new core for the job, its job data from now on (a core left from an
// earlier start is dropped).
JobCore *startCore(pappl_job_t *job, pappl_device_t *device);
// The job's core; nullptr outside its start and end.
JobCore *coreOf(pappl_job_t *job);
// Ends the job's core (JobCore::finish with success) and releases it; the
// job data is empty afterwards. True when the whole job went out.
bool endCore(pappl_job_t *job, bool success);

}  // namespace zlapp
