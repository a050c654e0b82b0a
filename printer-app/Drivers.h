// The application's drivers: one per kind of queue our PPDs offer. A
// driver's IPP capabilities (sizes, trays, media types, resolutions, colour
// modes, sides and the ZL settings) are read from its PPD through the
// settings table, so the application offers what the PPD offers.
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace zlapp {

struct DriverInfo {
    const char *name;         // PAPPL driver name
    const char *description;  // shown by "drivers" and the web interface
    const char *ppdFile;      // file name in the PPD folder
    const char *deviceId;     // the IEEE 1284 device ID PAPPL matches, or null
};

extern pappl_pr_driver_t kDrivers[];
extern const int kDriverCount;

const DriverInfo *findDriver(const char *name);

// Folder of the PPDs: ZL_PPD_DIR when set (an absolute path), else the
// folder they are installed to.
std::string ppdFolder();
std::string ppdPath(const DriverInfo &driver);

// PAPPL's driver callback.
// The answer for a printer whose driver's PPD the last driverCallback on
// this thread could not open (which file, and that ZL_PPD_DIR names another
// folder); empty when it opened. Taken once.
std::string takeMissingPpd();

bool driverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri,
                    const char *deviceId, pappl_pr_driver_data_t *data, ipp_t **attrs,
                    void *context);

// PAPPL's auto-add callback: printers whose device ID names PCL and ZL.
const char *autoAddCallback(const char *deviceInfo, const char *deviceUri, const char *deviceId,
                            void *context);

}  // namespace zlapp
