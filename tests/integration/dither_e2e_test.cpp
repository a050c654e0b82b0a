// Dithered 1-bit pages through the real filter with the project's dither
// library, named by the dithered PPD (a copy that points at the build
// tree): the library's tables for the job's resolution, pattern and size,
// the brightness and contrast curves, the rows decoded back from the data
// stream and compared with the thresholds bit for bit.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "Dither.h"
#include "FilterRun.h"
#include "RasterGen.h"
#include "pcldecode.h"

using rastergen::RasterPage;
using rastergen::Pattern;
using zltest::FilterArgs;
using zltest::RunResult;
using zltest::TempDir;

namespace {

const std::string kLibrary = ZL_BINARY_DIR "/libzldither.so";
const std::string kInstalledLibrary = "/usr/lib/ZLRasterToPCL/libzldither.so";

// The dithered PPD with its library path replaced, plus extra lines.
std::string ditherPpd(const TempDir &dir, const std::string &library,
                      const std::string &extra = "", const std::string &name = "dither.ppd")
{
    std::string ppd = zltest::readFile(ZL_SOURCE_DIR "/ppd/ZLColorLaser-Dither.ppd");
    const std::string line = "*ZLDitherLibrary: \"" + kInstalledLibrary + "\"";
    size_t at = ppd.find(line);
    EXPECT_NE(at, std::string::npos) << "the PPD names " << kInstalledLibrary;
    if (at != std::string::npos)
        ppd.replace(at, line.size(), "*ZLDitherLibrary: \"" + library + "\"");
    const std::string path = dir.file(name);
    zltest::writeFile(path, ppd + extra);
    return path;
}

const char *const kColourControl =
    "*OpenUI *ZLControl/Color Mode: PickOne\n"
    "*OrderDependency: 20 AnySetup *ZLControl\n"
    "*DefaultZLControl: Auto\n"
    "*ZLControl Auto/Automatic: \"\"\n"
    "*ZLControl NoPrCm/No Color Matching: \"\"\n"
    "*ZLControl Gray/Grayscale: \"\"\n"
    "*CloseUI: *ZLControl\n";

RunResult run(const TempDir &dir, const std::string &ppd, const std::vector<RasterPage> &pages,
              const std::string &options)
{
    FilterArgs a;
    a.ppd = ppd;
    a.inputFile = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(a.inputFile, pages));
    a.options = options;
    a.env["TMPDIR"] = dir.path();
    a.env["ZL_CACHES_DIR"] = dir.path();
    a.env["ZL_PREFERENCES_DIR"] = dir.path();
    return zltest::runFilter(a);
}

// The library's entry, read straight from the library.
struct Library {
    void *handle = dlopen(kLibrary.c_str(), RTLD_LAZY);
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    const dither_entry *entry(const char *symbol, int index) const
    {
        auto *table = static_cast<const dither_entry *>(dlsym(handle, symbol));
        return table ? table + index : nullptr;
    }
};

// The rows a page must print with an entry: thresholds through the gamma
// table (after the job's curves), a pixel printing when its darkness
// reaches its threshold.
std::vector<uint8_t> expectedRows(const RasterPage &spec, const dither_entry &e, short brightness,
                                  short contrast, bool border = false)
{
    unsigned char gamma[256], curve[256];
    memcpy(gamma, e.gamma, 256);
    CreateBrightnessGammaFinction(curve, 100, 0, -100, brightness);
    AppendGammaFunction(gamma, curve);
    CreateContrastGammaFinction(curve, 100, 0, -100, contrast);
    AppendGammaFunction(gamma, curve);
    int threshold[256];
    for (int t = 0; t < 256; ++t) {
        threshold[t] = 255;
        for (int k = 0; k < 256; ++k)
            if (gamma[k] >= t) {
                threshold[t] = k;
                break;
            }
    }
    const std::vector<unsigned char> raster = rastergen::pageBytes(spec);
    const size_t bpl = spec.width * 3 + spec.extraBytesPerLine;
    const size_t rowBytes = (spec.width + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * spec.height, 0);
    for (uint32_t y = 0; y < spec.height; ++y)
        for (uint32_t x = 0; x < spec.width; ++x) {
            const unsigned char *p = &raster[y * bpl + 3 * x];
            const int darkness = 255 - (77 * p[0] + 151 * p[1] + 28 * p[2]) / 256;
            const int t = threshold[e.matrix[(y % e.height) * e.width + x % e.width]];
            if (darkness >= t)
                rows[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    if (border)
        for (uint32_t y = 0; y < spec.height; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                if (y == 0 || y == spec.height - 1 || i + 3 >= rowBytes)
                    rows[y * rowBytes + i] = 0;
    return rows;
}

zlpcl::Job decode(const RunResult &r, size_t rowBytes)
{
    zlpcl::Options o;
    o.bytesPerRow = rowBytes;
    zlpcl::Job job = zlpcl::parseJob(r.out, o);
    EXPECT_TRUE(job.ok()) << (job.errors.empty() ? "" : job.errors.front());
    return job;
}

void expectRows(const zlpcl::Page &page, const std::vector<uint8_t> &rows, size_t rowBytes,
                uint32_t height, const std::string &what)
{
    ASSERT_EQ(page.bytesPerRow, rowBytes) << what;
    ASSERT_EQ(page.rowCount, height) << what;
    for (uint32_t y = 0; y < height; ++y) {
        auto got = page.row(y);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), rows.begin() + y * rowBytes))
            << what << ": row " << y;
    }
}

// Every band selects method 5 in byte units.
void expectByteUnits(const zlpcl::Job &job)
{
    for (const zlpcl::Page &page : job.pages)
        for (const zlpcl::Band &band : page.bands) {
            EXPECT_EQ(band.method, 5);
            EXPECT_FALSE(band.pixelUnits);
        }
    for (const zlpcl::Command &c : job.commands)
        EXPECT_FALSE(c.group == "/b" && c.letter == 'M') << "pixel-unit method at " << c.offset;
}

TEST(DitherEndToEnd, GradientPagesByResolutionPatternAndSize)
{
    TempDir dir;
    const std::string ppd = ditherPpd(dir, kLibrary);
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    struct Case {
        const char *options;
        uint32_t xdpi, ydpi;
        const char *symbol;
        int entry;
    } cases[] = {
        {"", 600, 600, "ditherGamma600x600", 1},  // PPD defaults: 600 dpi, Mesh, Normal
        {"ZLDitherPattern=LineArt ZLDitherSize=Fine", 600, 600, "ditherGamma600x600", 3},
        {"ZLResolution=300x300dpi ZLDitherSize=Coarse", 300, 300, "ditherGamma300x300", 2},
        {"ZLResolution=1200x1200dpi ZLDitherPattern=LineArt ZLDitherSize=Coarse", 1200, 1200,
         "ditherGamma1200x1200", 5},
        {"ZLResolution=600x1200dpi ZLDitherSize=Fine", 600, 1200, "ditherGamma600x1200", 0},
    };
    for (const Case &c : cases) {
        RasterPage spec;
        spec.width = 333;  // 41 whole bytes and 5 pixels
        spec.height = 300;  // two bands
        spec.xdpi = c.xdpi;
        spec.ydpi = c.ydpi;
        spec.pattern = Pattern::Gradient;
        RunResult r = run(dir, ppd, {spec}, c.options);
        ASSERT_EQ(r.status, 0) << c.options << "\n" << r.err;
        const size_t rowBytes = 42;
        zlpcl::Job job = decode(r, rowBytes);
        ASSERT_EQ(job.pages.size(), 1u) << c.options;
        const dither_entry *e = lib.entry(c.symbol, c.entry);
        ASSERT_NE(e, nullptr);
        expectRows(job.pages[0], expectedRows(spec, *e, 0, 0), rowBytes, spec.height, c.options);
        ASSERT_EQ(job.pages[0].bands.size(), 2u);
        EXPECT_EQ(job.pages[0].bands[0].widthPixels, 333u);
        expectByteUnits(job);
    }
}

// The darker the gradient, the more dots; brightness lightens, contrast
// steepens, and both reach the rows exactly as the curves say.
TEST(DitherEndToEnd, BrightnessAndContrast)
{
    TempDir dir;
    const std::string ppd = ditherPpd(dir, kLibrary);
    Library lib;
    const dither_entry *e = lib.entry("ditherGamma600x600", 1);
    ASSERT_NE(e, nullptr);
    RasterPage spec;
    spec.width = 256;
    spec.height = 64;
    spec.pattern = Pattern::Gradient;
    struct Case {
        const char *options;
        short brightness, contrast;
    } cases[] = {{"ZLDitherBrightness=50", 50, 0},
                 {"ZLDitherBrightness=-50 ZLDitherContrast=30", -50, 30},
                 {"ZLDitherContrast=-100", 0, -100},
                 {"ZLDitherBrightness=150", 0, 0}};  // out of range: 0
    auto dots = [](const zlpcl::Page &p) {
        size_t n = 0;
        for (uint8_t b : p.pixels)
            n += static_cast<size_t>(__builtin_popcount(b));
        return n;
    };
    RunResult plain = run(dir, ppd, {spec}, "");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const size_t plainDots = dots(decode(plain, 32).pages.at(0));
    for (const Case &c : cases) {
        RunResult r = run(dir, ppd, {spec}, c.options);
        ASSERT_EQ(r.status, 0) << c.options << "\n" << r.err;
        zlpcl::Job job = decode(r, 32);
        ASSERT_EQ(job.pages.size(), 1u);
        expectRows(job.pages[0], expectedRows(spec, *e, c.brightness, c.contrast), 32,
                   spec.height, c.options);
        if (c.brightness > 0) {
            EXPECT_LT(dots(job.pages[0]), plainDots) << c.options;
        } else if (c.brightness < 0) {
            EXPECT_GT(dots(job.pages[0]), plainDots) << c.options;
        }
    }
}

// A colour mode with the dither library still prints 1-bit rows, in byte
// units; the border of the PPD applies to them; every page gets its tables.
TEST(DitherEndToEnd, ColourModeBorderAndSeveralPages)
{
    TempDir dir;
    Library lib;
    const dither_entry *e = lib.entry("ditherGamma600x600", 1);
    ASSERT_NE(e, nullptr);
    RasterPage first;
    first.width = 200;
    first.height = 40;
    first.pattern = Pattern::Gradient;
    RasterPage second = first;
    second.pattern = Pattern::Photo;
    second.height = 30;

    for (const char *mode : {"ZLControl=Auto", "ZLControl=NoPrCm", "ZLControl=Gray"}) {
        const std::string ppd = ditherPpd(dir, kLibrary, kColourControl, "colour.ppd");
        RunResult r = run(dir, ppd, {first, second}, mode);
        ASSERT_EQ(r.status, 0) << mode << "\n" << r.err;
        zlpcl::Job job = decode(r, 25);
        ASSERT_EQ(job.pages.size(), 2u) << mode;
        expectRows(job.pages[0], expectedRows(first, *e, 0, 0), 25, first.height, mode);
        expectRows(job.pages[1], expectedRows(second, *e, 0, 0), 25, second.height, mode);
        expectByteUnits(job);
    }

    const std::string border = ditherPpd(dir, kLibrary, "*ZLSupportBorder: True\n", "border.ppd");
    RunResult r = run(dir, border, {first}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    zlpcl::Job job = decode(r, 25);
    ASSERT_EQ(job.pages.size(), 1u);
    expectRows(job.pages[0], expectedRows(first, *e, 0, 0, true), 25, first.height, "border");
}

// A library that is missing or lacks a table ends the job with status 1
// and an "ERROR: " line, before anything is written.
TEST(DitherEndToEnd, MissingLibraryOrTable)
{
    TempDir dir;
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&cupsGetOption), &info));
    // The file itself: a path through a link is refused before the tables
    // are looked at.
    char *real = realpath(info.dli_fname, nullptr);
    ASSERT_NE(real, nullptr);
    const std::string cups = real;
    free(real);
    RasterPage spec;
    for (const std::string &library : {dir.file("no-such-library.so"), cups}) {
        RunResult r = run(dir, ditherPpd(dir, library), {spec}, "");
        EXPECT_EQ(r.status, 1) << library;
        EXPECT_EQ(r.out, "") << library;
        bool reported = false;
        for (const std::string &line : r.errLines())
            reported |= line.rfind("ERROR: ", 0) == 0;
        EXPECT_TRUE(reported) << r.err;
        for (const std::string &line : r.errLines())
            EXPECT_NE(line.rfind("PAGE: ", 0), 0u) << line;
    }
}

}  // namespace
