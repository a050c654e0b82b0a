// The filter's output object on standard output, the writeToStdOut entry
// points over it, and the private files a job's output routes use
// (PrintJob.h routes the stream).
//
// The spool file is an unnamed file in the temporary folder: only this job
// reaches it, it is rewound for the replay, and it is gone when the job
// ends. The debug files in the caches folder keep their names for the
// administrator, but an existing name is taken only when it is a regular
// file of the filter's own account, and no link is ever followed.

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OutputBuffer.h"

ZLOutput &stdOutput()
{
    static ZLOutput output;
    return output;
}

void setStdOutputDescriptor(int fd)
{
    stdOutput().setDescriptor(fd);
    stdOutput().reset();
}

bool writeToStdOutFailed() { return stdOutput().failed(); }

void resetOutputState() { stdOutput().reset(); }

bool writeFully(int fd, const char *data, size_t len)
{
    if (writeAll(fd, data, len))
        return true;
    stdOutput().fail(errno);
    return false;
}

int writeToStdOutBin(const char *data, int len) { return stdOutput().write(data, len); }

int writeToStdOutStr(char *buffer, int size, const char *format, ...)
{
    if (!buffer || size <= 0 || !format)
        return 0;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    if (n < 0)
        return 0;
    if (n > size - 1)
        n = size - 1;
    return writeToStdOutBin(buffer, n);
}

int writeToStdOutFlush() { return stdOutput().flush(); }

// An open file that is a regular file of this account with no other name.
static int checkPrivateFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink > 1)
        return EPERM;
    return 0;
}

FILE *openPrivateFileForWrite(const char *path)
{
    // No symbolic link is followed, a FIFO planted at the path cannot block
    // the open, and the file is emptied only once it has been checked.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return nullptr;
    // The stream can carry a user's credentials: owner-only, also when the
    // file existed before with wider permissions.
    int error = checkPrivateFile(fd);
    if (!error && (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0))
        error = errno;
    if (error) {
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

FILE *openPrivateFileForRead(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    int error = checkPrivateFile(fd);
    if (!error && fcntl(fd, F_SETFL, 0) != 0)
        error = errno;
    if (error) {
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE *fp = fdopen(fd, "r");
    if (!fp) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

int openSpoolFile(const JobContext &context)
{
    std::string folder = context.temporaryDir;
    if (folder.empty() || folder[0] != '/' || folder.size() >= 1023) {
        errno = ENOENT;
        return -1;
    }
    if (folder.back() != '/')
        folder += '/';
#ifdef O_TMPFILE
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
#endif
    // A file system without unnamed files: a fresh name, removed at once.
    char path[1100];
    int n = snprintf(path, sizeof path, "%s__ZelOutput__XXXXXX", folder.c_str());
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0)
        return -1;
    unlink(path);
    return fd;
}

int writeToStdOutNew(const char *)
{
    resetOutputState();
    return 0;
}
