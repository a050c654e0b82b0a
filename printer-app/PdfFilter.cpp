// PDF documents: Ghostscript renders each page to 8-bit RGB at the job's
// resolution and media size, and its rows stream into the job core as they
// arrive (Ghostscript holds the page; the job core holds a few bands). It
// runs confined, with limits (Renderer.cpp).

#include "PdfFilter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "JobCore.h"
#include "Renderer.h"

namespace zlapp {

namespace {

// Rows read from the renderer at a time.
constexpr size_t kRowBlockBytes = 1 << 20;

// Ghostscript renders a page in bands (a 600-dpi page is larger than the
// bitmap it keeps whole); with threads of its own it renders several bands
// at once. Up to four, as the job core's own threads.
unsigned renderingThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

// One whitespace-separated token of a PPM header.
bool readToken(Renderer &gs, std::string &token)
{
    token.clear();
    unsigned char c;
    for (;;) {
        if (!gs.read(&c, 1))
            return !token.empty();
        if (c == '#' && token.empty()) {
            while (gs.read(&c, 1) && c != '\n') {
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
bool readPageHeader(Renderer &gs, unsigned *width, unsigned *height, bool *end)
{
    std::string magic, w, h, maxval;
    *end = false;
    if (!readToken(gs, magic)) {
        *end = true;
        return false;
    }
    if (magic != "P6" || !readToken(gs, w) || !readToken(gs, h) || !readToken(gs, maxval) ||
        maxval != "255")
        return false;
    *width = static_cast<unsigned>(strtoul(w.c_str(), nullptr, 10));
    *height = static_cast<unsigned>(strtoul(h.c_str(), nullptr, 10));
    return *width > 0 && *height > 0;
}

// A PDF file starts with "%PDF-", after at most a byte order mark and white
// space (what some writers put before it); anything else before the header
// (a PostScript program, say) is not taken as PDF.
bool looksLikePdf(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[1024];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n <= 0)
        return false;
    size_t at = 0, len = static_cast<size_t>(n);
    if (len >= 3 && memcmp(head, "\xef\xbb\xbf", 3) == 0)
        at = 3;
    while (at < len && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n' ||
                        head[at] == '\f' || head[at] == '\0'))
        ++at;
    return len - at >= 5 && memcmp(head + at, "%PDF-", 5) == 0;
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
        "-dNumRenderingThreads=" + std::to_string(renderingThreads())};
    if (options->first_page > 1)
        args.push_back("-dFirstPage=" + std::to_string(options->first_page));
    if (options->last_page > 0 && options->last_page < INT_MAX)
        args.push_back("-dLastPage=" + std::to_string(options->last_page));

    // The job core is the job's data, as on the raster path (JobCore.h).
    JobCore &core = *startCore(job, device);
    if (!looksLikePdf(filename)) {
        core.fail("Unable to render the PDF document: the file is not a PDF file",
                  PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        endCore(job, false);
        papplJobDeletePrintOptions(options);
        return false;
    }
    // The renderer: the PDF interpreter only, confined (Renderer.cpp).
    Renderer gs(job);
    if (!gs.start(filename, args)) {
        core.fail(gs.failure(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
        endCore(job, false);
        papplJobDeletePrintOptions(options);
        return false;
    }
    bool ok = true;
    bool badData = false;
    std::vector<unsigned char> rows;
    unsigned pages = 0;
    for (unsigned index = 0; ok; ++index) {
        unsigned width = 0, height = 0;
        bool end = false;
        if (!readPageHeader(gs, &width, &height, &end)) {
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
        // Rows are read by the megabyte, straight from the pipe.
        const size_t rowBytes = header.cupsBytesPerLine;
        const unsigned blockRows = static_cast<unsigned>(std::max<size_t>(1, kRowBlockBytes / rowBytes));
        rows.resize(static_cast<size_t>(std::min(blockRows, height)) * rowBytes);
        for (unsigned y = 0; y < height && ok;) {
            const unsigned n = std::min(blockRows, height - y);
            if (!gs.read(rows.data(), static_cast<size_t>(n) * rowBytes)) {
                badData = true;
                break;
            }
            for (unsigned i = 0; i < n && ok; ++i)
                ok = core.writeLine(rows.data() + static_cast<size_t>(i) * rowBytes);
            y += n;
        }
        if (!ok || badData)
            break;
        ok = core.endPage();
        ++pages;
        if (ok)
            papplJobSetImpressionsCompleted(job, 1);
    }
    const Renderer::Outcome outcome = gs.stop(!ok);
    const bool canceled = outcome == Renderer::Outcome::Canceled || papplJobIsCanceled(job);

    if (ok && !badData && outcome == Renderer::Outcome::Finished && !canceled) {
        if (pages == 0 && gs.reportedErrors())  // no page: Ghostscript could not read the file
            core.fail("Unable to render the PDF document: " + gs.reason(Renderer::Outcome::Failed),
                      PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        ok = endCore(job, true);
    } else {
        if (core.failure().empty() && !canceled) {
            const bool limit = outcome == Renderer::Outcome::TimedOut ||
                               outcome == Renderer::Outcome::OutOfMemory;
            core.fail("Unable to render the PDF document: " + gs.reason(outcome),
                      limit ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR
                            : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        }
        endCore(job, false);
        ok = false;
    }
    papplJobDeletePrintOptions(options);
    return ok;
}

}  // namespace zlapp
