// Each job of a printer is processed once, one job at a time.
//
// PAPPL 1.3 looks for the next job to print without holding the printer's
// lock for its "already printing?" test, and a job's thread marks the job as
// processing only once it runs. When several requests end together it
// therefore starts one job on two threads, or two jobs at once, and they
// share (and close) one device: a job then lands in another job's output
// file or in none. PAPPL enters a job's processing through two functions of
// its own, exported by the library: the job thread's entry (spooled
// documents) and the streamed raster path (PWG and Apple raster read from
// the client's connection). The application defines both names, so that
// PAPPL's calls come here first, and hands every job to PAPPL's own function
// once, after the printer's previous job has completely ended (its device
// closed or handed on). Everything else stays PAPPL's.
//
// Built with PAPPL before 1.4.5 only (printer-app/CMakeLists.txt): the two
// functions are not part of PAPPL's documented interface.

#include <dlfcn.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <pappl/pappl.h>

#include "DeviceName.h"
#include "Interpose.h"
#include "State.h"

namespace {

// A printer's turn: the job ids whose thread waits here or runs, and
// whether one runs. Jobs take their turn in job-id order.
struct PrinterQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> waiting;
    std::set<int> inFlight;
    bool busy = false;
};

// Job threads use the queues until the process ends: never destroyed (no
// exit handler may take them from a thread that waits).
std::mutex *gMapMutex = new std::mutex;
auto *gQueues = new std::map<pappl_printer_t *, std::unique_ptr<PrinterQueue>>;

PrinterQueue &queueOf(pappl_printer_t *printer)
{
    std::lock_guard<std::mutex> lock(*gMapMutex);
    auto &queue = (*gQueues)[printer];
    if (!queue)
        queue = std::make_unique<PrinterQueue>();
    return *queue;
}

// Holds the printer's turn for one job. PAPPL is never called while the
// queue's mutex is held.
class Turn {
public:
    Turn(pappl_printer_t *printer, int id) : queue_(queueOf(printer)), id_(id)
    {
        std::unique_lock<std::mutex> lock(queue_.mutex);
        if (!queue_.inFlight.insert(id).second)
            return;  // this job already has a thread here
        queue_.waiting.insert(id);
        queue_.changed.wait(lock, [&] {
            return zlapp::stopping() || (!queue_.busy && *queue_.waiting.begin() == id_);
        });
        queue_.waiting.erase(id);
        if (zlapp::stopping()) {
            queue_.inFlight.erase(id);  // the job stays pending for the next start
            return;
        }
        queue_.busy = true;
        held_ = true;
    }
    ~Turn()
    {
        if (!held_)
            return;
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.inFlight.erase(id_);
        queue_.busy = false;
        queue_.changed.notify_all();
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    bool held() const { return held_; }

private:
    PrinterQueue &queue_;
    int id_;
    bool held_ = false;
};

// The job, looked up again after the wait (a job canceled meanwhile may be
// gone), when it still waits to be printed.
pappl_job_t *stillPending(pappl_printer_t *printer, int id)
{
    pappl_job_t *job = papplPrinterFindJob(printer, id);
    return job && papplJobGetState(job) == IPP_JSTATE_PENDING ? job : nullptr;
}

}  // namespace

namespace zlapp {

void wakeWaitingJobs()
{
    std::lock_guard<std::mutex> lock(*gMapMutex);
    for (auto &entry : *gQueues) {
        { std::lock_guard<std::mutex> queueLock(entry.second->mutex); }
        entry.second->changed.notify_all();
    }
}

}  // namespace zlapp

extern "C" {

// The thread of a spooled job (started by PAPPL when it finds a pending job).
void *_papplJobProcess(pappl_job_t *job)
{
    static const auto process = ::zlapp::libraryFunction<void *(*)(pappl_job_t *)>("_papplJobProcess");
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    // A streamed raster job is pending without a file while its client's
    // thread prints it; a job waiting for its document has none either.
    if (!papplJobGetFilename(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Not started: the job has no document file yet.");
        return nullptr;
    }
    Turn turn(printer, id);
    if (!turn.held()) {
        if (!zlapp::stopping())
            papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started twice: the job is printed once.");
        return nullptr;
    }
    pappl_job_t *current = stillPending(printer, id);
    if (!current)
        return nullptr;  // canceled, held or printed while this thread waited
    zlapp::DeviceJob deviceJob(id);
    zlapp::jobEntered();
    papplLogJob(current, PAPPL_LOGLEVEL_DEBUG, "Handed to PAPPL's processing (its turn on the printer).");
    void *result = process(current);
    zlapp::jobLeft();
    return result;
}

// A PWG or Apple raster document read from the client's connection.
void _papplJobProcessRaster(pappl_job_t *job, pappl_client_t *client)
{
    static const auto process =
        ::zlapp::libraryFunction<void (*)(pappl_job_t *, pappl_client_t *)>("_papplJobProcessRaster");
    pappl_printer_t *printer = papplJobGetPrinter(job);
    const int id = papplJobGetID(job);
    Turn turn(printer, id);
    if (!turn.held() || !stillPending(printer, id))
        return;
    zlapp::DeviceJob deviceJob(id);
    zlapp::jobEntered();
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Handed to PAPPL's processing (its turn on the printer).");
    process(job, client);
    zlapp::jobLeft();
}

}  // extern "C"
