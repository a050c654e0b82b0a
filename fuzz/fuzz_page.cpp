// The page path: raster bytes through libcups's reader and sendData into an
// in-memory data stream, page after page as main drives it, with the job
// record set up from a fixed PPD.
//
// Input: one byte choosing the set-up (colour, grey, border, photo,
// gradation, dithered), then the raster stream.
//
// Properties: nothing crashes or reads out of bounds; every block is at most
// 32767 bytes and every band at most 256 rows; the PJL parts are clean; when
// every page was sent, the decoder reads the stream without error and finds
// exactly those pages with their rows, and in the colour and grey set-ups
// the rows are exactly the raster's rows (colour) or their grey values.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Convert.h"
#include "CupsLegacy.h"
#include "Dither.h"
#include "FuzzSupport.h"
#include "Lookups.h"
#include "Main.h"
#include "mjl.h"
#include "pcldecode.h"
#include "pjl.h"

namespace {

enum class Expect { Colour, Grey, Structure };

struct Setup {
    const char *name;
    Expect expect;
    zel_raster record;  // as main leaves it before the first page
    std::unique_ptr<zlfuzz::JobText> text;
};

// Lives as long as the process (the PPDs stay open).
std::vector<Setup> &gSetups = *new std::vector<Setup>;
zlfuzz::MemFile *gRaster;
zlfuzz::OutputCapture *gOutput;
zlfuzz::ErrorCapture *gErrors;

constexpr int kMaxPages = 6;

void addSetup(const char *name, Expect expect, const std::string &ppdText, const char *options)
{
    ppd_file_t *ppd = zlfuzz::openPpdText(ppdText);
    ZL_FUZZ_CHECK(ppd, "the %s PPD does not open", name);
    Setup s{name, expect, {}, std::make_unique<zlfuzz::JobText>()};
    s.text->options = options;
    zlfuzz::setUpRecord(s.record, ppd, *s.text);
    if (s.record.ditherLibraryPath)
        ZL_FUZZ_CHECK(loadLibraries(&s.record) == 0, "the dither library of %s does not load",
                      name);
    gSetups.push_back(std::move(s));
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

// The rows a page must come back as, read with libcups a second time.
struct ExpectedPage {
    cups_page_header_t header;
    std::vector<uint8_t> rows;
    size_t rowBytes = 0;
};

uint32_t planeRowBytes(const zel_raster &r, const cups_page_header_t &h)
{
    if (r.ditherLibrary)
        return (h.cupsWidth + 7) / 8;
    if (r.hasColorControl && r.colorControl != 3)
        return h.cupsBytesPerLine;
    return h.cupsBytesPerLine / 3;
}

std::vector<ExpectedPage> readExpected(const zel_raster &r, Expect expect, int pages)
{
    std::vector<ExpectedPage> out;
    lseek(gRaster->fd(), 0, SEEK_SET);
    cups_raster_t *ras = cupsRasterOpen(gRaster->fd(), CUPS_RASTER_READ);
    ZL_FUZZ_CHECK(ras, "the raster opens once but not twice");
    for (int p = 0; p < pages; ++p) {
        ExpectedPage e;
        ZL_FUZZ_CHECK(legacy::cupsRasterReadHeader(ras, &e.header), "page %d header not read again", p + 1);
        const cups_page_header_t &h = e.header;
        std::vector<uint8_t> raster(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight);
        ZL_FUZZ_CHECK(cupsRasterReadPixels(ras, raster.data(), static_cast<unsigned>(raster.size())) ==
                          raster.size(),
                      "page %d pixels not read again", p + 1);
        e.rowBytes = planeRowBytes(r, h);
        if (expect == Expect::Colour) {
            e.rows = raster;
            for (uint32_t y = 0; y < h.cupsHeight; ++y)
                memset(e.rows.data() + static_cast<size_t>(y) * h.cupsBytesPerLine +
                           3 * static_cast<size_t>(h.cupsWidth),
                       0, h.cupsBytesPerLine - 3 * static_cast<size_t>(h.cupsWidth));
        } else if (expect == Expect::Grey) {
            e.rows.assign(e.rowBytes * h.cupsHeight, 0);
            for (uint32_t y = 0; y < h.cupsHeight; ++y) {
                const uint8_t *src = raster.data() + static_cast<size_t>(y) * h.cupsBytesPerLine;
                uint8_t *dst = e.rows.data() + static_cast<size_t>(y) * e.rowBytes;
                for (uint32_t x = 0; x < h.cupsWidth; ++x, src += 3)
                    dst[x] = static_cast<uint8_t>((77u * src[0] + 151u * src[1] + 28u * src[2]) >> 8);
            }
        }
        out.push_back(std::move(e));
    }
    cupsRasterClose(ras);
    return out;
}

void checkJob(const Setup &setup, const zel_raster &r, const std::string &stream, int pages)
{
    zlfuzz::checkPjlStream(stream, setup.name);
    std::vector<ExpectedPage> expected = readExpected(r, setup.expect, pages);
    // The decoder needs the bytes per row when it cannot tell them from the
    // rows; all pages must then share them.
    size_t rowBytes = expected.empty() ? 0 : expected[0].rowBytes;
    for (const ExpectedPage &e : expected)
        if (e.rowBytes != rowBytes)
            return;
    zlpcl::Options options;
    options.bytesPerRow = rowBytes;
    zlpcl::Job job = zlpcl::parseJob(stream, options);
    ZL_FUZZ_CHECK(job.ok(), "%s: the decoder finds an error: %s", setup.name,
                  job.errors.empty() ? "" : job.errors.front().c_str());
    ZL_FUZZ_CHECK(job.pages.size() == static_cast<size_t>(pages), "%s: %zu pages decoded, %d sent",
                  setup.name, job.pages.size(), pages);
    for (int p = 0; p < pages; ++p) {
        const zlpcl::Page &page = job.pages[static_cast<size_t>(p)];
        const ExpectedPage &e = expected[static_cast<size_t>(p)];
        ZL_FUZZ_CHECK(page.endedByFormFeed, "%s: page %d has no form feed", setup.name, p + 1);
        ZL_FUZZ_CHECK(page.rowCount == e.header.cupsHeight, "%s: page %d has %zu rows, not %u",
                      setup.name, p + 1, page.rowCount, e.header.cupsHeight);
        for (const zlpcl::Band &band : page.bands) {
            ZL_FUZZ_CHECK(band.rows <= 256, "%s: a band of %u rows", setup.name, band.rows);
            for (size_t size : band.blockSizes)
                ZL_FUZZ_CHECK(size <= 32767, "%s: a block of %zu bytes", setup.name, size);
        }
        if (setup.expect == Expect::Structure)
            continue;
        ZL_FUZZ_CHECK(page.bytesPerRow == e.rowBytes && page.pixels.size() == e.rows.size(),
                      "%s: page %d decoded as %zu bytes per row", setup.name, p + 1,
                      page.bytesPerRow);
        ZL_FUZZ_CHECK(page.pixels == e.rows, "%s: page %d rows differ from the raster", setup.name,
                      p + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    gRaster = new zlfuzz::MemFile("zlfuzz-raster");
    gOutput = new zlfuzz::OutputCapture();
    gErrors = new zlfuzz::ErrorCapture();
    gErrors->begin(false);
    const std::string sample = zlfuzz::readFile(zlfuzz::sourceFile("ppd/ZLColorLaser.ppd"));
    const std::string dither = replaceAll(
        zlfuzz::readFile(zlfuzz::sourceFile("ppd/ZLColorLaser-Dither.ppd")),
        "/usr/lib/ZLRasterToPCL/libzldither.so", ZL_BINARY_DIR "/libzldither.so");
    const std::string gradation = sample +
                                  "*OpenUI *ZLGradation/Gradation: Boolean\n"
                                  "*OrderDependency: 20 AnySetup *ZLGradation\n"
                                  "*DefaultZLGradation: True\n"
                                  "*ZLGradation True/On: \"\"\n"
                                  "*ZLGradation False/Off: \"\"\n"
                                  "*CloseUI: *ZLGradation\n";
    addSetup("colour", Expect::Colour, sample, "ZLControl=Auto");
    addSetup("grey", Expect::Grey, sample, "ZLControl=Gray");
    addSetup("border", Expect::Structure, sample + "*ZLSupportBorder: True\n", "ZLControl=NoPrCm");
    addSetup("grey border", Expect::Structure, sample + "*ZLSupportBorder: True\n",
             "ZLControl=Gray");
    addSetup("photo", Expect::Structure, sample, "ZLControl=Auto ZLPhotoMode=True");
    addSetup("gradation", Expect::Colour, gradation, "ZLControl=Auto");
    // The dithered set-ups need the dither library that the build makes.
    if (access(ZL_BINARY_DIR "/libzldither.so", R_OK) == 0) {
        addSetup("dither", Expect::Structure, dither, "ZLResolution=600x600dpi");
        addSetup("dither coarse", Expect::Structure, dither,
                 "ZLDitherPattern=LineArt ZLDitherSize=Coarse ZLDitherBrightness=40 "
                 "ZLDitherContrast=-30");
    }
    gErrors->end();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Setup &setup = gSetups[data[0] % gSetups.size()];
    gRaster->assign(data + 1, size - 1);

    zel_raster r = setup.record;  // a fresh copy of the job record
    r.raster = cupsRasterOpen(gRaster->fd(), CUPS_RASTER_READ);
    gErrors->begin(false);
    gOutput->begin();
    int pages = 0;
    bool failed = false;
    r.page.pageNumber = 1;
    r.pagesSent = 0;
    while (r.raster && pages < kMaxPages && legacy::cupsRasterReadHeader(r.raster, &r.page.header)) {
        const cups_page_header_t &h = r.page.header;
        if (static_cast<int>(h.cupsWidth) <= 0 || static_cast<int>(h.cupsHeight) <= 0) {
            failed = true;
            break;
        }
        r.page.bufferCount = 1;
        unsigned long rows = h.cupsHeight * (isMultiColor(r.ppd) ? 4ul : 1ul);
        r.page.padRows = static_cast<long>(256 - rows % 256);
        if (sendData(&r) != 0) {
            failed = true;
            break;
        }
        ++pages;
        ++r.pagesSent;
        ++r.page.pageNumber;
    }
    if (!failed && pages > 0) {
        ZL_FUZZ_CHECK(pjlMakeJobEnd(&r) == 0, "the job end fails");
        ZL_FUZZ_CHECK(mjlMakeJobEnd(&r) == 0, "the MJL job end fails");
    }
    std::string stream = gOutput->end();
    gErrors->end();
    if (r.raster)
        cupsRasterClose(r.raster);
    r.raster = nullptr;
    // Only the handles the page made belong to this copy.
    r.options = nullptr;
    r.titleSJIS = r.applicationNameSJIS = nullptr;
    zlfuzz::releaseRecord(r);

    if (!failed && pages > 0)
        checkJob(setup, setup.record, stream, pages);
    return 0;
}
