// The data stream's output objects.
//
// A DataSink takes bytes and formatted text. ZLOutput is the job's output:
// every byte passes through one 64 KiB buffer that goes out when it is full
// and at the flush, to a primary destination (a descriptor such as standard
// output, or a write callback such as a printer application's device) and,
// when one is set, to a copy file (the spool copy for collated copies, or
// the debug file that replaces standard output). BandBytes collects a
// band's bytes in memory until the band's turn to go out comes.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "JobContext.h"

class DataSink {
public:
    virtual ~DataSink() = default;
    // Appends len bytes; returns len (0 or less writes nothing).
    int write(const void *data, int len);
    // Formats like a 1,024-byte line buffer: at most 1,023 bytes of the
    // text are appended; a formatting error appends nothing. Returns the
    // bytes appended.
    int format(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // The same with a buffer of bufferSize bytes (at most bufferSize - 1).
    int formatIn(size_t bufferSize, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    int vformatIn(size_t bufferSize, const char *fmt, va_list args);
    // One byte (a zero byte is one byte).
    void put(unsigned char c) { append(reinterpret_cast<const char *>(&c), 1); }
    // A C string without its terminator.
    void put(const char *text);
    void put(const std::string &text) { append(text.data(), text.size()); }

protected:
    virtual void append(const char *data, size_t len) = 0;
};

// A band's bytes, kept until they are written to the job's output.
class BandBytes : public DataSink {
public:
    const std::vector<char> &bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }
    void reserve(size_t n) { bytes_.reserve(n); }
    void release() { std::vector<char>().swap(bytes_); }

protected:
    void append(const char *data, size_t len) override { bytes_.insert(bytes_.end(), data, data + len); }

private:
    std::vector<char> bytes_;
};

class ZLOutput : public DataSink {
public:
    static constexpr size_t kBufferSize = 65536;
    // Writes every byte or returns false when the destination takes no more.
    using WriteFn = bool (*)(void *context, const char *data, size_t len);

    ZLOutput();
    ~ZLOutput() override;
    ZLOutput(const ZLOutput &) = delete;
    ZLOutput &operator=(const ZLOutput &) = delete;

    // Primary destination: a descriptor (retrying short writes, waiting on
    // a non-blocking one), a callback, or none (the copy file only).
    void setDescriptor(int fd);
    void setWriter(WriteFn fn, void *context);
    void setNoPrimary();
    // The copy file's descriptor (-1 for none); the caller owns it.
    void setCopy(int fd);
    int copyDescriptor() const { return copyFd_; }

    // Writes the pending bytes to the destinations; returns their number.
    int flush();
    // Bytes waiting in the buffer.
    size_t pending() const { return used_; }
    // Bytes handed to the output since it was made or reset.
    unsigned long long handed() const { return handed_; }
    // Drops the pending bytes and clears the error (a new job).
    void reset();

    // Where the output reports its failure: the job's context (not owned;
    // null reports nothing).
    void setContext(const JobContext *context) { context_ = context; }

    // True once a destination took no more (closed pipe, full disk, a
    // device that went away). The failure was reported once as an error in
    // the context; later bytes are dropped.
    bool failed() const { return failed_; }
    // Marks the output failed with a reason (reported once).
    void fail(int error);

    // Writes data straight to the destinations, past the buffer (the
    // collated replay, which must flush first).
    bool writeThrough(const char *data, size_t len);

protected:
    void append(const char *data, size_t len) override;

private:
    bool writeOut(const char *data, size_t len);

    char *buffer_;
    size_t used_ = 0;
    unsigned long long handed_ = 0;
    enum class Primary { Descriptor, Writer, None } primary_ = Primary::Descriptor;
    int fd_ = 1;
    WriteFn writer_ = nullptr;
    void *writerContext_ = nullptr;
    int copyFd_ = -1;
    bool failed_ = false;
    const JobContext *context_ = nullptr;
};

// The collated replay: the spooled stream at fd, read from its start in
// blocks of 64 KiB, sent `further` more times straight to out's
// destinations (flush out first). canceled (may be null) is asked before
// every block; a cancel ends the stream with a printer reset and the
// universal exit, so the printer is left in no job.
enum class ReplayResult { Done, Canceled, ReadError, OutputFailed };
ReplayResult replaySpool(ZLOutput &out, int fd, int further, bool (*canceled)(void *context),
                         void *context);

// Writes all of data to fd, retrying short writes and waiting on a
// non-blocking descriptor; false when it makes no progress (errno set, or 0
// for a write that took nothing).
bool writeAll(int fd, const char *data, size_t len);
