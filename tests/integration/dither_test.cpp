// Dithered 1-bit output: the brightness and contrast curves, the threshold
// conversion, the choice of the dither entry, the 1-bit rows with their
// border, loading the dither library, and the project's own library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "Convert.h"
#include "Dither.h"
#include "MacMemory.h"
#include "Main.h"

namespace {

const std::string kLibrary = ZL_BINARY_DIR "/libzldither.so";

std::vector<int> curve(bool contrast, short value)
{
    unsigned char t[256];
    memset(t, 0xAA, sizeof t);
    if (contrast)
        CreateContrastGammaFinction(t, 100, 0, -100, value);
    else
        CreateBrightnessGammaFinction(t, 100, 0, -100, value);
    return std::vector<int>(t, t + 256);
}

// ---------------------------------------------------------------------------
// Curves

TEST(GammaCurves, Examples)
{
    struct Case {
        bool contrast;
        short value;
        std::vector<std::pair<int, int>> entries;  // index, value
    } cases[] = {
        {false, 50, {{0, 0}, {30, 10}, {191, 64}, {192, 66}, {200, 90}, {255, 255}}},
        {false, -50, {{0, 0}, {1, 3}, {30, 90}, {63, 189}, {64, 191}, {100, 203}, {255, 255}}},
        {true, 50, {{0, 0}, {30, 10}, {95, 32}, {96, 33}, {128, 129}, {159, 222}, {160, 223},
                    {255, 255}}},
        // Near the ends the straight lines go on where 16.16 values would
        // have overflowed: brightness 99 meets the line through (255, 255)
        // of slope 199 at 253.725.
        {false, 99, {{0, 0}, {253, 1}, {254, 56}, {255, 255}}},
        {false, -99, {{0, 0}, {1, 199}, {2, 254}, {254, 255}, {255, 255}}},
        {true, -99, {{0, 0}, {1, 127}, {127, 127}, {128, 128}, {254, 128}, {255, 255}}},
    };
    for (const Case &c : cases) {
        std::vector<int> t = curve(c.contrast, c.value);
        for (auto [i, v] : c.entries)
            EXPECT_EQ(t[i], v) << (c.contrast ? "contrast " : "brightness ") << c.value
                               << ", entry " << i;
    }
}

TEST(GammaCurves, FixedForms)
{
    std::vector<int> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[i] = i;
    EXPECT_EQ(curve(false, 0), identity);
    EXPECT_EQ(curve(true, 0), identity);

    std::vector<int> expected(256, 0);
    expected[255] = 255;
    EXPECT_EQ(curve(false, 100), expected);
    expected.assign(256, 255);
    expected[0] = 0;
    EXPECT_EQ(curve(false, -100), expected);

    for (int i = 0; i < 256; ++i)
        expected[i] = i < 128 ? 0 : 255;
    EXPECT_EQ(curve(true, 100), expected);
    for (int i = 0; i < 256; ++i)
        expected[i] = i == 0 ? 0 : i == 255 ? 255 : i < 128 ? 127 : 128;
    EXPECT_EQ(curve(true, -100), expected);
}

// Every value of the dither options gives a rising curve from 0 to 255.
TEST(GammaCurves, EveryValueRisesFromBlackToWhite)
{
    for (int contrast = 0; contrast < 2; ++contrast) {
        for (int v = -100; v <= 100; ++v) {
            std::vector<int> t = curve(contrast, static_cast<short>(v));
            EXPECT_EQ(t[0], 0) << contrast << " " << v;
            EXPECT_EQ(t[255], 255) << contrast << " " << v;
            for (int i = 1; i < 256; ++i)
                ASSERT_LE(t[i - 1], t[i]) << (contrast ? "contrast " : "brightness ") << v
                                          << " at " << i;
        }
    }
    // Values outside the range act as the nearest end.
    EXPECT_EQ(curve(false, 300), curve(false, 100));
    EXPECT_EQ(curve(true, -300), curve(true, -100));
}

TEST(GammaCurves, ComposeAndCopy)
{
    unsigned char table[256], curveTable[256], copy[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<unsigned char>(255 - i);
        curveTable[i] = static_cast<unsigned char>(i / 2);
    }
    CopyGammaFunction(table, copy);
    EXPECT_EQ(memcmp(copy, table, 256), 0);
    AppendGammaFunction(table, curveTable);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], 255 - i / 2) << i;
}

// ---------------------------------------------------------------------------
// Threshold conversion

TEST(ThresholdConversion, SmallestEntryReachingTheThreshold)
{
    unsigned char gamma[256];
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<unsigned char>(i / 2);  // never above 127
    unsigned char matrix[] = {0, 1, 2, 3, 100, 127, 128, 200, 255};
    AppendGammaToDitherPattern(matrix, gamma, sizeof matrix);
    const unsigned char expected[] = {0, 2, 4, 6, 200, 254, 255, 255, 255};
    EXPECT_EQ(std::vector<int>(matrix, matrix + sizeof matrix),
              std::vector<int>(expected, expected + sizeof expected));

    // Identity: the thresholds stay.
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<unsigned char>(i);
    unsigned char same[] = {0, 1, 77, 254, 255};
    AppendGammaToDitherPattern(same, gamma, sizeof same);
    EXPECT_EQ(std::vector<int>(same, same + 5), (std::vector<int>{0, 1, 77, 254, 255}));
}

// ---------------------------------------------------------------------------
// InitDitherTable with tables of the test's own

struct FakeLibrary {
    // One table per symbol, each entry with its own cell size so that the
    // choice shows: width = 10 * symbol + 1, height = entry + 1.
    std::vector<unsigned char> matrices[5][6];
    unsigned char gamma[5][6][256];
    dither_entry tables[5][6];

    FakeLibrary()
    {
        for (int s = 0; s < 5; ++s)
            for (int e = 0; e < 6; ++e) {
                const int w = 10 * s + 1, h = e + 1;
                matrices[s][e].resize(w * h);
                for (int i = 0; i < w * h; ++i)
                    matrices[s][e][i] = static_cast<unsigned char>(1 + (i * 37) % 255);
                for (int i = 0; i < 256; ++i)
                    gamma[s][e][i] = static_cast<unsigned char>(i);
                tables[s][e] = {matrices[s][e].data(), gamma[s][e], static_cast<uint16_t>(w),
                                static_cast<uint16_t>(h)};
            }
    }
    // Symbols in the record's order: 600x2400, 600x1200, 600x600, 300x300,
    // 1200x1200.
    void install(zel_raster &r)
    {
        r.ditherGamma600x2400 = tables[0];
        r.ditherGamma600x1200 = tables[1];
        r.ditherGamma600x600 = tables[2];
        r.ditherGamma300x300 = tables[3];
        r.ditherGamma1200x1200 = tables[4];
    }
};

// The filter's context: the library's messages on standard error.
const JobContext &filterContext()
{
    static const JobContext context = filterJobContext();
    return context;
}

struct Record {
    zel_raster r{};
    Record() { r.context = &filterContext(); }
    ~Record()
    {
        if (r.gammaTable)
            DisposeHandle(r.gammaTable);
        if (r.ditherMatrix)
            DisposeHandle(r.ditherMatrix);
    }
    const unsigned char *matrix() const
    {
        return reinterpret_cast<const unsigned char *>(*r.ditherMatrix);
    }
    const unsigned char *gamma() const
    {
        return reinterpret_cast<const unsigned char *>(*r.gammaTable);
    }
};

TEST(InitDitherTable, TableByResolutionCode)
{
    FakeLibrary lib;
    // Code -> symbol index in FakeLibrary (0 600x2400, 1 600x1200, 2 600x600,
    // 3 300x300, 4 1200x1200).
    const int symbolOf[15] = {3, 2, 3, 3, 3, 3, 3, 1, 2, 3, 0, 3, 4, 3, 3};
    for (int code = 0; code < 15; ++code) {
        Record rec;
        lib.install(rec.r);
        rec.r.resolutionCode = code;
        rec.r.ditherPattern = 1;
        rec.r.ditherSize = 1;
        ASSERT_EQ(InitDitherTable(&rec.r, 0), 0);
        EXPECT_EQ(rec.r.ditherCellSize.h, 10 * symbolOf[code] + 1) << "code " << code;
        EXPECT_EQ(rec.r.ditherCellSize.v, 1) << "code " << code;
    }
}

TEST(InitDitherTable, EntryByPatternAndSize)
{
    FakeLibrary lib;
    struct Case {
        int pattern, size, entry;
    } cases[] = {
        {1, 1, 0}, {1, 2, 1}, {1, 3, 2}, {2, 1, 3}, {2, 2, 4}, {2, 3, 5},
        // Missing or unknown: Mesh / Normal in place of what is missing.
        {0, 0, 1}, {0, 3, 2}, {2, 0, 4}, {3, 1, 0}, {1, 4, 1}, {-1, -1, 1},
    };
    for (const Case &c : cases) {
        Record rec;
        lib.install(rec.r);
        rec.r.resolutionCode = 1;
        rec.r.ditherPattern = c.pattern;
        rec.r.ditherSize = c.size;
        ASSERT_EQ(InitDitherTable(&rec.r, 0), 0);
        EXPECT_EQ(rec.r.ditherCellSize.v, c.entry + 1) << c.pattern << "/" << c.size;
        EXPECT_EQ(rec.r.ditherCellSize.h, 21);
        const auto &m = lib.matrices[2][c.entry];
        EXPECT_EQ(memcmp(rec.matrix(), m.data(), m.size()), 0);
    }
}

// The page's copies: thresholds through the gamma table after brightness
// and contrast; the library's tables stay as they are.
TEST(InitDitherTable, AppliesTheCurvesToTheCopies)
{
    unsigned char thresholds[8] = {1, 10, 64, 66, 90, 128, 200, 255};
    unsigned char gamma[256];
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<unsigned char>(i);
    dither_entry entries[6];
    for (auto &e : entries)
        e = {thresholds, gamma, 4, 2};

    Record rec;
    rec.r.ditherGamma600x600 = rec.r.ditherGamma300x300 = rec.r.ditherGamma600x1200 =
        rec.r.ditherGamma600x2400 = rec.r.ditherGamma1200x1200 = entries;
    rec.r.ditherPattern = 2;
    rec.r.ditherSize = 3;

    // Neither: the gamma table and the thresholds are the library's.
    ASSERT_EQ(InitDitherTable(&rec.r, 0), 0);
    EXPECT_EQ(memcmp(rec.gamma(), gamma, 256), 0);
    EXPECT_EQ(memcmp(rec.matrix(), thresholds, 8), 0);
    EXPECT_EQ(rec.r.ditherCellSize.v, 2);
    EXPECT_EQ(rec.r.ditherCellSize.h, 4);

    // Brightness 50 (entries 29 -> 10, 191 -> 64, 192 -> 66, 200 -> 90):
    // a threshold t becomes the smallest darkness whose curve value is t.
    rec.r.brightness = 50;
    Handle oldMatrix = rec.r.ditherMatrix;
    ASSERT_EQ(InitDitherTable(&rec.r, 0), 0);
    EXPECT_NE(rec.r.ditherMatrix, nullptr);
    (void)oldMatrix;
    const std::vector<int> bright = curve(false, 50);
    EXPECT_EQ(std::vector<int>(rec.gamma(), rec.gamma() + 256), bright);
    const int expected[8] = {2, 29, 191, 192, 200, 213, 237, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rec.matrix()[i], expected[i]) << i;
    EXPECT_EQ(thresholds[2], 64);  // the library's matrix is untouched

    // Brightness, then contrast.
    rec.r.contrast = -100;
    ASSERT_EQ(InitDitherTable(&rec.r, 0), 0);
    const std::vector<int> flat = curve(true, -100);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(rec.gamma()[i], bright[flat[i]]) << i;
}

TEST(InitDitherTable, RefusesAnEmptyCell)
{
    unsigned char thresholds[4] = {1, 2, 3, 4};
    unsigned char gamma[256] = {};
    dither_entry entries[6];
    for (auto &e : entries)
        e = {thresholds, gamma, 2, 2};
    entries[1].width = 0;
    entries[4].height = 0;
    for (int pattern : {1, 2}) {
        Record rec;
        rec.r.ditherGamma600x600 = rec.r.ditherGamma300x300 = rec.r.ditherGamma600x1200 =
            rec.r.ditherGamma600x2400 = rec.r.ditherGamma1200x1200 = entries;
        rec.r.ditherPattern = pattern;
        rec.r.ditherSize = 2;
        testing::internal::CaptureStderr();
        EXPECT_NE(InitDitherTable(&rec.r, 0), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // No tables at all (nothing loaded): refused as well.
    Record none;
    testing::internal::CaptureStderr();
    EXPECT_NE(InitDitherTable(&none.r, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ERROR: ", 0), 0u);
}

// ---------------------------------------------------------------------------
// The 1-bit rows

// The rule as written, pixel by pixel: the byte being assembled is stored
// after 8 pixels and at the last pixel of the row; a border pixel clears the
// three bytes before the current output position.
std::vector<unsigned char> referenceRows(const zel_raster &r, const std::vector<unsigned char> &src)
{
    std::vector<unsigned char> out(static_cast<size_t>(r.planeBytesPerLine) * r.rasterHeight, 0);
    const int H = r.ditherCellSize.v, W = r.ditherCellSize.h;
    const unsigned char *m = reinterpret_cast<const unsigned char *>(*r.ditherMatrix);
    for (int y = 0; y < r.rasterHeight; ++y) {
        const unsigned char *row = m + (y % H) * W;
        const unsigned char *t = row;
        size_t pos = static_cast<size_t>(y) * r.planeBytesPerLine;
        unsigned cur = 0;
        int bits = 0;
        for (int x = 0; x < r.rasterWidth; ++x) {
            const unsigned char *p = &src[static_cast<size_t>(y) * r.rasterBytesPerLine + 3 * x];
            const int grey = (77 * p[0] + 151 * p[1] + 28 * p[2]) / 256;
            if (255 - grey >= *t)
                cur |= 0x80u >> bits;
            if (++t == row + W)
                t = row;
            if (++bits == 8 || x == r.rasterWidth - 1) {
                out[pos++] = static_cast<unsigned char>(cur);
                cur = 0;
                bits = 0;
            }
            if (r.supportBorder &&
                (y == 0 || y == r.rasterHeight - 1 || x == 0 || x == r.rasterWidth - 1))
                for (size_t q = pos >= 3 ? pos - 3 : 0; q < pos; ++q)
                    out[q] = 0;
        }
    }
    return out;
}

struct Page {
    Record rec;
    std::vector<unsigned char> src;

    Page(int width, int height, int cellRows, int cellColumns,
         const std::vector<unsigned char> &thresholds, int extraBytes = 0)
    {
        zel_raster &r = rec.r;
        r.rasterWidth = width;
        r.rasterHeight = height;
        r.rasterBytesPerLine = 3 * width + extraBytes;
        r.planeBytesPerLine = static_cast<uint32_t>((width + 7) / 8);
        r.ditherCellSize.v = static_cast<int16_t>(cellRows);
        r.ditherCellSize.h = static_cast<int16_t>(cellColumns);
        r.ditherMatrix = NewHandle(thresholds.size());
        memcpy(*r.ditherMatrix, thresholds.data(), thresholds.size());
        src.assign(static_cast<size_t>(r.rasterBytesPerLine) * height, 255);
    }
    void set(int x, int y, unsigned char b0, unsigned char b1, unsigned char b2)
    {
        unsigned char *p = &src[static_cast<size_t>(y) * rec.r.rasterBytesPerLine + 3 * x];
        p[0] = b0;
        p[1] = b1;
        p[2] = b2;
    }
    void grey(int x, int y, unsigned char g) { set(x, y, g, g, g); }
    std::vector<unsigned char> run()
    {
        std::vector<unsigned char> out(
            static_cast<size_t>(rec.r.planeBytesPerLine) * rec.r.rasterHeight + 16, 0xEE);
        PrintCMYK1Bit(&rec.r, src.data(), out.data());
        for (size_t i = out.size() - 16; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "written past the rows";
        out.resize(out.size() - 16);
        return out;
    }
};

TEST(OneBitRows, TenPixelRowIsTwoBytes)
{
    Page page(10, 1, 1, 1, {128});
    for (int x : {0, 2, 8, 9})
        page.grey(x, 0, 0);
    EXPECT_EQ(page.run(), (std::vector<unsigned char>{0xA0, 0xC0}));
    page.grey(8, 0, 255);
    EXPECT_EQ(page.run(), (std::vector<unsigned char>{0xA0, 0x40}));
}

TEST(OneBitRows, WhiteAndBlackPixels)
{
    // A white pixel prints only where the threshold is 0, a black one for
    // every threshold, 255 included; a grey g prints when 255 - g >= t.
    const std::vector<unsigned char> thresholds = {0, 1, 128, 255, 100, 100, 100, 100};
    Page white(8, 1, 1, 8, thresholds);
    EXPECT_EQ(white.run(), std::vector<unsigned char>{0x80});
    Page black(8, 1, 1, 8, thresholds);
    for (int x = 0; x < 8; ++x)
        black.grey(x, 0, 0);
    EXPECT_EQ(black.run(), std::vector<unsigned char>{0xFF});
    Page grey(8, 1, 1, 8, thresholds);
    const unsigned char g[8] = {255, 254, 127, 1, 155, 156, 154, 0};
    for (int x = 0; x < 8; ++x)
        grey.grey(x, 0, g[x]);
    // 255-g: 0 1 128 254 100 99 101 255 against 0 1 128 255 100 100 100 100
    EXPECT_EQ(grey.run(), std::vector<unsigned char>{0b11101011});

    // The grey value weighs the bytes 77, 151, 28 (out of 256).
    Page weights(3, 1, 1, 1, {180});
    weights.set(0, 0, 0, 255, 255);    // grey 178: 255-178 = 77 < 180
    weights.set(1, 0, 255, 0, 255);    // grey 104: 151 < 180
    weights.set(2, 0, 0, 0, 255);      // grey 27: 228 >= 180
    EXPECT_EQ(weights.run(), std::vector<unsigned char>{0x20});
}

TEST(OneBitRows, MatrixRowsAndColumnsCycle)
{
    // A cell of 4 rows: only matrix row 1 prints a darkness of 100, so page
    // rows 1 and 5 print.
    Page rows(8, 8, 4, 1, {200, 50, 200, 200});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            rows.grey(x, y, 155);
    EXPECT_EQ(rows.run(), (std::vector<unsigned char>{0, 0xFF, 0, 0, 0, 0xFF, 0, 0}));

    // Three columns across byte boundaries: every third pixel prints.
    Page columns(20, 1, 1, 3, {50, 200, 200});
    for (int x = 0; x < 20; ++x)
        columns.grey(x, 0, 155);
    EXPECT_EQ(columns.run(), (std::vector<unsigned char>{0b10010010, 0b01001001, 0b00100000}));
}

TEST(OneBitRows, BorderClearsTheBytesBeforeTheByteBeingAssembled)
{
    // A black page of 40 x 4 pixels, 5 bytes a row: the first and last rows
    // are cleared, and in the rows between the last three bytes.
    Page page(40, 4, 1, 1, {1});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x)
            page.grey(x, y, 0);
    page.rec.r.supportBorder = 1;
    const std::vector<unsigned char> expected = {
        0, 0, 0, 0, 0,  0xFF, 0xFF, 0, 0, 0,  0xFF, 0xFF, 0, 0, 0,  0, 0, 0, 0, 0};
    EXPECT_EQ(page.run(), expected);
}

// The rows against the rule pixel by pixel, on random pages: many widths
// (narrow rows, where the border reaches into the rows before), cells of
// odd sizes, white areas, thresholds of 0, with and without the border.
TEST(OneBitRows, AgreeWithThePixelRule)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + static_cast<int>(rng() % 45);
        const int height = 1 + static_cast<int>(rng() % 7);
        const int cellRows = 1 + static_cast<int>(rng() % 5);
        const int cellColumns = 1 + static_cast<int>(rng() % 11);
        std::vector<unsigned char> thresholds(cellRows * cellColumns);
        for (auto &t : thresholds)
            t = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 2 : rng() % 256);
        Page page(width, height, cellRows, cellColumns, thresholds, static_cast<int>(rng() % 3));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (rng() % 3 == 0)
                    page.set(x, y, static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                             static_cast<unsigned char>(rng()));
        page.rec.r.supportBorder = static_cast<uint8_t>(round % 2);
        ASSERT_EQ(page.run(), referenceRows(page.rec.r, page.src))
            << "width " << width << " height " << height << " cell " << cellRows << "x"
            << cellColumns << " border " << round % 2;
    }
}

TEST(OneBitRows, RowsStayInsideTheirBytes)
{
    // Fewer row bytes than the width needs: only the pixels that fit.
    Page page(20, 2, 1, 1, {1});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x)
            page.grey(x, y, 0);
    page.rec.r.planeBytesPerLine = 2;
    EXPECT_EQ(page.run(), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// ---------------------------------------------------------------------------
// Loading the library

// The file itself, not a link to it (libraries are loaded only from paths
// without links).
std::string libcupsPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&cupsGetOption), &info) || !info.dli_fname)
        return "";
    char *real = realpath(info.dli_fname, nullptr);
    std::string path = real ? real : "";
    free(real);
    return path;
}

TEST(LoadLibraries, OurLibraryLoads)
{
    zel_raster r{};
    r.context = &filterContext();
    r.ditherLibraryPath = kLibrary.c_str();
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadLibraries(&r), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(r.ditherLibrary, nullptr);
    for (dither_entry *t : {r.ditherGamma600x2400, r.ditherGamma600x1200, r.ditherGamma600x600,
                            r.ditherGamma300x300, r.ditherGamma1200x1200})
        EXPECT_NE(t, nullptr);
    releaseLibraries(&r);
    EXPECT_EQ(r.ditherLibrary, nullptr);
}

TEST(LoadLibraries, FailuresAreReported)
{
    const std::string cups = libcupsPath();
    ASSERT_FALSE(cups.empty());
    struct Case {
        std::string path;
        bool opens;
        std::string error;  // the one "ERROR: " line, after any "DEBUG: " line
        std::string debug;  // in the "DEBUG: " line; empty: none
    } cases[] = {
        {"/nonexistent/libzldither.so", false,
         "ERROR: Unable to load the dither library \"/nonexistent/libzldither.so\"\n",
         "/nonexistent cannot be opened: No such file or directory"},
        {"libzldither.so", false,
         "ERROR: The dither library \"libzldither.so\" is not given as a full path\n", ""},
        {cups, true,
         "ERROR: The dither library \"" + cups +
             "\" lacks the table(s) ditherGamma600x2400, ditherGamma600x1200, "
             "ditherGamma600x600, ditherGamma300x300, ditherGamma1200x1200\n",
         ""},
    };
    for (const Case &c : cases) {
        zel_raster r{};
        r.context = &filterContext();
        r.ditherLibraryPath = c.path.c_str();
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadLibraries(&r), 1) << c.path;
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string debug = c.debug.empty() ? "" : "DEBUG: The dither library is not loaded: " + c.debug + "\n";
        EXPECT_EQ(err, debug + c.error);
        // A library that opened stays for releaseLibraries.
        EXPECT_EQ(r.ditherLibrary != nullptr, c.opens) << c.path;
        releaseLibraries(&r);
        EXPECT_EQ(r.ditherLibrary, nullptr);
    }
}

// ---------------------------------------------------------------------------
// The project's dither library

TEST(DitherLibrary, TablesAreUsableScreens)
{
    void *lib = dlopen(kLibrary.c_str(), RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    struct Symbol {
        const char *name;
        int ratio;  // vertical / horizontal resolution
    } symbols[] = {{"ditherGamma600x2400", 4}, {"ditherGamma600x1200", 2},
                   {"ditherGamma600x600", 1}, {"ditherGamma300x300", 1},
                   {"ditherGamma1200x1200", 1}};
    for (const Symbol &s : symbols) {
        auto *table = static_cast<const dither_entry *>(dlsym(lib, s.name));
        ASSERT_NE(table, nullptr) << s.name;
        for (int e = 0; e < 6; ++e) {
            const dither_entry &entry = table[e];
            const std::string where = std::string(s.name) + " entry " + std::to_string(e);
            ASSERT_GT(entry.width, 0) << where;
            // Square on paper.
            EXPECT_EQ(entry.height, entry.width * s.ratio) << where;
            // Fine, Normal, Coarse grow; Mesh and LineArt have the same sizes.
            if (e % 3) {
                EXPECT_GT(entry.width, table[e - 1].width) << where;
            }
            if (e >= 3) {
                EXPECT_EQ(entry.width, table[e - 3].width) << where;
            }
            EXPECT_EQ(entry.gamma[0], 0) << where;
            EXPECT_EQ(entry.gamma[255], 255) << where;
            for (int i = 1; i < 256; ++i)
                ASSERT_LE(entry.gamma[i - 1], entry.gamma[i]) << where;
            // Thresholds 1..255, spread evenly: darkness d covers
            // floor(d * n / 255) of the n cells' pixels.
            const int n = entry.width * entry.height;
            std::vector<int> count(256, 0);
            for (int i = 0; i < n; ++i)
                ++count[entry.matrix[i]];
            EXPECT_EQ(count[0], 0) << where;
            int covered = 0;
            for (int d = 0; d < 256; ++d) {
                covered += count[d];
                ASSERT_EQ(covered, d * n / 255) << where << " darkness " << d;
            }
        }
    }
    dlclose(lib);
}

// Clustered dots: at a quarter of the darkness the printed pixels of a Mesh
// cell form few connected groups (two dots per cell at 45 degrees), those
// of a LineArt cell form lines (every row of the cell has some).
TEST(DitherLibrary, MeshIsClusteredAndLineArtIsLines)
{
    void *lib = dlopen(kLibrary.c_str(), RTLD_LAZY);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto *table = static_cast<const dither_entry *>(dlsym(lib, "ditherGamma600x600"));
    ASSERT_NE(table, nullptr);
    for (int e = 0; e < 6; ++e) {
        const dither_entry &entry = table[e];
        const int w = entry.width, h = entry.height;
        auto on = [&](int x, int y) {
            x = ((x % w) + w) % w;
            y = ((y % h) + h) % h;
            return entry.matrix[y * w + x] <= 64;
        };
        // Connected groups on the torus of the cell.
        std::vector<int> seen(w * h, 0);
        int groups = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!on(x, y) || seen[y * w + x])
                    continue;
                ++groups;
                std::vector<std::pair<int, int>> stack{{x, y}};
                seen[y * w + x] = 1;
                while (!stack.empty()) {
                    auto [cx, cy] = stack.back();
                    stack.pop_back();
                    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                        const int nx = ((cx + dx) % w + w) % w, ny = ((cy + dy) % h + h) % h;
                        if (on(nx, ny) && !seen[ny * w + nx]) {
                            seen[ny * w + nx] = 1;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
        if (e < 3) {
            EXPECT_EQ(groups, 2) << "Mesh entry " << e;
        } else {
            for (int y = 0; y < h; ++y) {
                bool any = false;
                for (int x = 0; x < w; ++x)
                    any |= on(x, y);
                EXPECT_TRUE(any) << "LineArt entry " << e << " row " << y;
            }
        }
    }
    dlclose(lib);
}

}  // namespace
