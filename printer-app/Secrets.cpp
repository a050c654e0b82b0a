// One-time references for job passwords, taken out of the requests that
// carry them.
//
// What this relies on in PAPPL 1.3.1 (checked by
// tests/system/printer_app_secret_test.sh): a new job is made on the
// thread that processes its Print-Job or Create-Job request, its attributes
// are copied from that request's job group, and the job-created event is
// raised on the same thread before the request is answered. PAPPL adds the
// job to the printer's lists (where Get-Jobs and Get-Job-Attributes of other
// clients find it) before it raises the event, and raises it with the
// printer's and the job's locks held for reading; no PAPPL function takes
// the job's lock for writing around a change of its attributes (taking it
// here would wait for this thread's own read lock), and Get-Job-Attributes
// copies a job's attributes with no lock at all, Get-Jobs with the
// printer's read lock only. The job's attributes cannot be changed safely
// once the job exists, so the password leaves the request before. Should it
// reach a job's attributes all the same, the event still takes it out and
// logs an error.

#include "Secrets.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <strings.h>
#include <sys/random.h>

#include "Settings.h"

namespace zlapp {

namespace {

constexpr time_t kLifetime = 24 * 60 * 60;

struct Entry {
    std::string secret;
    time_t created;
};

std::mutex gMutex;
std::map<std::string, Entry> gEntries;

void wipe(std::string &text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

std::string keyOf(pappl_job_t *job)
{
    const char *printer = papplPrinterGetName(papplJobGetPrinter(job));
    return std::string(printer ? printer : "") + "/" + std::to_string(papplJobGetID(job));
}

// Keeps a secret under a job's key; entries older than a day go.
void store(const std::string &key, const char *value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const time_t now = time(nullptr);
    for (auto it = gEntries.begin(); it != gEntries.end();) {
        if (now - it->second.created > kLifetime) {
            wipe(it->second.secret);
            it = gEntries.erase(it);
        } else {
            ++it;
        }
    }
    gEntries[key] = Entry{value, now};
}

// The attribute stays, with a value that says nothing. ippSetString needs
// a message only to check its arguments; the attribute is changed where it
// is.
void hide(ipp_attribute_t *attr)
{
    ipp_t *any = ippNew();
    ippSetString(any, &attr, 0, kHiddenValue);
    ippDelete(any);
}

// A password to keep: set, and not the hidden value.
bool isSecret(ipp_attribute_t *attr)
{
    const char *value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value && strcmp(value, kHiddenValue) != 0;
}

// A new job's password, taken out of its request on this thread (the
// request's) until the job-created event names the job.
thread_local std::string tHeld;
thread_local bool tHolding = false;

void dropHeld()
{
    wipe(tHeld);
    tHolding = false;
}

}  // namespace

void holdNewJobSecret(ipp_t *request)
{
    dropHeld();
    if (!request)
        return;
    // The job group only: PAPPL makes the job's attributes from it.
    for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request)) {
        const char *name = ippGetName(attr);
        if (ippGetGroupTag(attr) != IPP_TAG_JOB || !name || strcmp(name, kPasswordAttribute) != 0 ||
            !isSecret(attr))
            continue;
        tHeld = ippGetString(attr, 0, nullptr);
        tHolding = true;
        hide(attr);
        break;
    }
}

void dropNewJobSecret() { dropHeld(); }

void eventCallback(pappl_system_t *, pappl_printer_t *, pappl_job_t *job, pappl_event_t event,
                   void *)
{
    if (!job || !(event & PAPPL_EVENT_JOB_CREATED))
        return;
    // PAPPL raises the event on the thread that made the job, right after
    // making it from the request that holdNewJobSecret has seen.
    if (tHolding) {
        store(keyOf(job), tHeld.c_str());
        dropHeld();
    }
    // The job is visible to every client by now, and this thread holds the
    // job's lock for reading only: its attributes can no longer be changed
    // safely. A password found in them came by a way the request never
    // showed; it is still taken out (a reader at this moment may see it),
    // and said loudly.
    ipp_attribute_t *attr = papplJobGetAttribute(job, kPasswordAttribute);
    if (isSecret(attr)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                    "The job's authentication password was in its attributes before it could "
                    "be taken out.");
        store(keyOf(job), ippGetString(attr, 0, nullptr));
        hide(attr);
    }
}

void keepRequestSecret(pappl_job_t *job, ipp_t *request)
{
    if (!job || !request)
        return;
    ipp_attribute_t *attr = ippFindAttribute(request, kPasswordAttribute, IPP_TAG_ZERO);
    if (!isSecret(attr))
        return;
    store(keyOf(job), ippGetString(attr, 0, nullptr));
    hide(attr);
}

bool takeJobSecret(pappl_job_t *job, std::string &secret)
{
    wipe(secret);
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gEntries.find(keyOf(job));
    if (it == gEntries.end())
        return false;
    secret = it->second.secret;
    wipe(it->second.secret);
    gEntries.erase(it);
    return true;
}

}  // namespace zlapp
