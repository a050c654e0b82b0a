// Title cleaning, job-account identity and text encodings. The platform
// folders come from the job's context (JobContext.h); the filter's front end
// finds them in its environment (Main.h).
#pragma once

#include <cstddef>

#include "JobContext.h"

bool GetBundleIdentifier(char *buffer, size_t size);

// Copies path into buffer when it fits with its NUL; buffer untouched else.
bool copyPath(const char *path, char *buffer, size_t size);

// Cleaned UTF-8 copy of the title (caller frees with free()), or null:
// quotes and tabs become spaces, backslashes are doubled, and the text ends
// before its first control or format character (Unicode Cc, Cf). Malformed
// UTF-8 sequences become U+FFFD.
char *replaceControlCharacter(const char *text);

// Job-account name and ID of user from <preferences>/ZELSTORE/ZLJA.prefs
// (the context's preferences folder, shorter than 800 bytes):
// one of the JobAccountFile results. nameOut gets at most 199 bytes plus NUL,
// idOut at most 799 plus NUL.
namespace JobAccountFile {
enum : int {
    Malformed = 0,  // the user's line lacks a field
    NoLine = 1,     // no line for the user
    Found = 2,
    NoFile = 3,     // no file, no folder or bad arguments
};
}
int makeJobAccountUserNameUserID(const JobContext &context, const char *user, char *nameOut,
                                 char *idOut);
// Two hexadecimal digits per byte into out (at most size - 1 bytes and a
// NUL); returns the length of the decoded text.
int hexStrToHex(const char *text, char *out, size_t size);
// Longest valid UTF-8 prefix of text as Windows-31J Shift-JIS into out
// (800 bytes): at most 799 bytes and a NUL, "_" for characters it cannot
// hold. Returns the byte count; 0 (out unchanged) when nothing converts.
int unicodeToShiftJIS(const char *text, char *out);
