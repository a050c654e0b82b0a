// Shared pieces of the libFuzzer harnesses: a private work folder with the
// filter's folder settings pointed into it, in-memory files, capture of the
// data stream and of standard error, a job record set up from a PPD as the
// filter's main sets it up, and the checks every harness applies to the PJL
// lines it sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zel_raster.h"

namespace zlfuzz {

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

#define ZL_FUZZ_CHECK(cond, ...)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::zlfuzz::fail(__VA_ARGS__);                                                           \
    } while (0)

// Called first by every harness's LLVMFuzzerInitialize: makes the work folder
// and points TMPDIR, ZL_CACHES_DIR, ZL_PREFERENCES_DIR, ZL_CREDENTIALS_DIR,
// ZL_USER_HOMES_DIR and ZL_PLUGINS_DIR into it (no plug-in is found there),
// and keeps a descriptor of the real standard error for the reports.
void initialize();
const std::string &workDir();
// The filter's context (Main.h) of the environment as it now is: the work
// folder's settings, messages on standard error. One object, refreshed by
// every call, so records keep pointing at it.
const JobContext &filterContext();

// The project's source folder (for the sample PPD).
std::string sourceFile(const char *relative);
std::string readFile(const std::string &path);
void writeFile(const std::string &path, std::string_view data);

// An anonymous in-memory file; path() names it for calls that want a path.
class MemFile {
public:
    explicit MemFile(const char *name);
    ~MemFile();
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    int fd() const { return fd_; }
    std::string path() const;
    // Replaces the content and rewinds.
    void assign(const void *data, size_t size);
    void assign(std::string_view text) { assign(text.data(), text.size()); }
    // The whole content; rewinds.
    std::string contents() const;

private:
    int fd_;
};

// The data stream written through the output buffer between begin() and
// end(), kept in memory.
class OutputCapture {
public:
    OutputCapture();
    void begin();
    std::string end();  // flushes the buffer first

private:
    MemFile file_;
};

// Standard error (descriptor 2) between begin() and end(): into memory, or
// dropped when keep is false. The sanitizers report to the real standard
// error all the same.
class ErrorCapture {
public:
    ErrorCapture();
    void begin(bool keep = true);
    std::string end();

private:
    MemFile file_;
    int saved_ = -1;
    int null_ = -1;
    bool keep_ = true;
};

// A PPD from text (through an in-memory file), or null when libcups refuses
// it.
ppd_file_t *openPpdText(std::string_view text);

// The job record as main sets it up before the first page: arguments, PPD
// defaults and job options marked, options resolved. The strings must live
// as long as the record.
struct JobText {
    std::string printer = "ZLFuzzQueue";
    std::string user = "root";
    std::string title = "Fuzz job";
    std::string copies = "1";
    std::string options;
};
void setUpRecord(zel_raster &record, ppd_file_t *ppd, const JobText &text);
// Releases what setUpRecord and the page pipeline left in the record
// (options, Shift-JIS copies, dither handles); not the PPD.
void releaseRecord(zel_raster &record);

// Checks the PJL parts of a data stream: after every universal exit the
// lines up to "@PJL ENTER LANGUAGE=PCL" (or the next universal exit) start
// with "@PJL", hold no control byte, and their quoted values hold no quote
// (a value opens after "=" and closes before a space or the line end). The
// data block after a "DATA=H<8 hex digits>" line is skipped.
void checkPjlStream(std::string_view stream, const char *what);

// A text for standard-error lines: one line, no other control byte.
void checkMessageLines(std::string_view text, const char *what);

// Splits data into at most n parts at zero bytes (the last part takes the
// rest, zero bytes included).
std::vector<std::string> splitFields(const uint8_t *data, size_t size, size_t n);

}  // namespace zlfuzz
