// The filters for JPEG and PNG documents (image/jpeg, image/png).
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

// PAPPL's filter callbacks: the image is decoded here (a document that does
// not decode, or is larger than the system's image limits, ends the job with
// document-unprintable-error and the reason in job-state-message), then
// PAPPL scales it to the page.
bool pngFilter(pappl_job_t *job, pappl_device_t *device, void *data);
bool jpegFilter(pappl_job_t *job, pappl_device_t *device, void *data);

}  // namespace zlapp
