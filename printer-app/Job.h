// A print job of the application: the filter's job core driven by PAPPL's
// raster callbacks (PWG and Apple raster, JPEG, PNG) or by the PDF filter.
//
// Per job: the printer's PPD opened anew, the IPP values turned into the
// filter's options through the settings table, one job record filled by the
// same option resolution as the filter, one output object writing to the
// PAPPL device (and to an unnamed spool file when the job collates its
// copies itself), one page pipeline per page. After the last page come the
// job trailers, the flush and the collated replay, as in the filter. A job
// that fails ends its stream cleanly (page footer, PJL job end, universal
// exit) and is aborted with the filter's "ERROR: " text as its message.
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

bool rasterStartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool rasterStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned page);
bool rasterWriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned y, const unsigned char *line);
bool rasterEndPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                   unsigned page);
bool rasterEndJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// Printer-ready data (application/vnd.hp-pcl) copied to the device.
bool printRawFile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// Identify-Printer: a message on the printer's panel through PJL.
void identifyPrinter(pappl_printer_t *printer, pappl_identify_actions_t actions,
                     const char *message);

}  // namespace zlapp
