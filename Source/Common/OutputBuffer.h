// The filter's output: its one ZLOutput (Output.h) on standard output, the
// writeToStdOut entry points over it, and the spool and debug files. Every
// byte of the data stream passes through one 64 KiB buffer; nothing reaches
// standard output before it is full or flushed.
#pragma once

#include <cstddef>
#include <cstdio>

#include "Output.h"

constexpr int kWriteBufferSize = 65536;

// The filter's one output object, which the writeToStdOut functions use;
// on standard output unless pointed elsewhere (tests do).
ZLOutput &stdOutput();
void setStdOutputDescriptor(int fd);

// Starts a new stream on the output (drops pending bytes, clears the error).
int writeToStdOutNew(const char *name);
int writeToStdOutBin(const char *data, int len);
int writeToStdOutStr(char *buffer, int size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int writeToStdOutFlush();

// True once a write to an output made no progress (closed pipe, full disk).
// The failure has been reported to the output's context; later writes are
// dropped, and the job must end with status 1.
bool writeToStdOutFailed();
// Writes all of data to fd, retrying short writes; false when no progress.
bool writeFully(int fd, const char *data, size_t len);
// Clears the buffer state (for in-process callers running several jobs).
void resetOutputState();

// An unnamed spool file in the context's temporary folder, readable and
// writable by this process only; -1 (errno set) when none can be created.
int openSpoolFile(const JobContext &context);
// Opens path for writing, owner-only, without following a symbolic link:
// an existing name must be a regular file of this account with no other
// name; it is emptied only after that check.
FILE *openPrivateFileForWrite(const char *path);
// Opens path for reading under the same checks.
FILE *openPrivateFileForRead(const char *path);
