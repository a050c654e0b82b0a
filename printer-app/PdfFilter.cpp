// PDF documents: Ghostscript renders each page to 8-bit RGB at the job's
// resolution and media size, and its rows stream into the job core as they
// arrive (Ghostscript holds the page; the job core holds a few bands).

#include "PdfFilter.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "JobCore.h"

extern char **environ;

namespace zlapp {

namespace {

#ifndef ZL_APP_GHOSTSCRIPT
#define ZL_APP_GHOSTSCRIPT "/usr/bin/gs"
#endif

// Reads exactly len bytes; false at the end of the data or on an error.
bool readFully(int fd, unsigned char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = read(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// One whitespace-separated token of a PPM header.
bool readToken(int fd, std::string &token)
{
    token.clear();
    unsigned char c;
    for (;;) {
        if (!readFully(fd, &c, 1))
            return !token.empty();
        if (c == '#' && token.empty()) {
            while (readFully(fd, &c, 1) && c != '\n') {
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!token.empty())
                return true;
            continue;
        }
        token += static_cast<char>(c);
        if (token.size() > 16)
            return false;
    }
}

// The next page's size: "P6 width height 255" and one whitespace byte.
bool readPageHeader(int fd, unsigned *width, unsigned *height, bool *end)
{
    std::string magic, w, h, maxval;
    *end = false;
    if (!readToken(fd, magic)) {
        *end = true;
        return false;
    }
    if (magic != "P6" || !readToken(fd, w) || !readToken(fd, h) || !readToken(fd, maxval) ||
        maxval != "255")
        return false;
    *width = static_cast<unsigned>(strtoul(w.c_str(), nullptr, 10));
    *height = static_cast<unsigned>(strtoul(h.c_str(), nullptr, 10));
    return *width > 0 && *height > 0;
}

// A PDF file starts with "%PDF-" within its first kilobyte.
bool looksLikePdf(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[1024];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return n > 0 && memmem(head, static_cast<size_t>(n), "%PDF-", 5) != nullptr;
}

// Ghostscript's first "Error:" line, else its first line.
std::string firstErrorLine(int fd)
{
    std::string text;
    if (lseek(fd, 0, SEEK_SET) != 0)
        return text;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    if (n <= 0)
        return text;
    buffer[n] = '\0';
    std::string all(buffer);
    std::string first;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (char &c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        if (line.rfind("Error:", 0) == 0)
            return line;
        if (first.empty() && line.find_first_not_of(" ?") != std::string::npos)
            first = line;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    text = first;
    return text;
}

}  // namespace

bool pdfFilter(pappl_job_t *job, pappl_device_t *device, void *)
{
    if (!device) {
        papplJobSetMessage(job, "Unable to open the printer's device");
        return false;
    }
    const char *filename = papplJobGetFilename(job);
    if (!filename) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job has no document file.");
        return false;
    }
    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, INT_MAX, true);
    if (!options)
        return false;
    const int xdpi = options->printer_resolution[0] > 0 ? options->printer_resolution[0] : 600;
    const int ydpi = options->printer_resolution[1] > 0 ? options->printer_resolution[1] : 600;
    const double widthPoints = options->media.size_width * 72.0 / 2540.0;
    const double heightPoints = options->media.size_length * 72.0 / 2540.0;

    std::vector<std::string> args = {
        "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE", "-sDEVICE=ppmraw",
        "-r" + std::to_string(xdpi) + "x" + std::to_string(ydpi),
        "-dDEVICEWIDTHPOINTS=" + std::to_string(widthPoints),
        "-dDEVICEHEIGHTPOINTS=" + std::to_string(heightPoints), "-dFIXEDMEDIA", "-dPDFFitPage",
        "-sOutputFile=/dev/fd/3"};
    if (options->first_page > 1)
        args.push_back("-dFirstPage=" + std::to_string(options->first_page));
    if (options->last_page > 0 && options->last_page < INT_MAX)
        args.push_back("-dLastPage=" + std::to_string(options->last_page));
    args.push_back("-f");
    args.push_back(filename);

    JobCore core(job, device);
    if (!looksLikePdf(filename)) {
        core.fail("Unable to render the PDF document: the file is not a PDF file",
                  PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        core.finish(false);
        papplJobDeletePrintOptions(options);
        return false;
    }
    int out[2];
    int errFd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (pipe2(out, O_CLOEXEC) != 0 || errFd < 0) {
        core.fail(std::string("Unable to start Ghostscript: ") + strerror(errno),
                  PAPPL_JREASON_ABORTED_BY_SYSTEM);
        if (errFd >= 0)
            close(errFd);
        papplJobDeletePrintOptions(options);
        return false;
    }
    if (out[1] == 3) {
        // Descriptor 3 keeps its close-on-exec flag when duplicated onto itself.
        int moved = fcntl(out[1], F_DUPFD_CLOEXEC, 4);
        close(out[1]);
        out[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Ghostscript's messages (its PostScript standard output included) go
    // to the error file, the pages to descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, errFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, ZL_APP_GHOSTSCRIPT, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        close(errFd);
        core.fail(std::string("Unable to start Ghostscript: ") + strerror(spawned),
                  PAPPL_JREASON_ABORTED_BY_SYSTEM);
        papplJobDeletePrintOptions(options);
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript renders the PDF at %dx%d dpi on %.2f x %.2f points",
                xdpi, ydpi, widthPoints, heightPoints);

    bool ok = true;
    bool badData = false;
    std::vector<unsigned char> row;
    for (unsigned index = 0; ok; ++index) {
        unsigned width = 0, height = 0;
        bool end = false;
        if (!readPageHeader(out[0], &width, &height, &end)) {
            badData = !end;
            break;
        }
        cups_page_header2_t header;
        memset(&header, 0, sizeof header);
        header.HWResolution[0] = static_cast<unsigned>(xdpi);
        header.HWResolution[1] = static_cast<unsigned>(ydpi);
        header.PageSize[0] = static_cast<unsigned>(widthPoints + 0.5);
        header.PageSize[1] = static_cast<unsigned>(heightPoints + 0.5);
        header.NumCopies = static_cast<unsigned>(options->copies);
        header.cupsWidth = width;
        header.cupsHeight = height;
        header.cupsBitsPerColor = 8;
        header.cupsBitsPerPixel = 24;
        header.cupsBytesPerLine = width * 3;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsColorSpace = CUPS_CSPACE_SRGB;
        header.cupsNumColors = 3;
        if (!core.startPage(*options, header, index + 1)) {
            ok = false;
            break;
        }
        row.resize(header.cupsBytesPerLine);
        for (unsigned y = 0; y < height && ok; ++y) {
            if (!readFully(out[0], row.data(), row.size())) {
                badData = true;
                break;
            }
            ok = core.writeLine(row.data());
        }
        if (!ok || badData)
            break;
        ok = core.endPage();
        if (ok)
            papplJobSetImpressionsCompleted(job, 1);
    }
    if (!ok || badData || papplJobIsCanceled(job))
        kill(pid, SIGTERM);  // Ghostscript, started above
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool gsFailed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    std::string gsError = firstErrorLine(errFd);
    close(errFd);

    if (ok && !badData && !gsFailed) {
        ok = core.finish(true);
    } else {
        if (core.failure().empty() && !papplJobIsCanceled(job)) {
            std::string why = gsError.empty() ? "the document could not be rendered" : gsError;
            core.fail("Unable to render the PDF document: " + why,
                      PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        }
        core.finish(false);
        ok = false;
    }
    papplJobDeletePrintOptions(options);
    return ok;
}

}  // namespace zlapp
