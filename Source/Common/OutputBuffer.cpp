// The output buffer and the spool and debug files.
//
// Every writer of the data stream appends through writeToStdOutBin; the
// buffer goes out when it is full and at the flush. Besides standard output
// the stream can be copied to a spool file (collated copies) or sent to a
// debug file instead of standard output.

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common.h"
#include "Utility.h"

bool gOutputToFile = false;
bool gOutputToTmpFile = false;
FILE *__outputFp = nullptr;
FILE *__inputFp = nullptr;
int gStdOutFd = STDOUT_FILENO;

static char gWriteBuffer[kWriteBufferSize];
static char *gBufferCurrentPos = gWriteBuffer;
static bool gWriteFailed = false;

static const char kSpoolPrefix[] = "__ZelOutput__";
static const char kDebugFile[] = "__ZelOutput__.dat";
static const char kDebugFile2[] = "__ZelOutput2__.dat";

bool writeToStdOutFailed() { return gWriteFailed; }

void resetOutputState()
{
    gBufferCurrentPos = gWriteBuffer;
    gWriteFailed = false;
}

static void reportWriteFailure(int error)
{
    if (!gWriteFailed) {
        gWriteFailed = true;
        fprintf(stderr, "ERROR: Unable to write print data: %s\n",
                error ? strerror(error) : "no progress");
    }
}

bool writeFully(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor: wait until it takes data again.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) >= 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        }
        // No progress: a closed pipe, a full disk or a bad descriptor.
        reportWriteFailure(n < 0 ? errno : 0);
        return false;
    }
    return true;
}

static bool writeFileFully(FILE *fp, const char *data, size_t len)
{
    while (len > 0) {
        size_t n = fwrite(data, 1, len, fp);
        if (n == 0) {
            reportWriteFailure(errno);
            return false;
        }
        data += n;
        len -= n;
    }
    return true;
}

// Writes data to the destinations the two switches select.
static int writeOut(const char *data, size_t len)
{
    if (len == 0 || gWriteFailed)
        return 0;
    if (!gOutputToFile)
        writeFully(gStdOutFd, data, len);
    if ((gOutputToFile || gOutputToTmpFile) && __outputFp && !gWriteFailed)
        writeFileFully(__outputFp, data, len);
    return static_cast<int>(len);
}

int writeToStdOutBin(const char *data, int len)
{
    if (len <= 0)
        return len;
    size_t left = static_cast<size_t>(len);
    size_t room = static_cast<size_t>(gWriteBuffer + kWriteBufferSize - gBufferCurrentPos);
    while (left >= room) {
        memcpy(gBufferCurrentPos, data, room);
        writeOut(gWriteBuffer, kWriteBufferSize);
        gBufferCurrentPos = gWriteBuffer;
        data += room;
        left -= room;
        room = kWriteBufferSize;
        if (left == 0)
            return len;
    }
    memcpy(gBufferCurrentPos, data, left);
    gBufferCurrentPos += left;
    return len;
}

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
    int result = 0;
    size_t pending = static_cast<size_t>(gBufferCurrentPos - gWriteBuffer);
    if (pending > 0)
        result = writeOut(gWriteBuffer, pending);
    if ((gOutputToFile || gOutputToTmpFile) && __outputFp) {
        if (fclose(__outputFp) != 0)
            reportWriteFailure(errno);
        __outputFp = nullptr;
    }
    gBufferCurrentPos = gWriteBuffer;
    return result;
}

// The printer name names the spool file; it must stay one plain component
// inside the temporary folder.
static bool isPlainFileName(const char *name)
{
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr;
}

bool makeSpoolFilePath(const char *name, char *path, size_t size)
{
    if (!isPlainFileName(name) || !path || size == 0)
        return false;
    char folder[1024];
    if (!GetTmpDirPath(folder, sizeof folder))
        return false;
    int n = snprintf(path, size, "%s%s%s", folder, kSpoolPrefix, name);
    return n > 0 && static_cast<size_t>(n) < size;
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

FILE *openPrivateFileForWrite(const char *path)
{
    // No symbolic link is followed, and a FIFO planted at the path cannot
    // block the open.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
    if (fd < 0)
        return nullptr;
    // The stream can carry a user's credentials: owner-only, also when the
    // file existed before with wider permissions.
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (fchmod(fd, 0600) != 0 || fcntl(fd, F_SETFL, 0) != 0)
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

static FILE *openPrivateFileForRead(const char *path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        errno = EINVAL;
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

static int openOutputAt(bool havePath, const char *path)
{
    if (!havePath)
        return errno = EINVAL;
    __outputFp = openPrivateFileForWrite(path);
    if (!__outputFp)
        return errno ? errno : EIO;
    return 0;
}

int writeToStdOutNew(const char *name)
{
    char path[1024];
    int result = 0;
    if (gOutputToFile) {
        if (gOutputToTmpFile)
            result = openOutputAt(makeSpoolFilePath(name, path, sizeof path), path);
        else
            result = openOutputAt(makeDebugFilePath(kDebugFile, path, sizeof path), path);
    } else if (gOutputToTmpFile && name) {
        result = openOutputAt(makeSpoolFilePath(name, path, sizeof path), path);
    }
    if (result != 0)
        return result;
    memset(gWriteBuffer, 0, sizeof gWriteBuffer);
    resetOutputState();
    return 0;
}

int readFromStdOutNew(const char *name)
{
    char path[1024];
    bool havePath;
    if (name && gOutputToTmpFile)
        havePath = makeSpoolFilePath(name, path, sizeof path);
    else
        havePath = makeDebugFilePath(kDebugFile, path, sizeof path);
    if (!havePath)
        return errno = EINVAL;
    __inputFp = openPrivateFileForRead(path);
    if (!__inputFp)
        return errno ? errno : EIO;
    memset(gWriteBuffer, 0, sizeof gWriteBuffer);
    gBufferCurrentPos = gWriteBuffer;
    return 0;
}

int writeToStdOutNewCollate()
{
    if (gOutputToFile) {
        char path[1024];
        int result = openOutputAt(makeDebugFilePath(kDebugFile2, path, sizeof path), path);
        if (result != 0)
            return result;
    }
    memset(gWriteBuffer, 0, sizeof gWriteBuffer);
    gBufferCurrentPos = gWriteBuffer;
    return 0;
}

void readFromStdOutEnd()
{
    if (__inputFp) {
        fclose(__inputFp);
        __inputFp = nullptr;
    }
}
