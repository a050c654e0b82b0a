// The user-authentication password of a job, kept out of PAPPL's job
// attributes.
//
// PAPPL keeps every job attribute a request carries. A Print-Job's or
// Create-Job's "zl-user-auth-password" is taken out of the request before
// PAPPL makes the job from it (holdNewJobSecret, from the application's IPP
// operation hook), and a Send-Document's before PAPPL copies its job
// attributes into the job (keepRequestSecret): the request keeps the value
// "(hidden)", so the job's attributes never hold the password, and
// Get-Job-Attributes, Get-Jobs, the web pages and the state file never see
// it. The password waits in this process's memory, keyed by the printer and
// the job (PAPPL's job-created event names the job), and the job takes it
// back once, when it is printed; the entry is then wiped. Entries of jobs
// that never print are dropped after a day. PAPPL's debug dump of each
// request is masked by the log filter (LogFilter.h). The attribute's name in
// other letter case (which PAPPL's lookups accept) is made the lower-case
// name as the request is read, and a request with it twice in one group is
// refused (IppGuard.h).
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace zlapp {

constexpr const char *kHiddenValue = "(hidden)";

// A Print-Job's or Create-Job's password (of its job group), taken out of
// the request before PAPPL makes the job from it and held for this thread,
// the request's, until the job-created event names the new job. The request
// is left with "(hidden)".
void holdNewJobSecret(ipp_t *request);
// After the request: a held password that no job took (the request was
// refused) is wiped.
void dropNewJobSecret();

// PAPPL's event callback: a new job gets the password its request held.
void eventCallback(pappl_system_t *system, pappl_printer_t *printer, pappl_job_t *job,
                   pappl_event_t event, void *data);

// A Send-Document request's password for its job (PAPPL copies a
// Send-Document's job attributes into the job): moved into the store like a
// new job's, the request left with "(hidden)".
void keepRequestSecret(pappl_job_t *job, ipp_t *request);

// The password of a job, removed from the store; false when there is none.
bool takeJobSecret(pappl_job_t *job, std::string &secret);

}  // namespace zlapp
