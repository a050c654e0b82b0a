// Band buffers are kept from page to page of a job: a page printed after
// another must give the same bands as the page printed alone, whatever the
// earlier page left in the buffers. The earlier page is random bytes (no
// row of it is zero, white or black throughout) and larger; the later one is
// narrower, shorter (its last band short) and has padded rows, so its bands
// fit into the kept buffers without filling them. Every mode that writes
// band rows its own way: colour rows in place, grey rows, 1-bit rows, the
// border, and photo mode's raster and output rows; one and four threads.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"
#include "pcldecode.h"

using rastergen::Pattern;
using rastergen::RasterPage;
using zltest::FilterArgs;
using zltest::RunResult;
using zltest::TempDir;

namespace {

RasterPage page(uint32_t w, uint32_t h, Pattern p, uint32_t pad = 0)
{
    RasterPage s;
    s.width = w;
    s.height = h;
    s.xdpi = s.ydpi = 600;
    s.pattern = p;
    s.extraBytesPerLine = pad;
    return s;
}

struct Case {
    const char *name;
    bool dither;
    bool border;
    const char *options;
};

const Case kCases[] = {
    {"colour", false, false, "ZLControl=Auto"},
    {"colour, border", false, true, "ZLControl=Auto"},
    {"grey", false, false, "ZLControl=Gray"},
    {"grey, border", false, true, "ZLControl=Gray"},
    {"dithered", true, false, ""},
    {"dithered, border", true, true, ""},
    {"photo mode", false, false, "ZLPhotoMode=True"},
    {"photo mode grey, border", false, true, "ZLPhotoMode=True ZLControl=Gray"},
    {"photo mode dithered, border", true, true, "ZLPhotoMode=True"},
};

std::string ppdFor(const TempDir &dir, const Case &c)
{
    std::string text;
    if (!c.dither) {
        text = zltest::readFile(zltest::samplePpdPath());
    } else {
        text = zltest::readFile(ZL_SOURCE_DIR "/ppd/ZLColorLaser-Dither.ppd");
        const std::string line = "*ZLDitherLibrary: \"/usr/lib/ZLRasterToPCL/libzldither.so\"";
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, line.size(), "*ZLDitherLibrary: \"" ZL_BINARY_DIR "/libzldither.so\"");
    }
    if (c.border)
        text += "*ZLSupportBorder: True\n";
    const std::string path = dir.file("job.ppd");
    zltest::writeFile(path, text);
    return path;
}

zlpcl::Job print(const TempDir &dir, const Case &c, const char *threads,
                 const std::vector<RasterPage> &pages)
{
    const std::string raster = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(raster, pages));
    FilterArgs a = zltest::sampleJob(dir, raster);
    a.ppd = ppdFor(dir, c);
    a.options = c.options;
    a.env["ZL_THREADS"] = threads;
    RunResult r = zltest::runFilter(a);
    EXPECT_EQ(r.status, 0) << r.err;
    zlpcl::Options options;
    options.keepTransfers = true;
    zlpcl::Job job = zlpcl::parseJob(r.out, options);
    EXPECT_TRUE(job.ok()) << (job.errors.empty() ? "" : job.errors.front());
    return job;
}

TEST(BandReuse, LaterPageGivesTheBandsItGivesAlone)
{
    const RasterPage first = page(640, 800, Pattern::Random);
    const RasterPage later = page(600, 500, Pattern::Text, 9);
    for (const Case &c : kCases) {
        for (const char *threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + threads + " threads");
            TempDir dir;
            const zlpcl::Job both = print(dir, c, threads, {first, later});
            const zlpcl::Job alone = print(dir, c, threads, {later});
            ASSERT_EQ(both.pages.size(), 2u);
            ASSERT_EQ(alone.pages.size(), 1u);
            const zlpcl::Page &p = both.pages[1];
            const zlpcl::Page &q = alone.pages[0];
            EXPECT_EQ(p.rowCount, later.height);
            EXPECT_EQ(p.rowCount, q.rowCount);
            EXPECT_EQ(p.bytesPerRow, q.bytesPerRow);
            EXPECT_TRUE(p.pixels == q.pixels);
            ASSERT_EQ(p.bands.size(), q.bands.size());
            for (size_t i = 0; i < p.bands.size(); ++i) {
                EXPECT_EQ(p.bands[i].rows, q.bands[i].rows) << "band " << i;
                EXPECT_TRUE(p.bands[i].transfers == q.bands[i].transfers) << "band " << i;
            }
        }
    }
}

}  // namespace
