// The host name in printer URIs without renaming the machine.
//
// PAPPL 1.3's papplSystemSetHostName does more than name the system: it
// writes /etc/hostname, calls sethostname() and renames the host in Avahi
// (it serves the Network web page of a printer appliance). The server option
// "server-hostname" names the host in printer URIs only, so while it is set
// the three system changes are skipped: this file defines the three
// functions PAPPL calls for them (PAPPL reaches them through its symbol
// table, the executable exports them) and hands every other call to the
// real one.

#include "HostName.h"
#include "Interpose.h"

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#include <cups/file.h>

namespace {

// Set only on the thread that names the URIs, for the one call.
thread_local bool tUriNameOnly = false;

}  // namespace

namespace zlapp {

void setUriHostName(pappl_system_t *system, const char *name)
{
    tUriNameOnly = true;
    papplSystemSetHostName(system, name);
    tUriNameOnly = false;
}

}  // namespace zlapp

struct AvahiClient;

extern "C" {

int sethostname(const char *name, size_t length)
{
    if (tUriNameOnly)
        return 0;
    static const auto real = ::zlapp::libraryFunction<int (*)(const char *, size_t)>("sethostname");
    return real(name, length);
}

cups_file_t *cupsFileOpen(const char *filename, const char *mode)
{
    if (tUriNameOnly && filename && strcmp(filename, "/etc/hostname") == 0 && mode &&
        mode[0] != 'r') {
        errno = EPERM;
        return nullptr;
    }
    static const auto real =
        ::zlapp::libraryFunction<cups_file_t *(*)(const char *, const char *)>("cupsFileOpen");
    return real(filename, mode);
}

int avahi_client_set_host_name(AvahiClient *client, const char *name)
{
    if (tUriNameOnly)
        return 0;
    // Only where PAPPL was built with Avahi.
    static const auto real = reinterpret_cast<int (*)(AvahiClient *, const char *)>(
        dlsym(RTLD_NEXT, "avahi_client_set_host_name"));
    // Avahi's "not supported" error code.
    return real ? real(client, name) : -49;
}

}  // extern "C"
