// The data stream's output objects: formatted writes, the 64 KiB buffer and
// its destinations.

#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <poll.h>
#include <unistd.h>

// Funnels raw and formatted writes into a sink's append, which in ZLOutput gathers them into 64
// KiB blocks for writeOut. That sends each block to the primary destination first and then to the
// copy file, if one is set. The first failure sticks: later blocks are dropped until reset.
// replaySpool sends spooled bytes around the buffer, so anything pending must be flushed before it
// runs.
int DataSink::write(const void *data, int len)
{
    if (len <= 0)
        return len;
    append(static_cast<const char *>(data), static_cast<size_t>(len));
    return len;
}

int DataSink::vformatIn(size_t bufferSize, const char *fmt, va_list args)
{
    if (!fmt || bufferSize == 0)
        return 0;
    // Most lines fit the stack; a longer text is cut where a buffer of
    // bufferSize bytes would cut it.
    char small[1024];
    // The first vsnprintf uses up the list it is given, and a long text needs args again for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return 0;
    size_t length = static_cast<size_t>(n);
    // n is the full length of the text, not what fitted: with bufferSize 1024, a 3,000-byte text
    // is cut to 1,023.
    if (length > bufferSize - 1)
        length = bufferSize - 1;
    if (length < sizeof small) {
        append(small, length);
        return static_cast<int>(length);
    }
    // One byte more than length for the terminator, so the second pass cuts the text exactly at
    // length.
    std::vector<char> big(length + 1);
    vsnprintf(big.data(), big.size(), fmt, args);
    append(big.data(), length);
    return static_cast<int>(length);
}

int DataSink::formatIn(size_t bufferSize, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vformatIn(bufferSize, fmt, args);
    va_end(args);
    return n;
}

int DataSink::format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vformatIn(1024, fmt, args);
    va_end(args);
    return n;
}

void DataSink::put(const char *text)
{
    if (text)
        append(text, strlen(text));
}

bool writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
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
        // A write that took nothing sets no errno; zero keeps a stale code out of the report, and
        // fail turns it into "no progress".
        if (n == 0)
            errno = 0;
        return false;
    }
    return true;
}

ReplayResult replaySpool(ZLOutput &out, int fd, int further, bool (*canceled)(void *context),
                         void *context)
{
    std::vector<char> block(ZLOutput::kBufferSize);
    for (int copy = 0; copy < further; ++copy) {
        // Reading moves the descriptor's offset, so each copy has to rewind first.
        if (lseek(fd, 0, SEEK_SET) != 0)
            return ReplayResult::ReadError;
        for (;;) {
            ssize_t n = read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return ReplayResult::ReadError;
            if (n == 0)
                break;
            if (canceled && canceled(context)) {
                // The literal is split because E is a hex digit and would otherwise be read as
                // part of the \x1b escape.
                out.put("\x1b" "E");
                out.put("\x1b%-12345X");
                // The blocks went past the buffer, but these two texts sit in it until flushed.
                out.flush();
                return ReplayResult::Canceled;
            }
            if (!out.writeThrough(block.data(), static_cast<size_t>(n)))
                return ReplayResult::OutputFailed;
        }
    }
    return ReplayResult::Done;
}

ZLOutput::ZLOutput()
{
    buffer_ = static_cast<char *>(calloc(kBufferSize, 1));
    if (!buffer_)
        throw std::bad_alloc();
}

ZLOutput::~ZLOutput() { free(buffer_); }

// Pending bytes are not flushed here; they go to whichever destination is set when they are
// written out.
void ZLOutput::setDescriptor(int fd)
{
    primary_ = Primary::Descriptor;
    fd_ = fd;
}

void ZLOutput::setWriter(WriteFn fn, void *context)
{
    primary_ = Primary::Writer;
    writer_ = fn;
    writerContext_ = context;
}

void ZLOutput::setNoPrimary() { primary_ = Primary::None; }

void ZLOutput::setCopy(int fd) { copyFd_ = fd; }

// Destinations and context stay as set.
void ZLOutput::reset()
{
    used_ = 0;
    handed_ = 0;
    failed_ = false;
}

void ZLOutput::fail(int error)
{
    if (failed_)
        return;
    failed_ = true;
    if (context_)
        context_->write(LogLevel::Error, std::string("Unable to write print data: ") +
                                             (error ? strerror(error) : "no progress"));
}

bool ZLOutput::writeOut(const char *data, size_t len)
{
    if (len == 0 || failed_)
        return !failed_;
    switch (primary_) {
    case Primary::Descriptor:
        if (!writeAll(fd_, data, len)) {
            fail(errno);
            return false;
        }
        break;
    case Primary::Writer:
        if (!writer_ || !writer_(writerContext_, data, len)) {
            fail(errno);
            return false;
        }
        break;
    case Primary::None:
        break;
    }
    // The primary already has this block, yet a copy failure still fails the whole output.
    if (copyFd_ >= 0 && !writeAll(copyFd_, data, len)) {
        fail(errno);
        return false;
    }
    return true;
}

bool ZLOutput::writeThrough(const char *data, size_t len) { return writeOut(data, len); }

void ZLOutput::append(const char *data, size_t len)
{
    // Counts bytes even when a failed output drops them; writeThrough bytes are not counted.
    handed_ += len;
    // The buffer never stays full: the moment it is, it goes out. Whole
    // blocks of a long piece go out straight from the piece, as the same
    // 64 KiB writes the buffer would make.
    size_t room = kBufferSize - used_;
    // With 65,000 bytes pending and 70,000 arriving, 536 fill the buffer, 65,536 go straight out
    // and 3,928 stay behind.
    if (len >= room && used_ > 0) {
        memcpy(buffer_ + used_, data, room);
        writeOut(buffer_, kBufferSize);
        used_ = 0;
        data += room;
        len -= room;
    }
    while (len >= kBufferSize) {
        writeOut(data, kBufferSize);
        data += kBufferSize;
        len -= kBufferSize;
    }
    // len is now smaller than the free room, so used_ stays below kBufferSize.
    memcpy(buffer_ + used_, data, len);
    used_ += len;
}

int ZLOutput::flush()
{
    const size_t pendingBytes = used_;
    // Emptied before the write, so bytes of a failed flush are not sent again. A return of 0 means
    // nothing pending or a failure; failed() tells them apart.
    used_ = 0;
    if (pendingBytes == 0)
        return 0;
    return writeOut(buffer_, pendingBytes) ? static_cast<int>(pendingBytes) : 0;
}
