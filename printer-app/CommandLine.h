// Sub-commands of the main loop that the application handles itself, and
// the command line PAPPL's main loop gets.
#pragma once

#include <string>
#include <vector>

namespace zlapp {

// "printers -u URI" (PAPPL's main loop asks the local server whatever the
// URI) and "devices" without an Avahi daemon (PAPPL's DNS-SD listing then
// aborts the program): the exit status, or -1 when PAPPL's main loop is to
// run the command.
int runOwnSubcommand(const char *baseName, int argc, char *argv[]);

// The command line for PAPPL's main loop: "submit -n COPIES" becomes
// "submit -o copies=COPIES" (PAPPL's "submit" reads copies from -o only). The
// strings live in storage.
std::vector<char *> mainloopArguments(int argc, char *argv[], std::vector<std::string> &storage);

// True when an Avahi daemon takes connections on its socket.
bool avahiRuns();

}  // namespace zlapp
