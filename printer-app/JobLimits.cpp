// Limits on the jobs a printer keeps.
//
// PAPPL 1.3 takes any number of jobs and keeps a job that never gets its
// document (Create-Job without Send-Document) or that stays held for ever;
// every state save writes all of them. Here:
//  - a new job is refused while its printer has max-jobs active jobs, or its
//    user max-jobs-per-user active jobs on that printer: PAPPL enters job
//    creation through a function of its own that the library exports
//    (_papplJobCreate, for Print-Job, Create-Job, the web page's test page
//    and reprint); the application defines that name, counts, and hands the
//    call on to PAPPL's function, or refuses it, and the answer PAPPL then
//    gives (papplClientRespondIPP, server-error-busy) becomes
//    server-error-too-many-jobs with our text. Jobs read back from the state
//    file are never refused;
//  - once a second (a PAPPL timer) a job still without its document after
//    job-document-timeout seconds, and a held job held for longer than
//    job-hold-timeout seconds, is canceled with a reason;
//  - each printer keeps at most max-completed-jobs ended jobs
//    (papplPrinterSetMaxCompletedJobs; PAPPL removes the older ones).

#include "JobLimits.h"
#include "Interpose.h"

#include "Drivers.h"

#include <dlfcn.h>
#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zlapp {

namespace {

JobLimitSettings gLimits;

bool parseCount(const char *name, long high, int count, cups_option_t *options, int *value)
{
    const char *text = cupsGetOption(name, count, options);
    if (!text)
        return true;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (!*text || errno != 0 || *end != '\0' || v < 0 || v > high) {
        fprintf(stderr, "zl-printer-app: Bad %s \"%s\" (0 to %ld).\n", name, text, high);
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

// Held jobs: when each was first seen held (printer id, job id).
std::map<std::pair<int, int>, time_t> gHeldSince;

struct Scan {
    time_t now;
    int printerId;
    std::vector<std::pair<int, bool>> expired;  // job id, whether it has a document
    std::map<std::pair<int, int>, time_t> held;
};

void scanJob(pappl_job_t *job, void *data)
{
    auto *scan = static_cast<Scan *>(data);
    if (papplJobGetState(job) != IPP_JSTATE_HELD)
        return;
    const int id = papplJobGetID(job);
    const bool hasDocument = papplJobGetFilename(job) != nullptr;
    const auto key = std::make_pair(scan->printerId, id);
    if (!hasDocument) {
        if (gLimits.documentTimeout > 0 && scan->now - papplJobGetTimeCreated(job) >= gLimits.documentTimeout)
            scan->expired.emplace_back(id, false);
        return;
    }
    auto seen = gHeldSince.find(key);
    const time_t since = seen == gHeldSince.end() ? scan->now : seen->second;
    scan->held[key] = since;
    if (gLimits.holdTimeout > 0 && scan->now - since >= gLimits.holdTimeout)
        scan->expired.emplace_back(id, true);
}

void scanPrinter(pappl_printer_t *printer, void *data)
{
    auto *scan = static_cast<Scan *>(data);
    if (papplPrinterGetMaxCompletedJobs(printer) != gLimits.maxCompletedJobs)
        papplPrinterSetMaxCompletedJobs(printer, gLimits.maxCompletedJobs);
    scan->printerId = papplPrinterGetID(printer);
    scan->expired.clear();
    papplPrinterIterateActiveJobs(printer, scanJob, scan, 1, 0);
    for (const auto &[id, hasDocument] : scan->expired) {
        pappl_job_t *job = papplPrinterFindJob(printer, id);
        if (!job || papplJobGetState(job) != IPP_JSTATE_HELD)
            continue;
        if (hasDocument)
            papplJobSetMessage(job, "The job was canceled: it was held for more than %d seconds.",
                               gLimits.holdTimeout);
        else
            papplJobSetMessage(job, "The job was canceled: no document arrived within %d seconds.",
                               gLimits.documentTimeout);
        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s",
                    hasDocument ? "Canceled: held for too long." : "Canceled: no document arrived in time.");
        papplJobCancel(job);
        scan->held.erase(std::make_pair(scan->printerId, id));
    }
}

// PAPPL's timer, on its main loop thread: a few lookups per printer.
bool limitTimer(pappl_system_t *system, void *)
{
    Scan scan;
    scan.now = time(nullptr);
    scan.printerId = 0;
    papplSystemIteratePrinters(system, scanPrinter, &scan);
    gHeldSince = std::move(scan.held);
    return true;
}

}  // namespace

bool configureJobLimits(int count, cups_option_t *options)
{
    return parseCount("max-jobs", 1000000, count, options, &gLimits.maxJobs) &&
           parseCount("max-jobs-per-user", 1000000, count, options, &gLimits.maxJobsPerUser) &&
           parseCount("max-completed-jobs", 100000, count, options, &gLimits.maxCompletedJobs) &&
           parseCount("job-document-timeout", 31536000, count, options, &gLimits.documentTimeout) &&
           parseCount("job-hold-timeout", 31536000, count, options, &gLimits.holdTimeout);
}

void startJobLimits(pappl_system_t *system)
{
    limitTimer(system, nullptr);  // the printers read from the state file
    papplSystemAddTimerCallback(system, 0, 1, limitTimer, nullptr);
}

const JobLimitSettings &jobLimits() { return gLimits; }

}  // namespace zlapp

#ifdef ZL_APP_LIMIT_JOB_CREATE

namespace {

// Set on the client's thread when a job was refused here, until PAPPL's
// answer to it.
thread_local const char *tRefusal = nullptr;

struct UserCount {
    const char *user;
    int count;
};

void countUserJob(pappl_job_t *job, void *data)
{
    auto *c = static_cast<UserCount *>(data);
    const char *owner = papplJobGetUsername(job);
    if (owner && strcasecmp(owner, c->user) == 0)
        ++c->count;
}

}  // namespace

extern "C" {

pappl_job_t *_papplJobCreate(pappl_printer_t *printer, int job_id, const char *username,
                             const char *format, const char *job_name, ipp_t *attrs)
{
    using Create = pappl_job_t *(*)(pappl_printer_t *, int, const char *, const char *, const char *, ipp_t *);
    static const auto create = ::zlapp::libraryFunction<Create>("_papplJobCreate");
    tRefusal = nullptr;
    const zlapp::JobLimitSettings &limits = zlapp::jobLimits();
    if (job_id == 0 && printer) {
        // A job read back from the state file has its id: never refused.
        if (limits.maxJobs > 0 && papplPrinterGetNumberOfActiveJobs(printer) >= limits.maxJobs) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                            "New job refused: the printer has %d active jobs (max-jobs).", limits.maxJobs);
            tRefusal = "Too many active jobs.";
            return nullptr;
        }
        if (limits.maxJobsPerUser > 0 && username) {
            UserCount c{username, 0};
            papplPrinterIterateActiveJobs(printer, countUserJob, &c, 1, 0);
            if (c.count >= limits.maxJobsPerUser) {
                papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                                "New job refused: \"%s\" has %d active jobs (max-jobs-per-user).", username,
                                c.count);
                tRefusal = "You have too many active jobs.";
                return nullptr;
            }
        }
    }
    return create(printer, job_id, username, format, job_name, attrs);
}

// PAPPL answers a refused job with server-error-busy "Currently printing
// another job."; that answer says why instead. Every other answer is handed
// on as it is (its text formatted here).
ipp_t *papplClientRespondIPP(pappl_client_t *client, ipp_status_t status, const char *message, ...)
{
    using Respond = ipp_t *(*)(pappl_client_t *, ipp_status_t, const char *, ...);
    static const auto respond = ::zlapp::libraryFunction<Respond>("papplClientRespondIPP");
    if (tRefusal && status == IPP_STATUS_ERROR_BUSY) {
        const char *why = tRefusal;
        tRefusal = nullptr;
        return respond(client, IPP_STATUS_ERROR_TOO_MANY_JOBS, "%s", why);
    }
    // A printer whose driver's PPD is not installed: PAPPL says only that the
    // driver cannot be used; the answer names the file it looked for.
    if (status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES && message &&
        strcmp(message, "Driver '%s' cannot be used with this printer.") == 0) {
        const std::string missing = zlapp::takeMissingPpd();
        if (!missing.empty())
            return respond(client, status, "%s", missing.c_str());
    }
    if (!message)
        return respond(client, status, nullptr);
    va_list ap;
    va_start(ap, message);
    char small[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, message, copy);
    va_end(copy);
    std::string text;
    if (n >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), message, ap);
        text.resize(static_cast<size_t>(n));
    } else {
        text = n > 0 ? small : "";
    }
    va_end(ap);
    return respond(client, status, "%s", text.c_str());
}

}  // extern "C"

#endif
