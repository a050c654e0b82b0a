// One-time references for job passwords, and the IPP operation hook that
// takes the password out of job requests.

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

// Moves the value of the password attribute into the store under the job's
// key and leaves "(hidden)" in its place.
void keep(pappl_job_t *job, ipp_attribute_t *attr)
{
    const char *value = ippGetString(attr, 0, nullptr);
    if (!value || strcmp(value, kHiddenValue) == 0)
        return;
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
        gEntries[keyOf(job)] = Entry{value, now};
    }
    // The attribute stays, with a value that says nothing. ippSetString
    // needs a message only to check its arguments; the attribute is
    // changed where it is, inside the job's attributes.
    ipp_t *any = ippNew();
    ippSetString(any, &attr, 0, kHiddenValue);
    ippDelete(any);
}

}  // namespace

void eventCallback(pappl_system_t *, pappl_printer_t *, pappl_job_t *job, pappl_event_t event,
                   void *)
{
    if (!job || !(event & PAPPL_EVENT_JOB_CREATED))
        return;
    if (ipp_attribute_t *attr = papplJobGetAttribute(job, kPasswordAttribute))
        keep(job, attr);
}

void keepRequestSecret(pappl_job_t *job, ipp_t *request)
{
    if (!job || !request)
        return;
    if (ipp_attribute_t *attr = ippFindAttribute(request, kPasswordAttribute, IPP_TAG_ZERO))
        keep(job, attr);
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
