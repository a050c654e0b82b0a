// Loading code that runs with the filter's rights (the authentication
// plug-in, the dither library) only from files that no other account can
// change or replace.
//
// A file passes when it is a regular file owned by root or by the filter's
// account (the effective user id), not writable by group or others, and
// every folder from "/" down to it is owned by root or that account and not
// writable by group or others. The path is walked one name at a time from
// "/" with openat and O_NOFOLLOW, so a symbolic link anywhere in it is
// refused, and every folder and the file are checked on their open
// descriptors. The library is then loaded from that same descriptor through
// "/proc/self/fd/N": nothing can be swapped in between the check and the
// load.
#pragma once

#include <string>

struct TrustedPath {
    int fd = -1;            // O_PATH descriptor of the checked entry, -1 when refused
    std::string path;       // the path walked (as far as it got when refused)
    bool isFolder = false;  // the entry is a folder (TrustedKind::Either)
    bool missing = false;   // refused because a name does not exist (all before it passed)
    std::string why;        // when refused: the path walked so far and the reason

    TrustedPath() = default;
    TrustedPath(TrustedPath &&other) noexcept;
    TrustedPath &operator=(TrustedPath &&other) noexcept;
    TrustedPath(const TrustedPath &) = delete;
    TrustedPath &operator=(const TrustedPath &) = delete;
    ~TrustedPath();
    bool ok() const { return fd >= 0; }
};

enum class TrustedKind { File, Folder, Either };

// Walks the absolute path from "/"; the last name must be of the given kind.
TrustedPath openTrusted(const std::string &path, TrustedKind kind);
// Walks the relative path below a folder that already passed.
TrustedPath openTrustedBelow(const TrustedPath &folder, const std::string &relative,
                             TrustedKind kind);

// dlopen of the checked file through "/proc/self/fd/N". The descriptor stays
// open with the library, since the loader knows libraries by name and the
// name must not come to mean another file while a library is known under
// it; closeTrustedLibrary releases both. Null and why set on failure.
void *loadTrustedLibrary(TrustedPath &&file, int flags, std::string &why);
// dlclose, and closes the descriptor once the library is really gone.
// Handles that were not loaded here are simply dlclosed.
void closeTrustedLibrary(void *handle);
