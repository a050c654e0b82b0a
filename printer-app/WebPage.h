// The web page of the ZL settings, beside PAPPL's own pages (printers, jobs,
// media, printing defaults, network, security). Like them it asks for the
// web interface's password before a change, once one is set.
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

// PAPPL's printer-creation callback (also for the printers of the state
// file at start-up): the page and its link.
void printerCreated(pappl_printer_t *printer, void *data);

// The ZL settings' names and values, and the page's own texts, in English,
// Japanese, German and French (Strings.h), for PAPPL's web pages and ours,
// which pick the browser's language. loadLocalizations reads them from the
// PPDs: call it
// before the program starts threads (it sets the language for libcups in the
// environment for a moment); addLocalizations hands them to PAPPL.
void loadLocalizations();
void addLocalizations(pappl_system_t *system);

}  // namespace zlapp
