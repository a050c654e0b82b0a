// Platform folders, title cleaning, job-account identity and text encodings.
#pragma once

#include <cstddef>

// Folder lookups: true and a NUL-terminated path in buffer when the folder is
// known and its path is shorter than size; false (buffer unchanged) otherwise.
bool GetCacheDirPath(char *buffer, size_t size);
bool GetTmpDirPath(char *buffer, size_t size);  // ends with "/"
bool GetPreferencesFolderPathLocalDomain(char *buffer, size_t size);
bool GetApplicationSupportFolderPathLocalDomain(char *buffer, size_t size);
bool GetBundleIdentifier(char *buffer, size_t size);

// Cleaned UTF-8 copy of the title (caller frees with free()), or null.
char *replaceControlCharacter(const char *text);

// Job-account name and ID of user from the job-account file:
// 2 found, 1 no line for the user, 0 malformed line, 3 no file/bad arguments.
int makeJobAccountUserNameUserID(const char *user, char *nameOut, char *idOut);
int hexStrToHex(const char *text, char *out, size_t size);
int unicodeToShiftJIS(const char *text, char *out);

// The job-account options carry hexadecimal text (two digits per byte) unless
// the setting ZL_JOB_ACCOUNT_PLAIN=1 selects the older plain-text form.
bool jobAccountOptionsAreHex();
