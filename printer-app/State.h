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
