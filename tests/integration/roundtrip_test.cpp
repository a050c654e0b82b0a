// Every page round-trips through the real filter and an independent decoder:
// colour rows come back unchanged, grey rows as the weighted sum of the
// three bytes, with the border where the PPD asks for it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"
#include "pcldecode.h"

using rastergen::RasterPage;
using rastergen::Pattern;

namespace {

// Each test describes pages as RasterPage specs, sends them through the filter with runJob and
// checks the decoded job against the same specs. For two of the tests expectedRows works out the
// bytes the filter must send and expectPage compares them row by row; the border test computes its
// expected values in place. A Mode ties the filter options to the row form they must produce, so
// its grey flag has to agree with its options: one byte a pixel when set, three when not.
struct Mode {
    const char *name;
    const char *options;
    bool grey;
};

// The first two modes share one expectation, so colours must come back unchanged with Auto as well
// as with NoPrCm.
const Mode kModes[] = {{"colour", "ZLControl=Auto", false},
                       {"no colour matching", "ZLControl=NoPrCm", false},
                       {"grey", "ZLControl=Gray", true}};

// The rows the filter must send for a page.
std::vector<uint8_t> expectedRows(const RasterPage &spec, bool grey, size_t *bytesPerRow)
{
    std::vector<unsigned char> raster = rastergen::pageBytes(spec);
    const size_t bpl = static_cast<size_t>(spec.width) * 3 + spec.extraBytesPerLine;
    // Padding counts as part of the row and shrinks with it in grey: width 7 with 3 extra bytes
    // gives 24 bytes in colour and 8 in grey. The extra bytes must be a multiple of 3 for the grey
    // length to come out even.
    const size_t out = grey ? bpl / 3 : bpl;
    *bytesPerRow = out;
    // The loop below fills only the pixels, so padding bytes are expected to be zero.
    std::vector<uint8_t> rows(out * spec.height, 0);
    for (uint32_t y = 0; y < spec.height; ++y) {
        const unsigned char *src = raster.data() + y * bpl;
        uint8_t *dst = rows.data() + y * out;
        for (uint32_t x = 0; x < spec.width; ++x) {
            const unsigned char *p = src + 3 * x;
            // The weights add up to 256, so white stays 255 after the shift. The fraction is
            // dropped, not rounded: pure red gives 77 * 255 = 19635, which becomes 76.
            if (grey)
                dst[x] = static_cast<uint8_t>((77 * p[0] + 151 * p[1] + 28 * p[2]) >> 8);
            else
                std::copy(p, p + 3, dst + 3 * x);
        }
    }
    return rows;
}

// Failures in here are recorded but do not stop the test, and the job is returned regardless;
// callers therefore check the page count before they index pages. Calls that share a folder write
// the same in.ras, so they must run one after another.
zlpcl::Job runJob(const zltest::TempDir &dir, const std::vector<RasterPage> &pages,
                  const std::string &options, const std::string &ppd = zltest::samplePpdPath(),
                  size_t forceBytesPerRow = 0)
{
    std::string raster = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(raster, pages));
    zltest::FilterArgs a;
    a.ppd = ppd;
    a.inputFile = raster;
    a.options = options;
    a.env["TMPDIR"] = dir.path();
    zltest::RunResult r = zltest::runFilter(a);
    EXPECT_EQ(r.status, 0) << r.err;
    zlpcl::Options o;
    o.bytesPerRow = forceBytesPerRow;
    zlpcl::Job job = zlpcl::parseJob(r.out, o);
    EXPECT_TRUE(job.ok()) << (job.errors.empty() ? "" : job.errors.front());
    return job;
}

void expectPage(const zlpcl::Page &page, const std::vector<uint8_t> &rows, size_t bytesPerRow,
                uint32_t height)
{
    // Both sizes must match before the loop, because it finds each expected row at y * bytesPerRow
    // and a wrong size would read outside the vector.
    ASSERT_EQ(page.bytesPerRow, bytesPerRow);
    ASSERT_EQ(page.rowCount, height);
    for (uint32_t y = 0; y < height; ++y) {
        auto got = page.row(y);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), rows.begin() + y * bytesPerRow))
            << "row " << y;
    }
}

TEST(RoundTrip, EveryPatternComesBackExactly)
{
    zltest::TempDir dir;
    const Pattern patterns[] = {Pattern::Gradient, Pattern::Random, Pattern::Text,
                                Pattern::Photo,    Pattern::Bars,   Pattern::Empty,
                                Pattern::Duplicate, Pattern::White, Pattern::Black};
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        std::vector<RasterPage> pages;
        for (Pattern p : patterns) {
            RasterPage spec;
            spec.width = 301;
            spec.height = 530;  // two full bands and a short one
            spec.xdpi = spec.ydpi = 300;
            spec.pattern = p;
            // The size is taken before the push, so the nine pages get seeds 7 to 15.
            spec.seed = static_cast<uint32_t>(pages.size() + 7);
            pages.push_back(spec);
        }
        // All patterns travel in one job, so anything carried over from one page to the next would
        // show as a difference.
        zlpcl::Job job = runJob(dir, pages, mode.options);
        ASSERT_EQ(job.pages.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            size_t bpr = 0;
            std::vector<uint8_t> rows = expectedRows(pages[i], mode.grey, &bpr);
            expectPage(job.pages[i], rows, bpr, pages[i].height);
            EXPECT_TRUE(job.pages[i].endedByFormFeed);
            for (const zlpcl::Band &band : job.pages[i].bands) {
                EXPECT_EQ(band.pixelUnits, !mode.grey);
                EXPECT_EQ(band.rows, band.declaredRows);
                for (size_t size : band.blockSizes)
                    EXPECT_LE(size, 32767u);
            }
        }
    }
}

TEST(RoundTrip, NarrowAndPaddedRows)
{
    zltest::TempDir dir;
    struct Case {
        // The widths run from a single pixel, a row of 3 bytes or 1 in grey, to 15000 bytes; only
        // {7, 3} has padding.
        uint32_t width, extra;
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {10, 0}, {7, 3}, {5000, 0}};
    for (const Case &c : cases) {
        for (const Mode &mode : kModes) {
            SCOPED_TRACE(std::to_string(c.width) + " " + mode.name);
            RasterPage spec;
            spec.width = c.width;
            spec.extraBytesPerLine = c.extra;
            spec.height = 40;
            spec.pattern = Pattern::Random;
            size_t bpr = 0;
            std::vector<uint8_t> rows = expectedRows(spec, mode.grey, &bpr);
            // The decoder is given the expected row length here, unlike in the other tests.
            zlpcl::Job job = runJob(dir, {spec}, mode.options, zltest::samplePpdPath(), bpr);
            ASSERT_EQ(job.pages.size(), 1u);
            expectPage(job.pages[0], rows, bpr, spec.height);
        }
    }
}

TEST(RoundTrip, BorderClearsTheEdgesOfThePage)
{
    zltest::TempDir dir;
    std::string ppd = dir.file("border.ppd");
    zltest::writeFile(ppd, zltest::readFile(zltest::samplePpdPath()) + "*ZLSupportBorder: True\n");
    RasterPage spec;
    spec.width = 20;
    spec.height = 12;
    // On a white page every zero byte must come from the border.
    spec.pattern = Pattern::White;
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        zlpcl::Job job = runJob(dir, {spec}, mode.options, ppd);
        ASSERT_EQ(job.pages.size(), 1u);
        const zlpcl::Page &page = job.pages[0];
        for (uint32_t y = 0; y < spec.height; ++y) {
            auto row = page.row(y);
            for (uint32_t x = 0; x < spec.width; ++x) {
                bool edge = y == 0 || y == spec.height - 1 || x == 0 || x == spec.width - 1;
                // In the grey form each edge pixel also clears the two bytes
                // before it: the last three pixels of a row, and the last
                // two of the row before a row's first pixel.
                if (mode.grey) {
                    // With width 20, pixel 19 also clears 17 and 18, so an inner row keeps 255
                    // only in columns 1 to 16.
                    edge = edge || x >= spec.width - 3 || (y + 1 < spec.height && x >= spec.width - 2);
                    EXPECT_EQ(row[x], edge ? 0 : 255) << x << "," << y;
                } else {
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(row[3 * x + c], edge ? 0 : 255) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
