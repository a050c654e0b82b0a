// The private credential store: remembered passwords, one entry per print
// queue and user, readable only by the account the filter runs under.
//
// Location: the job context's credentials folder (an absolute path), else
// the folder "credentials" in its caches folder (by default
// /var/cache/ZLRasterToPCL/credentials); a context with remembered
// passwords off has no store: nothing is stored or read. The folder is created
// with mode 0700 when it is missing (its parent must exist). It is used only
// when it is a real folder (not a symbolic link) owned by the filter's
// account with no permissions for group or others; otherwise nothing is
// stored or read.
//
// Entries: one file per queue and user, mode 0600, holding the password
// bytes and nothing else. The file name is the queue name and the user name,
// each with every byte other than a letter, a digit, "_" and "-" written as
// "%" and two upper-case hexadecimal digits, joined by "+". An entry is
// written as a new file that then replaces the old one by a rename, so a
// crash leaves either the old or the new entry, never a partial one. An
// entry that is not a regular file owned by the filter's account with mode
// 0600 or stricter counts as absent.
#pragma once

#include <string>

#include "JobContext.h"

// Folder of the store (the setting or the default); empty when unknown or
// when the context remembers no passwords.
std::string credentialStoreDir(const JobContext &context);

// File name of the entry for queue and user; false (no entry) when either
// is null, the user is no file-name user (empty, with "/", "." or "..") or
// the name would be longer than a file name may be.
bool credentialEntryName(const char *queue, const char *user, std::string &name);

// Replaces the entry with secret (at most 255 bytes are kept); true on
// success.
bool storeCredential(const JobContext &context, const char *queue, const char *user,
                     const std::string &secret);

// Reads the entry; false (secret emptied) when there is none or it cannot
// be trusted.
bool loadCredential(const JobContext &context, const char *queue, const char *user,
                    std::string &secret);
