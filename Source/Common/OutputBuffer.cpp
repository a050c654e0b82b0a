// The filter's output: the job's ZLOutput on standard output, and the spool
// and debug files.
//
// Every writer of the data stream appends to the output; the buffer goes
// out when it is full and at the flush. Besides standard output the stream
// can be copied to a spool file (collated copies) or sent to a debug file
// instead of standard output. The writeToStdOut functions are the entry
// points over the filter's one output object.
//
// The spool file is an unnamed file in the temporary folder: only this job
// reaches it, it is rewound for the replay, and it is gone when the job
// ends. The debug files in the caches folder keep their names for the
// administrator, but an existing name is taken only when it is a regular
// file of the filter's own account, and no link is ever followed.

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OutputBuffer.h"
#include "Utility.h"

bool gOutputToFile = false;
bool gOutputToTmpFile = false;
FILE *__outputFp = nullptr;
FILE *__inputFp = nullptr;
int gStdOutFd = STDOUT_FILENO;

static int gSpoolFd = -1;

static const char kDebugFile[] = "__ZelOutput__.dat";
static const char kDebugFile2[] = "__ZelOutput2__.dat";

ZLOutput &stdOutput()
{
    static ZLOutput output;
    return output;
}

// Routes the output as the two switches say.
static void configureStdOutput()
{
    ZLOutput &out = stdOutput();
    if (gOutputToFile)
        out.setNoPrimary();
    else
        out.setDescriptor(gStdOutFd);
    out.setCopy((gOutputToFile || gOutputToTmpFile) && __outputFp ? fileno(__outputFp) : -1);
}

bool writeToStdOutFailed() { return stdOutput().failed(); }

void resetOutputState()
{
    stdOutput().reset();
    configureStdOutput();
}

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

int writeToStdOutFlush()
{
    int result = stdOutput().flush();
    if ((gOutputToFile || gOutputToTmpFile) && __outputFp) {
        if (fclose(__outputFp) != 0)
            stdOutput().fail(errno);
        __outputFp = nullptr;
        configureStdOutput();
    }
    return result;
}

bool makeDebugFilePath(const char *fileName, char *path, size_t size)
{
    if (!path || size == 0)
        return false;
    char folder[1024];
    if (!GetCacheDirPath(folder, sizeof folder))
        return false;
    int n = snprintf(path, size, "%s/%s", folder, fileName);
    return n > 0 && static_cast<size_t>(n) < size;
}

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

int openSpoolFile()
{
    char folder[1024];
    if (!GetTmpDirPath(folder, sizeof folder)) {
        errno = ENOENT;
        return -1;
    }
#ifdef O_TMPFILE
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;
#endif
    // A file system without unnamed files: a fresh name, removed at once.
    char path[1100];
    int n = snprintf(path, sizeof path, "%s__ZelOutput__XXXXXX", folder);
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

static int openSpoolOutput()
{
    if (gSpoolFd < 0) {
        gSpoolFd = openSpoolFile();
        if (gSpoolFd < 0)
            return errno ? errno : EIO;
    }
    int copy = dup(gSpoolFd);
    if (copy < 0)
        return errno;
    __outputFp = fdopen(copy, "w");
    if (!__outputFp) {
        int saved = errno;
        close(copy);
        return saved;
    }
    return 0;
}

static int openDebugOutput(const char *fileName)
{
    char path[1024];
    if (!makeDebugFilePath(fileName, path, sizeof path))
        return errno = EINVAL;
    __outputFp = openPrivateFileForWrite(path);
    if (!__outputFp)
        return errno ? errno : EIO;
    return 0;
}

int writeToStdOutNew(const char *name)
{
    int result = 0;
    if (gOutputToFile)
        result = gOutputToTmpFile ? openSpoolOutput() : openDebugOutput(kDebugFile);
    else if (gOutputToTmpFile && name)
        result = openSpoolOutput();
    if (result != 0)
        return result;
    resetOutputState();
    return 0;
}

int readFromStdOutNew(const char *name)
{
    if (name && gOutputToTmpFile) {
        if (gSpoolFd < 0)
            return errno = ENOENT;
        int copy = dup(gSpoolFd);
        if (copy < 0)
            return errno;
        if (lseek(copy, 0, SEEK_SET) != 0 || !(__inputFp = fdopen(copy, "r"))) {
            int saved = errno;
            close(copy);
            return saved ? saved : EIO;
        }
    } else {
        char path[1024];
        if (!makeDebugFilePath(kDebugFile, path, sizeof path))
            return errno = EINVAL;
        __inputFp = openPrivateFileForRead(path);
        if (!__inputFp)
            return errno ? errno : EIO;
    }
    stdOutput().reset();
    configureStdOutput();
    return 0;
}

int writeToStdOutNewCollate()
{
    if (gOutputToFile) {
        int result = openDebugOutput(kDebugFile2);
        if (result != 0)
            return result;
    }
    stdOutput().reset();
    configureStdOutput();
    return 0;
}

void readFromStdOutEnd()
{
    if (__inputFp) {
        fclose(__inputFp);
        __inputFp = nullptr;
    }
}

void releaseOutputFiles()
{
    readFromStdOutEnd();
    if (__outputFp) {
        fclose(__outputFp);
        __outputFp = nullptr;
    }
    if (gSpoolFd >= 0) {
        close(gSpoolFd);
        gSpoolFd = -1;
    }
    configureStdOutput();
}
