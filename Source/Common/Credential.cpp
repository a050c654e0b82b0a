// The private credential store (layout and rules in Credential.h).

#include "Credential.h"
#include "CleanText.h"
#include "Output.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

constexpr const char *kStoreFolderName = "credentials";
// One limit serves both directions: storeCredential cuts a longer secret to it, and loadCredential
// sizes its buffer by it, so a longer file would load as its first 255 bytes.
constexpr size_t kMaxSecretBytes = 255;

// Appends to out, so one string can collect several components. "a b" becomes "a%20b". Because "+"
// and "." are escaped too, the joining "+" stays unambiguous and an entry name can't equal a
// ".new-" temporary name.
void encodeComponent(const char *text, std::string &out)
{
    static const char hex[] = "0123456789ABCDEF";
    // The bytes are read as unsigned because a negative char would make c >> 4 a negative index
    // into hex; byte 0xC3 gives "%C3".
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        unsigned char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}

// The store's folder, opened without following a symbolic link, when it is
// private to this account; -1 otherwise. With create, a missing folder is
// made first.
int openStoreDir(const JobContext &context, bool create)
{
    std::string dir = credentialStoreDir(context);
    if (dir.empty())
        return -1;
    // An existing folder is no failure here; the checks after the open decide whether it may be
    // used.
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // The checks run on the open descriptor, not the path, so they describe the very folder that
    // the callers' openat and renameat then work in. Mode 0700 passes; 0750 leaves 050 under the
    // mask and is refused.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        context.write(LogLevel::Debug,
                      "The credential store folder is not private to the filter's account; "
                      "it is not used");
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string credentialStoreDir(const JobContext &context)
{
    if (!context.rememberCredentials)
        return std::string();
    // A relative setting isn't an error: it falls through to the caches folder.
    if (!context.credentialsDir.empty() && context.credentialsDir[0] == '/')
        return context.credentialsDir;
    if (context.cachesDir.empty() || context.cachesDir[0] != '/')
        return std::string();
    return context.cachesDir + "/" + kStoreFolderName;
}

bool credentialEntryName(const char *queue, const char *user, std::string &name)
{
    name.clear();
    if (!queue || !isFileNameUser(user))
        return false;
    encodeComponent(queue, name);
    name.push_back('+');
    encodeComponent(user, name);
    // An escaped byte takes three characters, so 80 such bytes in the queue, the "+" and a
    // 15-letter user make 256, one over a NAME_MAX of 255.
    if (name.size() > NAME_MAX) {
        name.clear();
        return false;
    }
    return true;
}

bool storeCredential(const JobContext &context, const char *queue, const char *user,
                     const std::string &secret)
{
    std::string name;
    if (!credentialEntryName(queue, user, name))
        return false;
    int dirFd = openStoreDir(context, true);
    if (dirFd < 0)
        return false;

    // A new file beside the entry; only its rename makes it the entry.
    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name left over from another run, and the next number is tried; an error
    // other than EEXIST would not go away by renaming, so it ends the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        close(dirFd);
        return false;
    }
    size_t len = secret.size() < kMaxSecretBytes ? secret.size() : kMaxSecretBytes;
    // fchmod sets the exact mode whatever the umask removed. The fsync must come before the
    // rename, or a crash could leave the entry's name on unwritten data.
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, secret.data(), len) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
    if (!ok)
        unlinkat(dirFd, temp.c_str(), 0);
    else
        fsync(dirFd);  // the rename itself survives a crash
    close(dirFd);
    return ok;
}

bool loadCredential(const JobContext &context, const char *queue, const char *user,
                    std::string &secret)
{
    secret.clear();
    std::string name;
    if (!credentialEntryName(queue, user, name))
        return false;
    int dirFd = openStoreDir(context, false);
    if (dirFd < 0)
        return false;
    // O_NONBLOCK keeps the open from waiting if the name is a FIFO, which the S_ISREG test then
    // rejects.
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(dirFd);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & 077) == 0;
    if (ok) {
        char buffer[kMaxSecretBytes];
        size_t total = 0;
        // Short reads are gathered until end of file or a full buffer. An empty file ends at once
        // and counts as success with an empty secret.
        while (total < sizeof buffer) {
            ssize_t n = read(fd, buffer + total, sizeof buffer - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
        if (ok)
            secret.assign(buffer, total);
        // explicit_bzero is used because a plain memset of a buffer about to go out of scope may
        // be optimised away.
        explicit_bzero(buffer, sizeof buffer);
    }
    close(fd);
    return ok;
}
