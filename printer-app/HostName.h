// The host name in printer URIs without renaming the machine.
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

// Names the host in the system's printer URIs (the server option
// "server-hostname"); the machine's host name, /etc/hostname and the Avahi
// host name stay as they are.
void setUriHostName(pappl_system_t *system, const char *name);

}  // namespace zlapp
