// The web page of the ZL settings, beside PAPPL's own pages (printers, jobs,
// media, printing defaults, network, security). Like them it asks for the
// web interface's password before a change, once one is set.
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

// PAPPL's printer-creation callback (also for the printers of the state
// file at start-up): the page and its link.
void printerCreated(pappl_printer_t *printer, void *data);

}  // namespace zlapp
