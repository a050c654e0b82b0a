// The application's log passes through a filter before it is written: a
// line that carries the user-authentication password attribute (PAPPL
// lists every attribute of a request at the debug level) keeps the
// attribute's name and loses its value.
#pragma once

#include <string>

namespace zlapp {

// Starts the filter for a destination ("-" standard error, "syslog", or a
// file, appended to) and makes standard error its input, where PAPPL then
// logs ("-"). False when it cannot start.
bool startLogFilter(const std::string &destination);

// The line as it may be logged.
std::string maskLogLine(const std::string &line);

}  // namespace zlapp
