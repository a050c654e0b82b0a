// Who may do what in the printer application (Access.cpp).
#pragma once

#include <pappl/pappl.h>

namespace zlapp {

// The sub-command the program runs (argv[1]), for the server start rules.
void setSubcommand(int argc, char *argv[]);

// True when the sub-command is "drivers": PAPPL makes a system only to list
// its drivers, so the system gets no state, listeners or start-up log.
bool listingDrivers();

// A server that a sub-command started for itself ("private-server") ends
// once it has had no connection and no active job for that many seconds.
void endWhenIdle(pappl_system_t *system, int seconds);

}  // namespace zlapp
