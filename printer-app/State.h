// The state file: saved whole or not at all, checked before PAPPL loads it
// (State.cpp).
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace zlapp {

// Loads the state file into the system (before papplSystemRun); an
// unreadable file is kept aside as <file>.bad-<time>.
bool loadState(pappl_system_t *system, const std::string &stateFile, const std::string &spoolDir);

// The save callback: data is the state file's name (a C string).
bool saveState(pappl_system_t *system, void *data);

}  // namespace zlapp

namespace zlapp {

// Saves the state one last time and refuses every later save (the stop).
void saveFinalState(pappl_system_t *system);

// The stop (Stop.cpp): SIGTERM, SIGINT or a Shutdown request. Watched from
// the main loop's first turn on.
void watchForStop(pappl_system_t *system);
bool stopping();
// The job threads inside PAPPL's job processing (JobStart.cpp counts them).
void jobEntered();
void jobLeft();
// Wakes the job threads that wait for their printer's turn.
void wakeWaitingJobs();

}  // namespace zlapp
