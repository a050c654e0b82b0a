// Option resolution over hostile job options and PPDs, and the job header
// that the resolved record produces.
//
// Input: four fields separated by zero bytes: flags (first byte: bit 0 the
// job-account options in plain text, bit 1 a second page header), the job
// option string, the copies argument, and the PPD text (the rest, zero bytes
// included). The PPD goes through libcups (ppdOpenFile on an in-memory
// file); the dither library it may name is not loaded.
//
// Properties: option resolution and every writer of the job header, the
// page commands and the job end run without a fault; every PJL line is
// clean (no control byte, no quote inside a quoted value); every message on
// standard error is one line of a known kind; the record's texts stay
// within their fields.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CupsLegacy.h"
#include "FuzzSupport.h"
#include "OutputBuffer.h"
#include "mjl.h"
#include "pcl.h"
#include "pclPage.h"
#include "pjl.h"

namespace {

zlfuzz::OutputCapture *gOutput;
zlfuzz::ErrorCapture *gErrors;

void checkField(const char (&field)[256], const char *name)
{
    ZL_FUZZ_CHECK(memchr(field, 0, sizeof field) != nullptr, "%s is not terminated", name);
}

void writePage(zel_raster &r, page_data &page)
{
    pclMakePageHeader(&r, &page);
    r.outputWidth = static_cast<int32_t>(page.header.cupsWidth);
    r.bandRows = 1;
    pclMakeRasterGraphicsModeStart(&page, &r);
    pclMakeRasterGraphicsModeEnd(&r);
    pclMakePageFooter(&r, &page);
    char buffer[1024];
    writeToStdOutStr(buffer, sizeof buffer, "%c", 12);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    gOutput = new zlfuzz::OutputCapture();
    gErrors = new zlfuzz::ErrorCapture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = zlfuzz::splitFields(data, size, 4);
    const uint8_t flags = f[0].empty() ? 0 : static_cast<uint8_t>(f[0][0]);
    if (flags & 1)
        setenv("ZL_JOB_ACCOUNT_PLAIN", "1", 1);
    else
        unsetenv("ZL_JOB_ACCOUNT_PLAIN");

    // The sample PPD's colour-matching folder is the project's own.
    const std::string installed = "\"/usr/share/ZLRasterToPCL/ccm\"";
    if (size_t at = f[3].find(installed); at != std::string::npos)
        f[3].replace(at, installed.size(), "\"" + zlfuzz::sourceFile("ppd/ccm") + "\"");

    gErrors->begin(true);
    ppd_file_t *ppd = zlfuzz::openPpdText(f[3]);
    if (!ppd) {
        gErrors->end();
        return 0;
    }
    zlfuzz::JobText text;
    text.options = f[1];
    text.copies = f[2];
    zel_raster r;
    zlfuzz::setUpRecord(r, ppd, text);

    checkField(r.jobAccountName, "the job-account name");
    checkField(r.jobAccountId, "the job-account ID");
    if (r.titleSJIS)
        ZL_FUZZ_CHECK(strnlen(r.titleSJIS, 800) < 800, "the Shift-JIS title is not terminated");
    if (r.applicationNameSJIS)
        ZL_FUZZ_CHECK(strnlen(r.applicationNameSJIS, 800) < 800,
                      "the Shift-JIS application name is not terminated");
    ZL_FUZZ_CHECK(r.copies >= 1, "%d copies", r.copies);
    ZL_FUZZ_CHECK(r.paperSource >= 0 && r.paperSource <= 11, "paper source %d", r.paperSource);

    page_data page;
    memset(&page, 0, sizeof page);
    page.pageNumber = 1;
    page.bufferCount = 1;
    page.header.cupsWidth = 5100;
    page.header.cupsHeight = 6600;
    page.header.cupsBytesPerLine = 5100 * 3;
    page.header.cupsBitsPerPixel = 24;
    page.header.HWResolution[0] = page.header.HWResolution[1] = 600;
    page.header.PageSize[0] = 612;
    page.header.PageSize[1] = 792;
    r.page = page;

    gOutput->begin();
    if (mjlMakeJobStart(&r) == 0 && pjlMakeJobStart(&r) == 0 && pjlMakeEnvironment(&r, &page) == 0 &&
        pjlMakeEnterLanguagePCL() == 0 && pclMakeHeader(&r, &page) == 0) {
        writePage(r, page);
        if (flags & 2)
            writePage(r, page);
        r.pagesSent = (flags & 2) ? 2 : 1;
        pjlMakeJobEnd(&r);
        mjlMakeJobEnd(&r);
    }
    std::string stream = gOutput->end();
    std::string errors = gErrors->end();
    zlfuzz::checkPjlStream(stream, "job header");
    zlfuzz::checkMessageLines(errors, "option resolution");

    zlfuzz::releaseRecord(r);
    legacy::ppdClose(ppd);
    return 0;
}
