/*
 * Gives the fuzz harnesses a private folder tree, in-memory files, stream captures, job records
 * and text checks. Setup comes first: it makes the folder, points the environment into it and
 * keeps a second descriptor of standard error, through which a broken property is reported before
 * the process aborts. Both captures redirect a stream into an in-memory file between a begin and
 * an end, and the text taken out can then go to the checks for PJL or message lines. The report
 * descriptor and the folder name are shared by the whole process.
 */
#include "CupsLegacy.h"
#include "FuzzSupport.h"
#include "Main.h"
#include "Options.h"
#include "OutputBuffer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>


namespace zlfuzz {

namespace {

// Stays 2 until initialize has made its duplicate, so a failure before that is still reported.
int gReportFd = 2;
// Empty until the folder exists, which also serves as the mark that initialize has not run yet.
std::string gWorkDir;

int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// The work folder goes when the harness ends normally; after a crash it
// stays for a look.
void removeWorkDir()
{
    // FTW_DEPTH hands over a folder's entries before the folder itself, since remove only deletes
    // empty folders. FTW_PHYS keeps the walk from following symbolic links out of the work folder.
    if (!gWorkDir.empty())
        nftw(gWorkDir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void makeDir(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot make %s: %s", path.c_str(), strerror(errno));
}

}  // namespace

// Ends in abort, which skips the atexit handlers, so the work folder is left in place. A message
// longer than 2,047 characters is cut.
void fail(const char *format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string("zlfuzz: property broken: ") + text + "\n";
    // Written straight to the kept descriptor, since stderr may be captured or dropped at this
    // moment.
    ssize_t ignored = write(gReportFd, line.data(), line.size());
    (void)ignored;
    abort();
}

void initialize()
{
    if (!gWorkDir.empty())
        return;
    // The sanitizers and our own reports go to the real standard error even
    // while a harness captures descriptor 2.
    int fd = dup(2);
    if (fd >= 0) {
        gReportFd = fd;
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
    }
    // A writable array, because mkdtemp puts the chosen name in place of the six X characters.
    char tmpl[] = "/tmp/zlfuzz.XXXXXX";
    if (!mkdtemp(tmpl))
        fail("mkdtemp: %s", strerror(errno));
    gWorkDir = tmpl;
    atexit(removeWorkDir);
    // mkdir makes one level at a time, so "preferences" has to stand before
    // "preferences/ZELSTORE".
    for (const char *sub : {"tmp", "caches", "preferences", "preferences/ZELSTORE", "credentials",
                            "homes", "plugins"})
        makeDir(gWorkDir + "/" + sub);
    setenv("TMPDIR", (gWorkDir + "/tmp/").c_str(), 1);
    setenv("ZL_CACHES_DIR", (gWorkDir + "/caches").c_str(), 1);
    setenv("ZL_PREFERENCES_DIR", (gWorkDir + "/preferences").c_str(), 1);
    setenv("ZL_CREDENTIALS_DIR", (gWorkDir + "/credentials").c_str(), 1);
    setenv("ZL_USER_HOMES_DIR", (gWorkDir + "/homes").c_str(), 1);
    setenv("ZL_PLUGINS_DIR", (gWorkDir + "/plugins").c_str(), 1);
}

const std::string &workDir()
{
    initialize();
    return gWorkDir;
}

std::string sourceFile(const char *relative) { return std::string(ZL_SOURCE_DIR "/") + relative; }

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read %s", path.c_str());
    std::ostringstream s;
    // For an empty file this sets the failbit of s, which doesn't matter here: the result is an
    // empty string.
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, std::string_view data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out)
        fail("cannot write %s", path.c_str());
}

// ---------------------------------------------------------------------------

MemFile::MemFile(const char *name) : fd_(memfd_create(name, MFD_CLOEXEC))
{
    if (fd_ < 0)
        fail("memfd_create: %s", strerror(errno));
}

MemFile::~MemFile() { close(fd_); }

std::string MemFile::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

void MemFile::assign(const void *data, size_t size)
{
    // Truncating first keeps the tail of a longer earlier content from surviving behind a shorter
    // new one.
    if (ftruncate(fd_, 0) != 0)
        fail("ftruncate: %s", strerror(errno));
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd_, p + done, size - done, static_cast<off_t>(done));
        // pwrite may take fewer bytes than asked, hence the loop; a result of 0 also counts as
        // failure, or the loop might never end.
        if (n <= 0)
            fail("pwrite: %s", strerror(errno));
        done += static_cast<size_t>(n);
    }
    // pwrite doesn't move the file offset. Duplicates of the descriptor, such as the one
    // ErrorCapture puts on 2, share that offset, so without the rewind their next write could
    // start past the end and leave a gap of zero bytes.
    lseek(fd_, 0, SEEK_SET);
}

std::string MemFile::contents() const
{
    std::string out;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd_, buffer, sizeof buffer, at);
        if (n < 0)
            fail("pread: %s", strerror(errno));
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    lseek(fd_, 0, SEEK_SET);
    return out;
}

OutputCapture::OutputCapture() : file_("zlfuzz-output") {}

void OutputCapture::begin()
{
    file_.assign("", 0);
    setStdOutputDescriptor(file_.fd());
    resetOutputState();
}

std::string OutputCapture::end()
{
    // The flush comes before the check, so that a failure in writing the last buffered bytes is
    // noticed too.
    writeToStdOutFlush();
    ZL_FUZZ_CHECK(!writeToStdOutFailed(), "a write to the in-memory output failed");
    return file_.contents();
}

ErrorCapture::ErrorCapture() : file_("zlfuzz-stderr")
{
    null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
}

void ErrorCapture::begin(bool keep)
{
    keep_ = keep;
    // Text buffered before the capture still goes to the old destination.
    fflush(stderr);
    saved_ = dup(2);
    if (keep) {
        file_.assign("", 0);
        dup2(file_.fd(), 2);
    } else {
        dup2(null_, 2);
    }
}

std::string ErrorCapture::end()
{
    // Must happen before descriptor 2 is put back, or text buffered during the capture would land
    // on the real standard error.
    fflush(stderr);
    // Skipped when begin has not run or its dup failed; the reset to -1 makes a second end
    // harmless to descriptor 2.
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    return keep_ ? file_.contents() : std::string();
}

ppd_file_t *openPpdText(std::string_view text)
{
    // One file serves all calls and is never freed, so each call overwrites the text of the PPD
    // before it.
    static MemFile *file = new MemFile("zlfuzz-ppd");
    file->assign(text);
    return legacy::ppdOpenFile(file->path().c_str());
}

const JobContext &filterContext()
{
    static JobContext *context = new JobContext();
    *context = filterJobContext();
    return *context;
}

void setUpRecord(zel_raster &r, ppd_file_t *ppd, const JobText &text)
{
    // Clears the pointers without freeing them, so a record used before must go through
    // releaseRecord first.
    memset(&r, 0, sizeof r);
    r.context = &filterContext();
    r.programName = text.printer.c_str();
    r.userName = text.user.c_str();
    r.title = text.title.c_str();
    r.copiesArg = text.copies.c_str();
    r.ppd = ppd;
    // Defaults are marked before the job options, so that a choice in text.options replaces the
    // default; makeZelOption comes last, when both are in place.
    legacy::ppdMarkDefaults(ppd);
    r.numOptions = cupsParseOptions(text.options.c_str(), 0, &r.options);
    legacy::cupsMarkOptions(ppd, r.numOptions, r.options);
    makeZelOption(&r);
}

void releaseRecord(zel_raster &r) { releaseRecordMemory(&r); }

// ---------------------------------------------------------------------------

namespace {

constexpr std::string_view kUel = "\x1b%-12345X";

// Takes at most 300 bytes, each giving one character or four (a line feed becomes \x0a), so the
// result has at most 1,200 characters and fits the text buffer of fail.
std::string printable(std::string_view s)
{
    std::string out;
    for (unsigned char c : s.substr(0, 300)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Expects the line without its line feed. The limit of 1,022 leaves room for the line feed and a
// terminating zero in 1,024 bytes.
void checkPjlLine(std::string_view line, const char *what)
{
    ZL_FUZZ_CHECK(line == "@PJL" || line.substr(0, 5) == "@PJL ", "%s: PJL line without @PJL: %s",
                  what, printable(line).c_str());
    // Each line is formatted into a 1,024-byte buffer, line feed included.
    ZL_FUZZ_CHECK(line.size() <= 1022, "%s: PJL line of %zu bytes: %s", what, line.size(),
                  printable(line).c_str());
    bool inQuote = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        ZL_FUZZ_CHECK(c >= 0x20 && c != 0x7F, "%s: control byte 0x%02x in PJL line: %s", what, c,
                      printable(line).c_str());
        if (c != '"')
            continue;
        // In X="a"b" the first quote follows "=" and opens; the second is followed by b, neither a
        // space nor the line end, so the check fails there.
        if (!inQuote) {
            ZL_FUZZ_CHECK(i > 0 && line[i - 1] == '=', "%s: stray quote in PJL line: %s", what,
                          printable(line).c_str());
            inQuote = true;
        } else {
            ZL_FUZZ_CHECK(i + 1 == line.size() || line[i + 1] == ' ',
                          "%s: quote inside a quoted PJL value: %s", what,
                          printable(line).c_str());
            inQuote = false;
        }
    }
    ZL_FUZZ_CHECK(!inQuote, "%s: unclosed quote in PJL line: %s", what, printable(line).c_str());
}

// Length of the data block announced by a line ending in "DATA=H" and eight
// hexadecimal digits; -1 when the line announces none.
long dataBlockLength(std::string_view line)
{
    const std::string_view tag = "DATA=H";
    // Guarantees 14 characters, so the subtraction below can't wrap around.
    if (line.size() < tag.size() + 8)
        return -1;
    std::string_view tail = line.substr(line.size() - 8 - tag.size());
    if (tail.substr(0, tag.size()) != tag)
        return -1;
    long n = 0;
    for (char c : tail.substr(tag.size())) {
        // Only capital hexadecimal digits count: 0000001F gives 31, while 0000001f gives -1 and
        // the line is taken as announcing no block.
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0)
            return -1;
        n = n * 16 + v;
    }
    return n;
}

}  // namespace

void checkPjlStream(std::string_view s, const char *what)
{
    size_t pos = 0;
    bool pjl = false;
    // Every variable is set once per job: a second line setting it was put
    // there by a text from outside.
    std::set<std::string, std::less<>> variables;
    while (pos < s.size()) {
        // Looked for only at a line start while in PJL. An exit in the middle of a line stays part
        // of that line, and its escape byte fails the control byte check.
        if (s.substr(pos, kUel.size()) == kUel) {
            pos += kUel.size();
            pjl = true;
            continue;
        }
        // The scan starts in this state, so bytes before the first universal exit are passed over
        // unchecked.
        if (!pjl) {
            // PCL: anything up to the next universal exit.
            size_t next = s.find(kUel, pos);
            if (next == std::string_view::npos)
                return;
            pos = next;
            continue;
        }
        size_t end = s.find('\n', pos);
        ZL_FUZZ_CHECK(end != std::string_view::npos, "%s: unterminated PJL line: %s", what,
                      printable(s.substr(pos)).c_str());
        std::string_view line = s.substr(pos, end - pos);
        checkPjlLine(line, what);
        if (line.substr(0, 9) == "@PJL SET ") {
            const size_t eq = line.find('=');
            // For "@PJL SET A = 1" the "=" is at 11, which gives "A " and, after trimming, "A".
            // Without "=" the rest of the line is the name.
            std::string_view name =
                line.substr(9, eq == std::string_view::npos ? eq : eq - 9);
            while (!name.empty() && name.back() == ' ')
                name.remove_suffix(1);
            ZL_FUZZ_CHECK(variables.emplace(name).second, "%s: PJL variable set twice: %s", what,
                          printable(line).c_str());
        }
        pos = end + 1;
        if (line == "@PJL ENTER LANGUAGE=PCL") {
            pjl = false;
            continue;
        }
        long data = dataBlockLength(line);
        if (data >= 0) {
            // pos is already past the line feed, where the block begins; testing before the jump
            // reports a block cut short.
            ZL_FUZZ_CHECK(pos + static_cast<size_t>(data) <= s.size(),
                          "%s: data block runs past the stream", what);
            pos += static_cast<size_t>(data);
            pjl = false;  // a universal exit follows the block
        }
    }
}

void checkMessageLines(std::string_view text, const char *what)
{
    ZL_FUZZ_CHECK(text.empty() || text.back() == '\n', "%s: standard error ends mid-line: %s",
                  what, printable(text).c_str());
    size_t start = 0;
    while (start < text.size()) {
        // Always finds a line feed, because the text was checked to end with one. An empty line
        // has no known prefix and is refused below.
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        for (unsigned char c : line)
            ZL_FUZZ_CHECK(c >= 0x20 && c != 0x7F, "%s: control byte 0x%02x in message: %s",
                          what, c, printable(line).c_str());
        ZL_FUZZ_CHECK(line.substr(0, 7) == "DEBUG: " || line.substr(0, 7) == "ERROR: " ||
                          line.substr(0, 6) == "INFO: " || line.substr(0, 6) == "PAGE: " ||
                          line.substr(0, 5) == "PPD: ",
                      "%s: message line of no known kind: %s", what, printable(line).c_str());
        start = end + 1;
    }
}

// Returns exactly n parts, padded with empty strings. The bytes a 0 b 0 c give "a" and "b\0c" for
// n = 2, and "a", "b", "c" and "" for n = 4.
std::vector<std::string> splitFields(const uint8_t *data, size_t size, size_t n)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < n) {
        size_t end = start;
        while (end < size && data[end] != 0)
            ++end;
        parts.emplace_back(reinterpret_cast<const char *>(data) + start, end - start);
        if (end >= size) {
            // The data ended inside this field, so the part added after the loop must be empty
            // instead of repeating it.
            start = size;
            break;
        }
        start = end + 1;
    }
    parts.emplace_back(reinterpret_cast<const char *>(data) + start, size - start);
    parts.resize(n);
    return parts;
}

}  // namespace zlfuzz
