// The raster generator's sample pages (Pattern::Sample, the sample job's):
// everything they show lies inside the imageable area CUPS gives the sample
// PPD's page sizes (12 points in from every edge), they show what a user
// recognises (black text, a picture in colour, every step of a grey ramp),
// each page differs from the others and the same page is the same bytes.
#include <gtest/gtest.h>

#include <set>

#include "RasterGen.h"

namespace {

using rastergen::Pattern;
using rastergen::RasterPage;

RasterPage samplePage(uint32_t xdpi, uint32_t ydpi, uint32_t number, double widthIn = 8.5,
                      double heightIn = 11.0)
{
    RasterPage page;
    page.pattern = Pattern::Sample;
    page.xdpi = xdpi;
    page.ydpi = ydpi;
    page.width = static_cast<uint32_t>(widthIn * xdpi);
    page.height = static_cast<uint32_t>(heightIn * ydpi);
    page.pageNumber = number;
    return page;
}

TEST(RasterGenSample, EverythingInsideTheImageableArea)
{
    for (const auto &[xdpi, ydpi] : {std::pair<uint32_t, uint32_t>{600, 600}, {300, 600}, {75, 75}}) {
        SCOPED_TRACE(testing::Message() << xdpi << "x" << ydpi << " dpi");
        const RasterPage page = samplePage(xdpi, ydpi, 1);
        const std::vector<unsigned char> bytes = rastergen::pageBytes(page);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(page.width) * 3 * page.height);
        const uint32_t mx = xdpi / 6, my = ydpi / 6;
        size_t outside = 0, black = 0, coloured = 0;
        std::set<int> greys;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x) {
                const unsigned char *p = &bytes[(static_cast<size_t>(y) * page.width + x) * 3];
                const bool inside = x >= mx && x < page.width - mx && y >= my && y < page.height - my;
                if (!inside) {
                    outside += p[0] != 255 || p[1] != 255 || p[2] != 255;
                    continue;
                }
                if (p[0] == p[1] && p[1] == p[2])
                    greys.insert(p[0]);
                black += p[0] == 0 && p[1] == 0 && p[2] == 0;
                coloured += p[0] != p[1] || p[1] != p[2];
            }
        EXPECT_EQ(outside, 0u) << "pixels outside the imageable area are not white";
        EXPECT_GT(black, 0u) << "no text";
        EXPECT_GT(coloured, static_cast<size_t>(page.width) * page.height / 20) << "no picture";
        for (int step = 0; step <= 10; ++step)
            EXPECT_TRUE(greys.count(step * 255 / 10)) << "grey ramp step " << step;
    }
}

TEST(RasterGenSample, PagesDifferAndRepeat)
{
    const auto one = rastergen::pageBytes(samplePage(150, 150, 1));
    const auto two = rastergen::pageBytes(samplePage(150, 150, 2));
    const auto again = rastergen::pageBytes(samplePage(150, 150, 1));
    EXPECT_NE(one, two);
    EXPECT_EQ(one, again);
}

TEST(RasterGenSample, PagesTooSmallForTheMarginsAreWhite)
{
    for (const auto &[w, h] : {std::pair<double, double>{0.3, 11.0}, {8.5, 0.3}, {0.01, 0.01}}) {
        const RasterPage page = samplePage(600, 600, 1, w, h);
        const auto bytes = rastergen::pageBytes(page);
        for (unsigned char b : bytes)
            ASSERT_EQ(b, 255) << w << " x " << h << " inches";
    }
}

TEST(RasterGenSample, ItsPatternName)
{
    bool ok = false;
    EXPECT_EQ(rastergen::patternFromName("sample", &ok), Pattern::Sample);
    EXPECT_TRUE(ok);
}

}  // namespace
