// Output buffer and spool files, keyword tables, option lookups and option
// resolution.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Output.h"
#include "Tables.h"
#include "zel_raster.h"

// ---------------------------------------------------------------------------
// Output buffer. Every byte of the data stream passes through one 64 KiB
// buffer; nothing reaches standard output before it is full or flushed.

constexpr int kWriteBufferSize = 65536;

extern bool gOutputToFile;     // stream to the debug file instead of stdout
extern bool gOutputToTmpFile;  // stream to stdout and to the spool file
extern FILE *__outputFp;
extern FILE *__inputFp;

// Descriptor that stands for standard output (tests may point it elsewhere).
extern int gStdOutFd;

// The filter's one output object, which the writeToStdOut functions use.
ZLOutput &stdOutput();

int writeToStdOutNew(const char *name);
int writeToStdOutBin(const char *data, int len);
int writeToStdOutStr(char *buffer, int size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int writeToStdOutFlush();
int readFromStdOutNew(const char *name);
int writeToStdOutNewCollate();
void readFromStdOutEnd();

// True once a write to an output made no progress (closed pipe, full disk).
// The failure has been reported with an "ERROR: " line; later writes are
// dropped, and the job must end with status 1.
bool writeToStdOutFailed();
// Writes all of data to fd, retrying short writes; false when no progress.
bool writeFully(int fd, const char *data, size_t len);
// Clears the buffer state and routes the output as the switches say (for
// in-process callers running several jobs).
void resetOutputState();
// Closes the spool file (which removes it) and any file left open.
void releaseOutputFiles();

// An unnamed spool file in the temporary folder, readable and writable by
// this process only; -1 (errno set) when none can be created.
int openSpoolFile();
// Path of a debug file in the caches folder (a 1,024-byte buffer). False
// when the folder is unknown or the path does not fit.
bool makeDebugFilePath(const char *fileName, char *path, size_t size);
// Opens path for writing, owner-only, without following a symbolic link:
// an existing name must be a regular file of this account with no other
// name; it is emptied only after that check.
FILE *openPrivateFileForWrite(const char *path);

// ---------------------------------------------------------------------------
// Keyword tables and the names of their codes: Tables.h.

// Exact, case-sensitive lookup over the table's rows; true and *code set on
// a match, false (code untouched) otherwise.
bool lookupKeyword(const keyword_table *table, const char *text, int32_t *code);

// ---------------------------------------------------------------------------
// Option lookups.

const char *getCupsOptionValue(const zel_raster *record, const char *name);
const char *getPPDMarkedItem(ppd_file_t *ppd, const char *keyword);
const char *getPPDMarkedItemCode(ppd_file_t *ppd, const char *keyword);
bool isMultiColor(ppd_file_t *ppd);
int isZLTxMediaType(ppd_file_t *ppd);
int isZLFastMono(ppd_file_t *ppd);
int isZLPaperSizeCheck(ppd_file_t *ppd);
int setResolution(resolution_data *data);
void *LocalMalloc(unsigned long size);
char *makeUpper(char *text);
int strToChar(char c);

// The page's output rows are the raster's three colour bytes per pixel: a
// colour mode (the colour-control option set and not "Gray") without the
// dither library, whose 1-bit rows override every mode. The rows are then
// compressed in 3-byte pixel units and the method is selected with
// "\x1b/b5M" instead of "\x1b*b5M".
bool sendsColourRows(const zel_raster *record);

// PPD attribute value (first attribute with that keyword) or null.
const char *getPPDAttrValue(ppd_file_t *ppd, const char *keyword);
// The PPD has an option with that keyword (whatever is marked).
bool hasPPDOption(ppd_file_t *ppd, const char *keyword);
// PPD attribute exists and its value is "True" (any case).
bool isPPDAttrTrue(ppd_file_t *ppd, const char *keyword);

// ---------------------------------------------------------------------------
// Option resolution: every option field of the record from the PPD and the
// job options, once per job.
void makeZelOption(zel_raster *record);
