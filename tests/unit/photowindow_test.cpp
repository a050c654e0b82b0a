// Photo mode's window on a page: every band gets exactly the raster rows its
// enhancement reads, each in its place, and leaves the window in band order
// as soon as the last of them arrived; enhancing the bands as they leave
// gives the rows the photo library gives for the whole page. Pages that keep
// their size and pages the enhancement works on at half size, a short last
// band, a one-row last band, a single band, and bands smaller than the rows
// around them (several bands open at once).

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CSC_img_proc.h"
#include "PhotoWindow.h"

namespace {

unsigned char pixelByte(uint32_t y, size_t i)
{
    return static_cast<unsigned char>((y * 37 + i * 11 + (i / 7) * (y % 5)) & 0xFF);
}

std::vector<unsigned char> pageRows(uint32_t width, uint32_t height)
{
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> rows(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            rows[y * rowBytes + i] = pixelByte(y, i);
    return rows;
}

// The photo library on the whole page (rows in raster order in memory).
std::vector<unsigned char> wholePage(const std::vector<unsigned char> &rows, uint32_t width,
                                     uint32_t height)
{
    tagBITMAPINFO h;
    memset(&h, 0, sizeof h);
    h.bmiHeader.biSize = 44;
    h.bmiHeader.biWidth = static_cast<int32_t>(width);
    h.bmiHeader.biHeight = static_cast<int32_t>(height);
    h.bmiHeader.biPlanes = 1;
    h.bmiHeader.biBitCount = 24;
    std::vector<unsigned char> in = rows, out(rows.size(), 0);
    EXPECT_EQ(VRM_img_proc_ex(&h, in.data(), nullptr, out.data()), 1);
    return out;
}

struct Slot : PhotoBand {
    std::vector<unsigned char> memory;
};

struct Case {
    const char *name;
    uint32_t width;  // a multiple of 4: rows need no padding as a bitmap
    uint32_t height;
    uint32_t rowsPerBand;
    size_t mostOpen;  // bands open at once, at most
};

const Case kCases[] = {
    {"same size, short last band", 40, 90, 16, 2},
    {"half size, short last band", 120, 700, 256, 2},
    {"half size, one-row last band", 120, 257, 256, 2},
    {"half size, one band", 120, 200, 256, 1},
    {"half size, bands smaller than their overlap", 120, 100, 4, 8},
};

TEST(PhotoWindow, BandsGetTheirRowsAndLeaveAsSoonAsComplete)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t rowBytes = static_cast<size_t>(c.width) * 3;
        const uint32_t bandCount = (c.height + c.rowsPerBand - 1) / c.rowsPerBand;
        const std::vector<unsigned char> rows = pageRows(c.width, c.height);
        const std::vector<unsigned char> expected = wholePage(rows, c.width, c.height);

        PhotoWindow window;
        ASSERT_TRUE(window.prepare(c.width, c.height, c.rowsPerBand, bandCount, 1, nullptr));
        std::vector<std::unique_ptr<Slot>> slots;
        std::vector<uint32_t> readyOrder;
        std::vector<unsigned char> enhanced(rows.size(), 0);
        size_t mostOpen = 0;

        auto open = [&](uint32_t index, int32_t first, int32_t end) -> PhotoBand * {
            EXPECT_EQ(index, slots.size());
            // Opened at the first row it reads: none of its rows was missed.
            EXPECT_EQ(static_cast<uint32_t>(first), window.rowsTaken()) << "band " << index;
            EXPECT_LE(static_cast<uint32_t>(end - first), window.rowsPerBandBuffer());
            auto s = std::make_unique<Slot>();
            s->memory.assign(static_cast<size_t>(end - first) * rowBytes, 0xEE);
            s->raster = s->memory.data();
            slots.push_back(std::move(s));
            return slots.back().get();
        };
        auto ready = [&](PhotoBand *band) {
            const uint32_t index = band->photoIndex;
            readyOrder.push_back(index);
            const uint32_t y0 = index * c.rowsPerBand;
            const uint32_t y1 = std::min(y0 + c.rowsPerBand, c.height);
            // The band leaves right after the last row it reads, and holds
            // every row it reads.
            EXPECT_EQ(static_cast<uint32_t>(band->inEnd), window.rowsTaken()) << "band " << index;
            const int32_t first = band->inFirst;
            const int32_t end = band->inEnd;
            EXPECT_LE(first, static_cast<int32_t>(y0));
            EXPECT_GE(end, static_cast<int32_t>(y1));
            for (int32_t y = first; y < end; ++y)
                EXPECT_EQ(memcmp(band->raster + static_cast<size_t>(y - first) * rowBytes,
                                 &rows[static_cast<size_t>(y) * rowBytes], rowBytes),
                          0)
                    << "band " << index << ", row " << y;
            unsigned char *out = window.enhance(*band, y0, y1, rowBytes, 0);
            EXPECT_NE(out, nullptr);
            if (out)
                memcpy(&enhanced[static_cast<size_t>(y0) * rowBytes], out,
                       static_cast<size_t>(y1 - y0) * rowBytes);
            return true;
        };
        for (uint32_t y = 0; y < c.height; ++y) {
            ASSERT_TRUE(window.addRow(&rows[static_cast<size_t>(y) * rowBytes], rowBytes, open, ready));
            mostOpen = std::max(mostOpen, window.openBands());
        }
        EXPECT_EQ(window.openBands(), 0u);
        EXPECT_EQ(window.rowsTaken(), c.height);
        EXPECT_LE(mostOpen, c.mostOpen);
        ASSERT_EQ(readyOrder.size(), bandCount);
        for (uint32_t i = 0; i < bandCount; ++i)
            EXPECT_EQ(readyOrder[i], i);
        EXPECT_TRUE(enhanced == expected);
    }
}

TEST(PhotoWindow, StopsWhereABandCannotOpenOrBeSent)
{
    const uint32_t width = 120, height = 700, rowsPerBand = 256;
    const size_t rowBytes = width * 3;
    const std::vector<unsigned char> rows = pageRows(width, height);
    struct Stop {
        const char *name;
        uint32_t openFails;   // the band whose open fails (kNone: none)
        uint32_t readyFails;  // the band whose ready fails (kNone: none)
    };
    constexpr uint32_t kNone = 99;
    const Stop stops[] = {
        {"the second band's memory", 1, kNone},
        {"the first band's output", kNone, 0},
    };
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.name);
        PhotoWindow window;
        ASSERT_TRUE(window.prepare(width, height, rowsPerBand, 3, 1, nullptr));
        std::vector<std::unique_ptr<Slot>> slots;
        auto open = [&](uint32_t index, int32_t first, int32_t end) -> PhotoBand * {
            if (index == s.openFails)
                return nullptr;
            auto slot = std::make_unique<Slot>();
            slot->memory.assign(static_cast<size_t>(end - first) * rowBytes, 0);
            slot->raster = slot->memory.data();
            slots.push_back(std::move(slot));
            return slots.back().get();
        };
        size_t readyCalls = 0;
        auto ready = [&](PhotoBand *band) {
            ++readyCalls;
            return band->photoIndex != s.readyFails;
        };
        uint32_t y = 0;
        while (y < height && window.addRow(&rows[static_cast<size_t>(y) * rowBytes], rowBytes, open, ready))
            ++y;
        ASSERT_LT(y, height) << "the window never stopped";
        if (s.openFails != kNone) {
            // Band 1 opens before band 0 is complete, at a row that is then
            // not taken, and no band left the window.
            EXPECT_GT(y, 0u);
            EXPECT_LT(y, rowsPerBand);
            EXPECT_EQ(window.rowsTaken(), y);
            EXPECT_EQ(readyCalls, 0u);
        } else {
            // The row that completed band 0 was taken, past its own rows.
            EXPECT_GT(y + 1, rowsPerBand);
            EXPECT_EQ(window.rowsTaken(), y + 1);
            EXPECT_EQ(readyCalls, 1u);
        }
    }
}

}  // namespace
