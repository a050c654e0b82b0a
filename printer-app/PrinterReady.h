// Printer-ready documents (the driver's own format, PCL with its PJL) reach
// the printer as the client wrote them: around the job accounting and the
// authentication job that the printer's settings add to every other job.
// A printer with zl-job-accounting or zl-user-authentication on therefore
// takes them only when its zl-printer-ready-allowed setting says so. The
// settings are the printer's (its defaults, set by the administrator); the
// values a job carries play no part.
//
// Refused when the job is made or validated (Print-Job, Validate-Job,
// Send-Document: client-error-document-format-not-supported, before any
// document data is taken; PrinterReady.cpp, PAPPL before 1.4), and again
// when a job is printed (jobs from the raw socket, reprinted jobs: the job
// is aborted with a message).
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

constexpr const char *kPrinterReadyAttribute = "zl-printer-ready-allowed";

// True when the printer takes printer-ready documents now.
bool printerReadyAllowed(pappl_printer_t *printer);

// The message of a refused document.
constexpr const char *kPrinterReadyRefused =
    "Printer-ready documents are not accepted while job accounting or user authentication is on.";

}  // namespace zlapp
