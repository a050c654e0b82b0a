// The MIME filter for PDF documents (application/pdf).
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

// PAPPL's filter callback: Ghostscript renders the pages, the job core
// prints them.
bool pdfFilter(pappl_job_t *job, pappl_device_t *device, void *data);

}  // namespace zlapp
