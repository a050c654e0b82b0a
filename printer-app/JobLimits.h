// Limits on the jobs a printer keeps (see JobLimits.cpp).
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

struct JobLimitSettings {
    int maxJobs = 500;            // max-jobs: active jobs of a printer (0: no limit)
    int maxJobsPerUser = 0;       // max-jobs-per-user: of one user on a printer (0: no limit)
    int maxCompletedJobs = 100;   // max-completed-jobs: ended jobs a printer keeps (0: all)
    int documentTimeout = 600;    // job-document-timeout: seconds without a document (0: never)
    int holdTimeout = 604800;     // job-hold-timeout: seconds held with a document (0: never)
};

// Reads the settings above from the server options; false (with a message on
// standard error) for a bad value.
bool configureJobLimits(int count, cups_option_t *options);
// Applies them to the system's printers and starts the expiry timer.
void startJobLimits(pappl_system_t *system);
const JobLimitSettings &jobLimits();

}  // namespace zlapp
