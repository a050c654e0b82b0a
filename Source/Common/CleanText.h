// Texts from outside (titles, user, printer and application names, job
// accounts, paths from the PPD, messages of libraries) made safe for the line
// they go into: every writer of the data stream and every message uses these.
#pragma once

#include <string>

// A text made safe for a PJL or MJL line: every double quote becomes a space
// and the text ends before its first byte below 0x20 or equal to 0x7F. Null
// gives the empty text.
std::string cleanPJLText(const char *text);

// A text made safe for one standard-error message line: every byte below
// 0x20 or equal to 0x7F becomes "?", so the text can neither end the message
// nor start a message of its own. Null gives "(null)".
std::string cleanMessageText(const char *text);

// A user name that may name a file: not empty, no "/", not "." or "..".
bool isFileNameUser(const char *user);
