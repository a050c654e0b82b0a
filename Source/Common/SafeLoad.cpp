#include "SafeLoad.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TrustedPath::TrustedPath(TrustedPath &&other) noexcept
    : fd(other.fd), path(std::move(other.path)), isFolder(other.isFolder),
      missing(other.missing), why(std::move(other.why))
{
    other.fd = -1;
}

TrustedPath &TrustedPath::operator=(TrustedPath &&other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = other.fd;
        path = std::move(other.path);
        isFolder = other.isFolder;
        missing = other.missing;
        why = std::move(other.why);
        other.fd = -1;
    }
    return *this;
}

TrustedPath::~TrustedPath()
{
    if (fd >= 0)
        close(fd);
}

namespace {

TrustedPath refused(const std::string &where, const std::string &reason, bool missing = false)
{
    TrustedPath p;
    p.path = where;
    p.missing = missing;
    p.why = where + " " + reason;
    return p;
}

// Empty when the entry may be trusted as the given kind, else the reason.
std::string problemOf(const struct stat &st, TrustedKind kind)
{
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    const bool folder = S_ISDIR(st.st_mode);
    if (kind == TrustedKind::Folder && !folder)
        return "is not a folder";
    if (kind == TrustedKind::File && !S_ISREG(st.st_mode))
        return "is not a regular file";
    if (kind == TrustedKind::Either && !folder && !S_ISREG(st.st_mode))
        return "is neither a folder nor a regular file";
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "is owned by uid " + std::to_string(st.st_uid) + ", neither root nor the filter's account";
    if (st.st_mode & S_IWOTH)
        return "is writable by others";
    if (st.st_mode & S_IWGRP)
        return "is writable by its group";
    return std::string();
}

// Opens each name of relative in turn, starting at the folder descriptor
// at (which passed, and whose path is shown); the last name must be of kind.
TrustedPath walk(int at, std::string shown, const std::string &relative, TrustedKind kind)
{
    std::vector<std::string> names;
    for (size_t pos = 0; pos <= relative.size();) {
        size_t slash = relative.find('/', pos);
        if (slash == std::string::npos)
            slash = relative.size();
        std::string name = relative.substr(pos, slash - pos);
        if (!name.empty() && name != ".")
            names.push_back(name);
        pos = slash + 1;
    }
    if (names.empty())
        return refused(shown, "names no file");

    int current = fcntl(at, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return refused(shown, strerror(errno));
    for (size_t i = 0;; ++i) {
        const bool last = i + 1 == names.size();
        if (shown.back() != '/')
            shown += '/';
        shown += names[i];
        const int next = openat(current, names[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        close(current);
        if (next < 0)
            return refused(shown, std::string("cannot be opened: ") + strerror(openError),
                           openError == ENOENT);
        struct stat st;
        std::string problem = fstat(next, &st) != 0
                                  ? std::string("cannot be examined: ") + strerror(errno)
                                  : problemOf(st, last ? kind : TrustedKind::Folder);
        if (!problem.empty()) {
            close(next);
            return refused(shown, problem);
        }
        if (last) {
            TrustedPath p;
            p.fd = next;
            p.path = shown;
            p.isFolder = S_ISDIR(st.st_mode);
            return p;
        }
        current = next;
    }
}

std::string procName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the loader still holds a library under this descriptor's name:
// the name itself, an alias the loader added for it, or (as the descriptor
// is open) the same file under another name.
bool stillLoaded(int fd)
{
    void *again = dlopen(procName(fd).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!again)
        return false;
    dlclose(again);
    return true;
}

// Libraries loaded here and the descriptors through which they were.
//
// The loader finds libraries by name first (and adds the name of every
// further load of an already loaded file as an alias), so a descriptor
// number must not come to name another file while a library is known under
// it: a descriptor is closed only once nothing is loaded under its name, and
// stays open for good when its library never goes (code that cannot be
// unloaded).
std::mutex gLoadedMutex;
std::map<void *, std::vector<int>> gLoaded;

}  // namespace

TrustedPath openTrusted(const std::string &path, TrustedKind kind)
{
    if (path.empty() || path[0] != '/')
        return refused("\"" + path + "\"", "is not a full path");
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return refused("/", std::string("cannot be opened: ") + strerror(errno));
    struct stat st;
    const std::string problem = fstat(root, &st) != 0
                                    ? std::string("cannot be examined: ") + strerror(errno)
                                    : problemOf(st, TrustedKind::Folder);
    TrustedPath p = problem.empty() ? walk(root, "/", path.substr(1), kind) : refused("/", problem);
    close(root);
    return p;
}

TrustedPath openTrustedBelow(const TrustedPath &folder, const std::string &relative,
                             TrustedKind kind)
{
    if (!folder.ok() || !folder.isFolder)
        return refused(folder.path + "/" + relative, "has no checked folder above it");
    if (relative.empty() || relative[0] == '/')
        return refused("\"" + relative + "\"", "is not a relative path");
    return walk(folder.fd, folder.path, relative, kind);
}

void *loadTrustedLibrary(TrustedPath &&file, int flags, std::string &why)
{
    TrustedPath f = std::move(file);
    if (!f.ok() || f.isFolder) {
        why = f.why.empty() ? f.path + " is not a checked file" : f.why;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gLoadedMutex);
    void *handle = dlopen(procName(f.fd).c_str(), flags);
    if (!handle) {
        const char *error = dlerror();
        why = f.path + " cannot be loaded: " + (error ? error : "unknown error");
        return nullptr;
    }
    gLoaded[handle].push_back(f.fd);
    f.fd = -1;
    return handle;
}

void closeTrustedLibrary(void *handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(gLoadedMutex);
    dlclose(handle);
    auto entry = gLoaded.find(handle);
    if (entry == gLoaded.end())
        return;
    std::vector<int> &fds = entry->second;
    for (size_t i = 0; i < fds.size();) {
        if (stillLoaded(fds[i])) {
            ++i;
            continue;
        }
        close(fds[i]);
        fds.erase(fds.begin() + static_cast<long>(i));
    }
    if (fds.empty())
        gLoaded.erase(entry);
}
