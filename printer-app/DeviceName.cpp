// A file:///FOLDER device gives every job a file of its own.
//
// PAPPL names the file in a folder device after the job's name alone
// ("FOLDER/<job name>.prn", opened with truncation), so a job overwrote an
// earlier job's output of the same name. PAPPL opens a job's device with
// papplDeviceOpen (a name the library exports) on the job's processing
// thread, which JobStart.cpp marks with the job's id: the application
// defines papplDeviceOpen, so that PAPPL's call comes here first, and hands
// it "<job-id>-<job name>" as the name for file: devices. PAPPL's own
// function does the rest.

#include "DeviceName.h"
#include "Interpose.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include <pappl/pappl.h>

namespace zlapp {

namespace {
thread_local int tJobId = 0;
}

DeviceJob::DeviceJob(int id) : previous_(tJobId) { tJobId = id; }
DeviceJob::~DeviceJob() { tJobId = previous_; }

}  // namespace zlapp

extern "C" pappl_device_t *papplDeviceOpen(const char *device_uri, const char *name,
                                           pappl_deverror_cb_t err_cb, void *err_data)
{
    using Open = pappl_device_t *(*)(const char *, const char *, pappl_deverror_cb_t, void *);
    static const Open open = ::zlapp::libraryFunction<Open>("papplDeviceOpen");
    if (zlapp::tJobId > 0 && device_uri && strncmp(device_uri, "file:", 5) == 0) {
        const std::string unique = std::to_string(zlapp::tJobId) + "-" + (name ? name : "");
        return open(device_uri, unique.c_str(), err_cb, err_data);
    }
    return open(device_uri, name, err_cb, err_data);
}
