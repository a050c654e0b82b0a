// Platform folders, title cleaning, job-account identity and text encodings.
#pragma once

#include <cstddef>

// Folder lookups: true and a NUL-terminated path in buffer when the folder is
// known and its path is shorter than size; false (buffer unchanged) otherwise.
// Linux folders and their settings (a setting must be an absolute path):
//   caches               ZL_CACHES_DIR               else /var/cache/ZLRasterToPCL
//   temporary            TMPDIR, "/" added           else /tmp/
//   preferences          ZL_PREFERENCES_DIR          else /etc/ZLRasterToPCL
//   application support  ZL_APPLICATION_SUPPORT_DIR  else /usr/share/ZLRasterToPCL
bool GetCacheDirPath(char *buffer, size_t size);
bool GetTmpDirPath(char *buffer, size_t size);  // ends with "/"
bool GetPreferencesFolderPathLocalDomain(char *buffer, size_t size);
bool GetApplicationSupportFolderPathLocalDomain(char *buffer, size_t size);
bool GetBundleIdentifier(char *buffer, size_t size);

// Cleaned UTF-8 copy of the title (caller frees with free()), or null:
// quotes and tabs become spaces, backslashes are doubled, and the text ends
// before its first control or format character (Unicode Cc, Cf). Malformed
// UTF-8 sequences become U+FFFD.
char *replaceControlCharacter(const char *text);

// Job-account name and ID of user from <preferences>/ZELSTORE/ZLJA.prefs:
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
int makeJobAccountUserNameUserID(const char *user, char *nameOut, char *idOut);
// Two hexadecimal digits per byte into out (at most size - 1 bytes and a
// NUL); returns the length of the decoded text.
int hexStrToHex(const char *text, char *out, size_t size);
// Longest valid UTF-8 prefix of text as Windows-31J Shift-JIS into out
// (800 bytes): at most 799 bytes and a NUL, "_" for characters it cannot
// hold. Returns the byte count; 0 (out unchanged) when nothing converts.
int unicodeToShiftJIS(const char *text, char *out);

// The job-account options carry hexadecimal text (two digits per byte) unless
// the setting ZL_JOB_ACCOUNT_PLAIN=1 (or true, yes) selects the older
// plain-text form.
bool jobAccountOptionsAreHex();
