// The stop: SIGTERM, SIGINT or a Shutdown request ("zl-printer-app
// shutdown").
//
// PAPPL 1.3 waits up to 60 seconds for every active job - the waiting ones
// too - to end, then deletes the system while job threads still run. Here
// the stop is taken in hand: the jobs waiting for their turn stay pending,
// the state is saved one last time (the printing job as printing, with its
// document), the printing job sees itself canceled and ends its stream as a
// canceled job does (page close, PJL job end, universal exit), and the
// process ends once no job thread is inside PAPPL's job processing (at most
// kStopSeconds). At the next start the waiting jobs print, and the job that
// was printing prints again from its document (State.cpp).

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>

#include "State.h"

#include "Interpose.h"

namespace {

constexpr int kStopSeconds = 8;

std::atomic<bool> gStopping{false};
std::atomic<bool> gStopRequested{false};  // set before the stop thread runs
std::atomic<int> gInside{0};
sem_t gStopRequest;
pappl_system_t *gSystem = nullptr;
struct sigaction gPapplTerm, gPapplInt;

void onSignal(int sig)
{
    gStopRequested = true;
    sem_post(&gStopRequest);
    const struct sigaction &previous = sig == SIGINT ? gPapplInt : gPapplTerm;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
        previous.sa_handler(sig);
}

void stopThread()
{
    while (sem_wait(&gStopRequest) != 0) {
    }
    gStopping = true;
    papplLog(gSystem, PAPPL_LOGLEVEL_INFO, "Stopping: the waiting jobs are kept for the next start.");
    zlapp::wakeWaitingJobs();
    zlapp::saveFinalState(gSystem);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds);
    while (gInside > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (gInside > 0)
        papplLog(gSystem, PAPPL_LOGLEVEL_WARN, "Stopping with %d job(s) still ending.", gInside.load());
    papplLog(gSystem, PAPPL_LOGLEVEL_INFO, "Stopped.");
    // PAPPL would delete the system under running job threads; the state is
    // saved and every device written is flushed: end here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the log filter's last lines
    _exit(0);
}

// A Shutdown-All-Printers request ("zl-printer-app shutdown") marks the
// system only: looked at every second.
bool checkShutdown(pappl_system_t *system, void *)
{
    if (papplSystemIsShutdown(system)) {
        gStopRequested = true;
        sem_post(&gStopRequest);
        return false;
    }
    return true;
}

// From the main loop's first turn: PAPPL has set its own signal handlers.
bool installHandlers(pappl_system_t *, void *)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &gPapplTerm);
    sigaction(SIGINT, &action, &gPapplInt);
    return false;
}

}  // namespace

namespace zlapp {

void watchForStop(pappl_system_t *system)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    gSystem = system;
    sem_init(&gStopRequest, 0, 0);
    std::thread(stopThread).detach();
    papplSystemAddTimerCallback(system, 0, 0, installHandlers, nullptr);
    papplSystemAddTimerCallback(system, 0, 1, checkShutdown, nullptr);
}

bool stopping()
{
    return gStopping;
}

void jobEntered()
{
    ++gInside;
}

void jobLeft()
{
    --gInside;
}

}  // namespace zlapp

extern "C" {

// PAPPL ends its main loop by itself once no job is active, and deletes the
// system: not while the stop thread works with it (it ends the process).
void papplSystemDelete(pappl_system_t *system)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_system_t *)>("papplSystemDelete");
    if (gStopRequested && system == gSystem) {
        for (;;)
            pause();
    }
    real(system);
}

// The printing job ends as a canceled one when the server stops.
bool papplJobIsCanceled(pappl_job_t *job)
{
    static const auto real = ::zlapp::libraryFunction<bool (*)(pappl_job_t *)>("papplJobIsCanceled");
    return real(job) || gStopping;
}

}  // extern "C"
