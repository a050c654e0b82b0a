// The user-authentication password of a job, kept out of PAPPL's job
// attributes.
//
// PAPPL keeps every job attribute a request carries. The moment a job is
// created (or a Send-Document brings job attributes, see keepRequestSecret) (PAPPL's job-created event, raised while the request that
// creates the job is processed), its "zl-user-auth-password" is moved into
// this process's memory, keyed by the printer and the job, and the
// attribute's value becomes "(hidden)": Get-Job-Attributes, the web pages
// and the state file never see it. The job takes it back once, when it is
// printed, and the entry is wiped; entries of jobs that never print are
// dropped after a day. PAPPL's debug dump of each request is masked by the
// log filter (LogFilter.h). The attribute's name in other letter case
// (which PAPPL's lookups accept) is made the lower-case name as the request
// is read, and a request with it twice in one group is refused (IppGuard.h).
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace zlapp {

constexpr const char *kHiddenValue = "(hidden)";

// PAPPL's event callback: takes the password out of a new job.
void eventCallback(pappl_system_t *system, pappl_printer_t *printer, pappl_job_t *job,
                   pappl_event_t event, void *data);

// A Send-Document request's password for its job (PAPPL copies a
// Send-Document's job attributes into the job): moved into the store like a
// new job's, the request left with "(hidden)".
void keepRequestSecret(pappl_job_t *job, ipp_t *request);

// The password of a job, removed from the store; false when there is none.
bool takeJobSecret(pappl_job_t *job, std::string &secret);

}  // namespace zlapp
