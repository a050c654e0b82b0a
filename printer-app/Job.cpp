// The application's print job: PAPPL's raster callbacks feeding the
// filter's job core.

#include "Job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Common.h"
#include "CupsLegacy.h"
#include "Device.h"
#include "Dither.h"
#include "Drivers.h"
#include "JobCore.h"
#include "Main.h"
#include "PagePipeline.h"
#include "PrinterReady.h"
#include "Secrets.h"
#include "Settings.h"
#include "pjl.h"

namespace zlapp {

namespace {

// Turns pages rasterised by PAPPL into the print stream of the filter's job core, and sends raw
// printer files straight to the device. startCore() hangs a JobCore on the job; the first
// startPage() maps the options, opens the PPD and creates the ZLJob; writeLine() gathers cropped
// rows in blocks that commit() hands to the current page; finish() closes the stream and ends the
// device's job. The first failure is kept in failure_ and makes later page calls return false. The
// crop, row counts and block belong to one page at a time, so pages must come one after the other.
constexpr const char *kUel = "\x1b%-12345X";

// After a read error the text may be just part of the file, so the caller has to test *ok before
// using it.
std::string readFile(const std::string &path, bool *ok)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    *ok = f != nullptr;
    if (!f)
        return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    *ok = !ferror(f);
    fclose(f);
    return text;
}

const char *colourModeKeyword(pappl_color_mode_t mode)
{
    switch (mode) {
    case PAPPL_COLOR_MODE_COLOR:
        return "color";
    case PAPPL_COLOR_MODE_AUTO:
        return "auto";
    default:
        // monochrome, auto-monochrome, process-monochrome, bi-level
        return "monochrome";
    }
}

const char *sidesKeyword(pappl_sides_t sides)
{
    switch (sides) {
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE:
        return "two-sided-long-edge";
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE:
        return "two-sided-short-edge";
    default:
        return "one-sided";
    }
}

const char *contentKeyword(pappl_content_t content)
{
    switch (content) {
    case PAPPL_CONTENT_PHOTO:
        return "photo";
    case PAPPL_CONTENT_GRAPHIC:
        return "graphic";
    case PAPPL_CONTENT_TEXT:
        return "text";
    case PAPPL_CONTENT_TEXT_AND_GRAPHIC:
        return "text-and-graphic";
    default:
        return "auto";
    }
}

}  // namespace

// The writer behind out_, with the core itself as context. Bytes are added to given_ once PAPPL
// has accepted them, because flushDevice() compares that sum with what was really written.
bool JobCore::writeToDevice(void *context, const char *data, size_t len)
{
    auto *core = static_cast<JobCore *>(context);
    if (papplDeviceWrite(core->device_, data, len) < 0)
        return false;
    core->given_ += len;
    return true;
}

// PAPPL keeps the last bytes in a buffer of its own and reports a failing
// write of it only in its counts: everything given must have been written.
bool JobCore::flushDevice()
{
    // The flush comes before the counts are read: bytes still in PAPPL's buffer are not in
    // write_bytes yet, and a good job would look short.
    papplDeviceFlush(device_);
    pappl_devmetrics_t metrics;
    memset(&metrics, 0, sizeof metrics);
    papplDeviceGetMetrics(device_, &metrics);
    // With 70000 bytes given and 65536 counted as written, the last 4464 are missing and the
    // result is false.
    return metrics.write_bytes >= given_;
}

namespace {

}  // namespace

// ---------------------------------------------------------------------------
// JobCore

JobCore::JobCore(pappl_job_t *job, pappl_device_t *device) : job_(job), device_(device)
{
    // Zeroed first because release() tests the record's pointers, also for a core that did not get
    // as far as prepare().
    memset(&record_, 0, sizeof record_);
    // The filter's settings of the environment, with the application's own
    // log, cancel and store: PAPPL's job log, and no remembered passwords
    // (the application keeps none).
    context_ = settingsFromEnvironment();
    context_.rememberCredentials = false;
    // The callbacks capture this and the record points at context_, so a core must stay at one
    // address for its whole life. startCore() creates it on the heap and keeps the pointer in the
    // job.
    context_.log = [this](LogLevel level, const std::string &text) {
        pappl_loglevel_t pappl = PAPPL_LOGLEVEL_ERROR;
        switch (level) {
        case LogLevel::Debug:
            pappl = PAPPL_LOGLEVEL_DEBUG;
            break;
        case LogLevel::Info:
            pappl = PAPPL_LOGLEVEL_INFO;
            break;
        case LogLevel::Warning:
            pappl = PAPPL_LOGLEVEL_WARN;
            break;
        case LogLevel::Error: {
            std::lock_guard<std::mutex> hold(errorLock_);
            lastError_ = text;
            break;
        }
        }
        papplLogJob(job_, pappl, "%s", text.c_str());
    };
    context_.canceled = [this] { return papplJobIsCanceled(job_); };
    record_.context = &context_;
    out_.setWriter(writeToDevice, this);
    deviceBeginJob(device_, job_);
}

// Serves the paths on which finish() returned without endDevice(), such as a job with no pages,
// and a core dropped before finish(): the device's job is ended here as incomplete. If it has
// ended already, endDevice() does nothing.
JobCore::~JobCore()
{
    endDevice(false);
    release();
}

// The job's end at the printer (Device.h): once per job.
DeviceEnd JobCore::endDevice(bool complete)
{
    // A second call does not reach the device. Its Failed is no new error, and the destructor
    // ignores it.
    if (deviceEnded_)
        return DeviceEnd::Failed;
    deviceEnded_ = true;
    return deviceEndJob(device_, complete);
}

// Runs from finish() and again from the destructor, hence the pointers set to null. page_ comes
// from the flow, and the flow was built on the record, so both go before the PPD and the options.
void JobCore::release()
{
    page_ = nullptr;
    flow_.reset();
    if (record_.ppd) {
        legacy::ppdClose(record_.ppd);
        record_.ppd = nullptr;
    }
    if (record_.options) {
        // The password may be among the options: wiped before it is freed.
        for (int i = 0; i < record_.numOptions; ++i)
            if (strcmp(record_.options[i].name, "ZLUAPassword") == 0 && record_.options[i].value)
                memset(record_.options[i].value, 0, strlen(record_.options[i].value));
    }
    releaseRecordMemory(&record_);
    releaseLibraries(&record_);
    // clear() alone would set the length to 0 and leave the characters in the string's memory.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
}

std::string JobCore::lastError() const
{
    std::lock_guard<std::mutex> hold(errorLock_);
    return lastError_;
}

void JobCore::fail(const std::string &text, pappl_jreason_t reason)
{
    if (!failure_.empty())
        return;
    failure_ = text;
    // A text taken from lastError() has been through the log callback already and would otherwise
    // be logged twice.
    if (text != lastError())
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
    papplJobSetMessage(job_, "%s", text.c_str());
    papplJobSetReasons(job_, reason, PAPPL_JREASON_NONE);
}

// Collects the job's settings as IPP names and values for mapToOptions(): standard attributes from
// PAPPL's options, ZL settings from the job with the printer's defaults behind them, and the
// password through takeJobSecret().
Values JobCore::ippValues(const pappl_pr_options_t &o, const cups_page_header_t &h)
{
    Values v;
    // pwgMediaForPWG() also understands names that carry their own dimensions, so custom_ names
    // have to be ruled out by their prefix. They go on as custom, and prepare() fills in the size.
    if (o.media.size_name[0] && pwgMediaForPWG(o.media.size_name) &&
        strncmp(o.media.size_name, "custom_", 7) != 0)
        v.emplace_back("media", o.media.size_name);
    else
        v.emplace_back("media", "custom");
    if (o.media.source[0])
        v.emplace_back("media-source", o.media.source);
    if (o.media.type[0])
        v.emplace_back("media-type", o.media.type);
    v.emplace_back("sides", sidesKeyword(o.sides));
    char resolution[64];
    snprintf(resolution, sizeof resolution, "%ux%udpi", h.HWResolution[0], h.HWResolution[1]);
    v.emplace_back("printer-resolution", resolution);
    v.emplace_back("print-color-mode", colourModeKeyword(o.print_color_mode));
    v.emplace_back("print-content-optimize", contentKeyword(o.print_content_optimize));
    v.emplace_back("print-darkness", std::to_string(o.print_darkness));
    const char *handling = "separate-documents-collated-copies";
    if (ipp_attribute_t *attr = papplJobGetAttribute(job_, "multiple-document-handling"))
        if (const char *text = ippGetString(attr, 0, nullptr))
            handling = text;
    v.emplace_back("multiple-document-handling", handling);
    // The ZL settings: the job's value, else the printer's default. Text
    // settings (job accounting, the authentication account) are taken as
    // they are: PAPPL's option values quote their characters.
    pappl_printer_t *printer = papplJobGetPrinter(job_);
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    ipp_t *defaults = papplPrinterGetDriverAttributes(printer);
    Values vendor;
    for (int i = 0; i < o.num_vendor; ++i)
        if (!isTextSetting(o.vendor[i].name))
            vendor.emplace_back(o.vendor[i].name, o.vendor[i].value ? o.vendor[i].value : "");
    for (int i = 0; i < data.num_vendor; ++i) {
        const char *name = data.vendor[i];
        const std::string key = std::string(name) + "-default";
        ipp_attribute_t *byDefault = ippFindAttribute(defaults, key.c_str(), IPP_TAG_ZERO);
        if (strcmp(name, kPasswordAttribute) == 0)
            continue;
        if (isTextSetting(name)) {
            ipp_attribute_t *attr = papplJobGetAttribute(job_, name);
            const char *text = attr ? ippGetString(attr, 0, nullptr) : nullptr;
            // The job's text wins even when it is empty, since an empty string is not null. It is
            // then dropped further down, so the default is not used either.
            if (!text && byDefault)
                text = ippGetString(byDefault, 0, nullptr);
            if (text)
                vendor.emplace_back(name, text);
            continue;
        }
        bool given = false;
        for (const auto &entry : vendor)
            given = given || entry.first == name;
        if (given || !byDefault)
            continue;
        char text[1024];
        ippAttributeString(byDefault, text, sizeof text);
        vendor.emplace_back(name, text);
    }
    ippDelete(defaults);
    // Empty values are left out, so a setting the job cleared reaches mapToOptions() as not given.
    for (const auto &entry : vendor)
        if (!entry.second.empty())
            v.push_back(entry);
    // The attribute shows that the job came with a password; the characters come from
    // takeJobSecret(). If it has none, the job goes on without a password and the log says so.
    if (papplJobGetAttribute(job_, kPasswordAttribute)) {
        if (takeJobSecret(job_, password_))
            v.emplace_back(kPasswordAttribute, password_);
        else
            papplLogJob(job_, PAPPL_LOGLEVEL_WARN,
                        "The job's authentication password is no longer known.");
    }
    return v;
}

// The additions are put behind the PPD's text before libcups parses it, so options the file lacks
// can be marked like its own.
bool JobCore::openPpd(const std::vector<std::string> &additions)
{
    const DriverInfo *driver = static_cast<const DriverInfo *>(
        papplPrinterGetDriverData(papplJobGetPrinter(job_), &driverData_)->extension);
    if (!driver) {
        fail("The printer has no driver", PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    ppdPath_ = ppdPath(*driver);
    bool ok = false;
    std::string text = readFile(ppdPath_, &ok);
    ppd_file_t *ppd = nullptr;
    if (ok) {
        // A last line without a newline would otherwise run into the first added line.
        text += "\n";
        for (const std::string &line : additions)
            text += line;
        // libcups reads a PPD from a descriptor: an unnamed file in memory.
        // ppdOpenFd closes the descriptor it is given (through the
        // cups_file_t it reads with), so it gets a copy and this one is
        // closed here, once: a second close of a number that another
        // thread has opened since would close that thread's file (a job's
        // document being received, say).
        int fd = memfd_create("zl-ppd", MFD_CLOEXEC);
        if (fd >= 0) {
            // Writing leaves the offset at the end, and a duplicated descriptor shares the offset.
            // Without going back to 0, libcups would find nothing to read.
            if (writeAll(fd, text.data(), text.size()) && lseek(fd, 0, SEEK_SET) == 0) {
                const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
                if (copy >= 0)
                    ppd = legacy::ppdOpenFd(copy);
            }
            close(fd);
        }
    }
    if (!ppd) {
        fail("Unable to load PPD file \"" + cleanMessageText(ppdPath_.c_str()) + "\"!",
             PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    // Stored before the checks below, so that release() closes the PPD when one of them fails.
    record_.ppd = ppd;
    record_.ppdPath = ppdPath_.c_str();
    legacy::ppdMarkDefaults(ppd);
    if (!ppd->modelname) {
        fail("No ModelName attribute in PPD file \"" + ppdPath_ + "\"!", PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    if (!ppd->nickname) {
        fail("No NickName attribute in PPD file \"" + ppdPath_ + "\"!", PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    return true;
}

// Runs once, on the first page, because the resolution needed for the options arrives with that
// page's header. The order matters: the options are mapped, the PPD is opened with the added
// entries, the options are marked in it, and then the flow starts on the filled record.
bool JobCore::prepare(const pappl_pr_options_t &o, const cups_page_header_t &firstPage)
{
    prepared_ = true;
    pappl_printer_t *printer = papplJobGetPrinter(job_);
    char name[256] = "";
    printerName_ = papplPrinterGetName(printer) ? papplPrinterGetName(printer) : "";
    (void)name;
    user_ = papplJobGetUsername(job_) ? papplJobGetUsername(job_) : "";
    title_ = papplJobGetName(job_) ? papplJobGetName(job_) : "";
    // The job's copies: PAPPL takes them from the same attribute, but its
    // image printing is given one copy (ImageFilter.cpp), the job core
    // making them.
    int copies = o.copies;
    if (ipp_attribute_t *attr = papplJobGetAttribute(job_, "copies"))
        copies = ippGetInteger(attr, 0);
    // ippGetInteger() gives 0 for an attribute that holds no number, and 0 or less becomes one
    // copy.
    copies_ = std::to_string(copies < 1 ? 1 : copies);

    Values options = mapToOptions(ippValues(o, firstPage));
    std::vector<std::string> additions;
    // A name with a leading * is an entry for the PPD instead of an option. *Foo with the value
    // Bar becomes an OpenUI block for Foo, with Bar as its default and sole choice.
    for (auto &entry : options) {
        if (entry.first[0] != '*')
            continue;
        const std::string keyword = entry.first.substr(1);
        if (keyword == "APDialogExtension") {
            additions.push_back("*APDialogExtension: \"" + entry.second + "\"\n");
        } else {
            additions.push_back("*OpenUI *" + keyword + ": PickOne\n*Default" + keyword + ": " +
                                entry.second + "\n*" + keyword + " " + entry.second +
                                ": \"\"\n*CloseUI: *" + keyword + "\n");
        }
    }
    if (!openPpd(additions))
        return false;

    // The record borrows these strings, so the members must not change or go away before
    // release().
    record_.programName = printerName_.c_str();
    record_.userName = user_.c_str();
    record_.title = title_.c_str();
    record_.copiesArg = copies_.c_str();
    for (auto &entry : options) {
        if (entry.first[0] == '*')
            continue;
        if (entry.first == "media" && entry.second == "Custom")
            entry.second = customSizeChoice(o.media.size_width, o.media.size_length);
        // cupsAddOption() copies name and value, so the entry's password can be overwritten below.
        // The copy in the record is left for release().
        record_.numOptions = cupsAddOption(entry.first.c_str(), entry.second.c_str(),
                                           record_.numOptions, &record_.options);
        if (entry.first == "ZLUAPassword")
            std::fill(entry.second.begin(), entry.second.end(), '\0');
        else
            papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "Filter option %s=%s", entry.first.c_str(),
                        entry.second.c_str());
    }
    // openPpd() has marked the defaults, and the job's choices now replace them.
    legacy::cupsMarkOptions(record_.ppd, record_.numOptions, record_.options);
    makeZelOption(&record_);

    flow_ = std::make_unique<ZLJob>(record_, out_, context_);
    if (flow_->openOutput() != 0) {
        fail(lastError(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    if (record_.ditherLibraryPath && loadLibraries(&record_) != 0) {
        fail("Unable to load the dither library \"" + cleanMessageText(record_.ditherLibraryPath) +
                 "\"",
             PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    record_.pagesSent = 0;
    return true;
}

// The imageable area of the PPD page size that the page's sheet is (the
// size of the same dimensions, within a point; else the PPD's margins for
// custom sizes), in the page's pixels, within the page. CUPS gives the
// filter a raster of this area (Ghostscript starts with the PPD's margins),
// and both print it at the same place on the sheet.
JobCore::Crop JobCore::imageableArea(const cups_page_header_t &h) const
{
    const ppd_file_t *ppd = record_.ppd;
    // The sheet in points; a header without one is the sheet its pixels make.
    double sheetWidth = h.PageSize[0], sheetLength = h.PageSize[1];
    // Without a sheet in the header, 5100 by 6600 pixels at 600 dpi give 612 by 792 points. A
    // resolution of 0 is left out, as it would divide by zero.
    if ((sheetWidth <= 0 || sheetLength <= 0) && h.HWResolution[0] > 0 && h.HWResolution[1] > 0) {
        sheetWidth = h.cupsWidth * 72.0 / h.HWResolution[0];
        sheetLength = h.cupsHeight * 72.0 / h.HWResolution[1];
    }
    // custom_margins holds left, bottom, right and top in points, with PPD coordinates rising from
    // the bottom edge. These values stand when no size below matches.
    double left = ppd->custom_margins[0], bottom = ppd->custom_margins[1];
    double right = sheetWidth - ppd->custom_margins[2];
    double top = sheetLength - ppd->custom_margins[3];
    for (int i = 0; i < ppd->num_sizes; ++i) {
        const ppd_size_t &size = ppd->sizes[i];
        if (strcmp(size.name, "Custom") == 0 || std::fabs(size.width - sheetWidth) > 1.0 ||
            std::fabs(size.length - sheetLength) > 1.0)
            continue;
        left = size.left;
        bottom = size.bottom;
        right = size.right;
        top = size.top;
        break;
    }
    // Distances of 0 or less become 0, and others are rounded to the nearest pixel: 12 points at
    // 600 dpi are 100.
    auto pixels = [](double points, unsigned dpi) {
        return points <= 0 ? 0L : std::lround(points * dpi / 72.0);
    };
    auto within = [](long value, uint32_t limit) {
        return static_cast<uint32_t>(std::clamp(value, 0L, static_cast<long>(limit)));
    };
    Crop c;
    // Width and height are limited to what is left beyond the offset, so the crop stays inside the
    // raster. Letter at 600 dpi (5100 by 6600 pixels) with margins of 12 points gives left 100,
    // top 100, width 4900 and height 6400.
    c.left = within(pixels(left, h.HWResolution[0]), h.cupsWidth);
    // Raster rows count from the top and PPD points from the bottom, hence the subtraction: 792 -
    // 780 = 12 points, or 100 rows.
    c.top = within(pixels(sheetLength - top, h.HWResolution[1]), h.cupsHeight);
    c.width = within(pixels(right - left, h.HWResolution[0]), h.cupsWidth - c.left);
    c.height = within(pixels(top - bottom, h.HWResolution[1]), h.cupsHeight - c.top);
    return c;
}

// Prepares the job on its first page, works out the crop and opens the page in the flow. On a
// failure the reason is recorded before finish(false), because finish() releases the page and flow
// the reason may come from.
bool JobCore::startPage(const pappl_pr_options_t &o, const cups_page_header2_t &header,
                        unsigned pageNumber)
{
    if (!failure_.empty())
        return false;
    cups_page_header_t h;
    // cups_page_header2_t begins with the same fields as cups_page_header_t, so copying the
    // smaller size is enough.
    memcpy(&h, &header, sizeof h);
    grey_ = h.cupsBitsPerPixel == 8;
    if (grey_) {
        // Grey pages reach the core as RGB, every pixel's byte three times.
        h.cupsBitsPerPixel = 24;
        h.cupsColorSpace = CUPS_CSPACE_SRGB;
        h.cupsBytesPerLine = h.cupsWidth * 3;
    } else if (h.cupsBitsPerPixel != 24) {
        fail("Page " + std::to_string(pageNumber) + ": unsupported raster format (" +
                 std::to_string(h.cupsBitsPerPixel) + " bits per pixel, 24 needed)",
             PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        finish(false);
        return false;
    }
    if (!prepared_ && !prepare(o, h)) {
        finish(false);
        return false;
    }
    record_.page.pageNumber = static_cast<long>(pageNumber);
    // Read as signed numbers, 0 and sizes above 2147483647 are both refused.
    if (static_cast<int>(h.cupsWidth) <= 0 || static_cast<int>(h.cupsHeight) <= 0) {
        fail("Page " + std::to_string(pageNumber) + ": invalid raster size " +
                 std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight),
             PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        finish(false);
        return false;
    }
    // The size before cropping is kept: writeLine() counts rows against it, and endPage() checks
    // that they came.
    sourceWidth_ = h.cupsWidth;
    sourceHeight_ = h.cupsHeight;
    sourceRows_ = 0;
    crop_ = imageableArea(h);
    if (crop_.width == 0 || crop_.height == 0) {
        fail("Page " + std::to_string(pageNumber) + ": the raster (" + std::to_string(h.cupsWidth) +
                 " x " + std::to_string(h.cupsHeight) + ") holds nothing of the printable area",
             PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        finish(false);
        return false;
    }
    papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG,
                "Page %u: the printable area of the %ux%u raster is %ux%u at %u,%u", pageNumber,
                h.cupsWidth, h.cupsHeight, crop_.width, crop_.height, crop_.left, crop_.top);
    // The flow sees a page of the crop's size, while PAPPL goes on delivering lines of the
    // original width.
    h.cupsWidth = crop_.width;
    h.cupsHeight = crop_.height;
    h.cupsBytesPerLine = crop_.width * 3;
    record_.page.header = h;
    // Drops the last page's block. Equal counts make writeLine() ask for new space at its first
    // row.
    space_ = nullptr;
    room_ = used_ = 0;
    const int begun = flow_->startPage(pageNumber);
    page_ = flow_->page();
    if (begun != 0) {
        pageFailure();
        finish(false);
        return false;
    }
    return true;
}

void JobCore::pageFailure()
{
    const std::string &why = page_ ? page_->failure() : std::string();
    const long n = record_.page.pageNumber;
    if (out_.failed())
        deviceFailure();
    else if (why.empty())
        fail("Page " + std::to_string(n) + " was not sent completely",
             PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    else
        fail("Page " + std::to_string(n) + ": " + why, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
}

// The printer did not take the job: no page of it is known to be printed.
void JobCore::deviceFailure()
{
    // A write can also fail because the job was canceled; that leaves no error message and does
    // not mark the printer offline.
    if (papplJobIsCanceled(job_)) {
        canceled_ = true;
        return;
    }
    const std::string why = deviceProblem(device_);
    fail("Unable to write print data: " + (why.empty() ? "the printer stopped accepting data" : why),
         PAPPL_JREASON_ABORTED_BY_SYSTEM);
    // PAPPL adds the number it is given to the count, so -3 after 3 completed impressions brings
    // it back to 0.
    papplJobSetImpressionsCompleted(job_, -papplJobGetImpressionsCompleted(job_));
    papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
}

bool JobCore::commit()
{
    if (used_ == 0)
        return true;
    const uint32_t n = used_;
    // The block counts as spent before the call, so nothing writes into it or commits its rows
    // again if commitRows() fails.
    space_ = nullptr;
    room_ = used_ = 0;
    if (page_->commitRows(n) != 0) {
        page_->closePage();
        pageFailure();
        finish(false);
        return false;
    }
    return true;
}

// Copies the cropped part of a line into space lent by the page and commits a block when it is
// full. A row that is left out still returns true, because false would tell PAPPL that the page
// failed.
bool JobCore::writeLine(const unsigned char *line)
{
    if (!page_ || !failure_.empty())
        return false;
    // Only the rows and columns of the printable area go on.
    const uint32_t y = sourceRows_;
    // Counting stops at the page's height. A surplus line then has y equal to sourceHeight_, which
    // lies past the crop, and is dropped below.
    if (y < sourceHeight_)
        ++sourceRows_;
    if (y < crop_.top || y >= crop_.top + crop_.height)
        return true;
    // The line is still as PAPPL delivers it, one byte per pixel for grey, although the page's
    // header already says RGB.
    line += static_cast<size_t>(crop_.left) * (grey_ ? 1 : 3);
    const cups_page_header_t &h = record_.page.header;
    // Equal counts mean a full block, or 0 and 0 at the start of a page, when commit() has nothing
    // to hand over.
    if (used_ == room_) {
        if (!commit())
            return false;
        // Cancellation is looked at between blocks, and then when the rows received are a multiple
        // of 256 (0, 256, 512).
        if ((page_->rowsReceived() & 255) == 0 && papplJobIsCanceled(job_)) {
            cancel();
            return false;
        }
        uint32_t n = page_->rowsExpected() - page_->rowsReceived();
        if (n == 0)
            return true;  // rows beyond the page's height are dropped
        // n goes in as the rows still wanted and comes back as the rows there is room for.
        space_ = page_->rowSpace(&n);
        if (!space_ || n == 0) {
            page_->closePage();
            pageFailure();
            finish(false);
            return false;
        }
        room_ = n;
    }
    unsigned char *row = space_ + static_cast<size_t>(used_) * h.cupsBytesPerLine;
    if (grey_) {
        for (uint32_t x = 0; x < h.cupsWidth; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = line[x];
    } else {
        memcpy(row, line, h.cupsBytesPerLine);
    }
    ++used_;
    return true;
}

// Commits the last, partly filled block, then requires the full source height, counting rows
// outside the crop too.
bool JobCore::endPage()
{
    if (!page_ || !failure_.empty())
        return false;
    if (!commit())
        return false;
    if (sourceRows_ < sourceHeight_) {
        // In the terms of the page as it came (its rows as 8-bit RGB).
        const unsigned long long bytesPerLine = 3ull * sourceWidth_;
        // A page of 5100 by 6600 pixels that stops after 6000 rows reports 91800000 of 100980000
        // bytes.
        const unsigned long long want = sourceHeight_ * bytesPerLine;
        const unsigned long long got = sourceRows_ * bytesPerLine;
        page_->closePage();
        fail("Page " + std::to_string(record_.page.pageNumber) + ": raster data ends early (" +
                 std::to_string(got) + " of " + std::to_string(want) + " bytes)",
             PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        finish(false);
        return false;
    }
    if (page_->endPage() != 0) {
        pageFailure();
        finish(false);
        return false;
    }
    flow_->endPage();
    page_ = nullptr;
    ++record_.pagesSent;
    return true;
}

void JobCore::cancel()
{
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Job canceled");
    if (page_)
        page_->closePage();
    // Set before finish(), which then tells endDevice() that the stream is incomplete, so it is
    // dropped.
    canceled_ = true;
    finish(false);
}

// The trailers and the flush; after a failure only when bytes went out, so
// the printer is never left inside a raster block or a PJL job.
bool JobCore::finish(bool success)
{
    // A failed page call has finished the job before PAPPL's end callback arrives; the answer then
    // comes from the recorded state.
    if (finished_)
        return success && failure_.empty() && !canceled_;
    finished_ = true;
    pappl_printer_t *printer = papplJobGetPrinter(job_);
    if (!flow_) {
        endDevice(false);
        release();
        return false;
    }
    if (!success || !failure_.empty() || canceled_) {
        flow_->closeAfterFailure();
        if (out_.handed() > 0 && !out_.failed())
            flushDevice();
        // A stream ended cleanly goes to the printer as a whole; a canceled
        // or broken one is dropped.
        endDevice(!canceled_ && out_.handed() > 0 && !out_.failed());
        release();
        return false;
    }
    page_ = nullptr;
    // The cases that return without endDevice() leave it to the destructor, which endCore()
    // reaches through dropCore() and which ends the device's job as incomplete.
    switch (flow_->finish()) {
    case ZLJob::End::Done:
        break;
    case ZLJob::End::NoPages:
        fail("No pages found!", PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
        release();
        return false;
    case ZLJob::End::TrailerFailed:
        fail("The job trailer could not be written", PAPPL_JREASON_ABORTED_BY_SYSTEM);
        release();
        return false;
    case ZLJob::End::SpoolFailed:
        fail(lastError(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
        release();
        return false;
    case ZLJob::End::Canceled:
        flushDevice();
        canceled_ = true;
        release();
        return false;
    case ZLJob::End::OutputFailed:
        deviceFailure();
        release();
        return false;
    }
    // Done means that the flow has handed its bytes over; whether PAPPL wrote the last of them
    // shows here.
    if (!flushDevice()) {
        deviceFailure();
        endDevice(false);
        release();
        return false;
    }
    switch (endDevice(true)) {
    case DeviceEnd::Taken:
        break;
    case DeviceEnd::Canceled:
        canceled_ = true;
        release();
        return false;
    case DeviceEnd::Failed:
        deviceFailure();
        release();
        return false;
    }
    // Takes back the offline state that deviceFailure() may have set for an earlier job.
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    release();
    return true;
}

// ---------------------------------------------------------------------------
// PAPPL's callbacks

JobCore *coreOf(pappl_job_t *job) { return static_cast<JobCore *>(papplJobGetData(job)); }

namespace {

// A core left from an earlier start is dropped without its end.
void dropCore(pappl_job_t *job)
{
    delete coreOf(job);
    papplJobSetData(job, nullptr);
}

}  // namespace

// The old core goes first, as its destructor ends its job on the device and the new constructor
// begins one. The job's data pointer holds the core until endCore() or the next start.
JobCore *startCore(pappl_job_t *job, pappl_device_t *device)
{
    dropCore(job);
    auto *core = new JobCore(job, device);
    papplJobSetData(job, core);
    return core;
}

// Calls finish() even when success is false, so that a begun stream gets its end, and then deletes
// the core. The result is false without a core or when an earlier page failed.
bool endCore(pappl_job_t *job, bool success)
{
    JobCore *core = coreOf(job);
    const bool ok = core && core->finish(success) && success;
    dropCore(job);
    return ok;
}

bool rasterStartJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device)
{
    if (!device) {
        // The page callbacks find their core through the job, so one from an earlier start must
        // not stay there.
        dropCore(job);
        papplJobSetMessage(job, "Unable to open the printer's device");
        return false;
    }
    startCore(job, device);
    return true;
}

bool rasterStartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned page)
{
    JobCore *core = coreOf(job);
    return core && core->startPage(*options, options->header, page);
}

bool rasterWriteLine(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned,
                     const unsigned char *line)
{
    JobCore *core = coreOf(job);
    return core && core->writeLine(line);
}

bool rasterEndPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned)
{
    JobCore *core = coreOf(job);
    return core && core->endPage();
}

bool rasterEndJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *)
{
    return endCore(job, true);
}

// Sends the document unchanged and without a JobCore, so it begins and ends the device's job and
// reports errors itself.
bool printRawFile(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device)
{
    if (!device)
        return false;
    // Raw-socket and reprinted jobs were never checked at submission.
    if (!printerReadyAllowed(papplJobGetPrinter(job))) {
        papplJobSetMessage(job, "%s", kPrinterReadyRefused);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    int fd = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        papplJobSetMessage(job, "Unable to open the document: %s", strerror(errno));
        return false;
    }
    deviceBeginJob(device, job);
    std::vector<char> buffer(65536);
    bool ok = true;
    ssize_t n;
    // Afterwards n tells how the loop ended: 0 at the end of the file, negative after a read
    // error, positive after a failed write or a cancellation.
    while ((n = read(fd, buffer.data(), buffer.size())) > 0 && !papplJobIsCanceled(job)) {
        if (papplDeviceWrite(device, buffer.data(), static_cast<size_t>(n)) < 0) {
            ok = false;
            break;
        }
    }
    // Saved now, because close() may change errno before the message is made.
    const int readError = n < 0 ? errno : 0;
    close(fd);
    const bool whole = ok && n == 0 && !papplJobIsCanceled(job);
    if (whole)
        papplDeviceFlush(device);  // a network printer's failure shows in its end
    // Reached from each way out of the loop, so a begun job gets its end; whole says whether the
    // document went out in full.
    const DeviceEnd end = deviceEndJob(device, whole);
    if (papplJobIsCanceled(job))
        return false;
    pappl_printer_t *printer = papplJobGetPrinter(job);
    if (!ok || (whole && end == DeviceEnd::Failed)) {
        const std::string why = deviceProblem(device);
        papplJobSetMessage(job, "Unable to write print data: %s",
                           why.empty() ? "the printer stopped accepting data" : why.c_str());
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to write print data: %s",
                    why.empty() ? "the printer stopped accepting data" : why.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
        papplJobSetImpressionsCompleted(job, -papplJobGetImpressionsCompleted(job));
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        return false;
    }
    // Cancellations and failed writes have returned by now, which leaves the read error.
    if (n != 0) {
        papplJobSetMessage(job, "Unable to read the document: %s", strerror(readError));
        return false;
    }
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    return true;
}

// A null or empty message shows the word Identify. If the device cannot be opened, nothing is
// sent, and the callback has no result to say so.
void identifyPrinter(pappl_printer_t *printer, pappl_identify_actions_t, const char *message)
{
    pappl_device_t *device = papplPrinterOpenDevice(printer);
    if (!device)
        return;
    std::string text = cleanPJLText(message && *message ? message : "Identify");
    // The sequence in kUel makes the printer listen for PJL, and the second one ends the PJL
    // again. The text stands between quotes in the command, hence cleanPJLText() above.
    papplDevicePrintf(device, "%s@PJL\n@PJL RDYMSG DISPLAY = \"%s\"\n%s", kUel, text.c_str(), kUel);
    papplDeviceFlush(device);
    papplPrinterCloseDevice(printer);
}

}  // namespace zlapp

