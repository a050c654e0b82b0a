// The band-wise enhancement against the whole-image call: for a table of
// images of every size class and kind of content, every band split gives
// the bytes of VRM_img_proc_ex, on one thread and on four, each band
// reading only the input rows it asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CSC_band.h"
#include "CSC_img_proc.h"
#include "photo_image.h"

namespace {

using photo_test::content;

constexpr uint8_t kPadIn = 0x5A;    // pad bytes of the input rows
constexpr uint8_t kPadOut = 0xC3;   // output bytes the pass must not write

// Bitmap rows (memory order) at any stride >= the pixel bytes.
struct Rows {
    int width = 0;
    int height = 0;
    size_t pixelBytes = 0;   // bytes of one row's pixels
    size_t stride = 0;
    std::vector<uint8_t> bytes;

    uint8_t *row(int r) { return bytes.data() + static_cast<size_t>(r) * stride; }
    const uint8_t *row(int r) const { return bytes.data() + static_cast<size_t>(r) * stride; }
};

Rows restride(const Rows &from, size_t stride, uint8_t pad)
{
    Rows to = from;
    to.stride = stride;
    to.bytes.assign(stride * static_cast<size_t>(from.height), pad);
    for (int r = 0; r < from.height; ++r)
        memcpy(to.row(r), from.row(r), from.pixelBytes);
    return to;
}

// The positive-height 24-bit bitmap the filter builds: raster row r is
// memory row r, the raster's top row first.
Rows raster_bitmap(content kind, int w, int h, uint32_t seed)
{
    Rows rows;
    rows.width = w;
    rows.height = h;
    rows.pixelBytes = static_cast<size_t>(w) * 3;
    rows.stride = photo_test::stride24(w);
    rows.bytes.assign(rows.stride * static_cast<size_t>(h), 0);
    for (int r = 0; r < h; ++r)
        photo_test::content_row(kind, w, h, r, seed, rows.row(r));
    return rows;
}

// VRM_img_proc_ex on rows at the bitmap's own stride. (The header is not
// copied: masks may follow it.)
Rows whole_image(const tagBITMAPINFO &hd, const Rows &in)
{
    Rows out = in;
    std::fill(out.bytes.begin(), out.bytes.end(), 0);
    EXPECT_EQ(VRM_img_proc_ex(const_cast<tagBITMAPINFO *>(&hd),
                              const_cast<uint8_t *>(in.bytes.data()), nullptr, out.bytes.data()),
              1);
    return out;
}

// Band boundaries: bands of `height` rows, or of varying heights when
// height is 0.
std::vector<int> split(int rows, int height, uint32_t seed)
{
    std::vector<int> cuts = {0};
    uint32_t state = seed * 747796405u + 1u;
    while (cuts.back() < rows) {
        int step = height;
        if (height == 0) {
            state = state * 1664525u + 1013904223u;
            step = 1 + static_cast<int>((state >> 16) % 300);
        }
        cuts.push_back(std::min(rows, cuts.back() + step));
    }
    return cuts;
}

enum class RowSource {
    copied,     // each band gets fresh copies of exactly its rows
    shared,     // every band points into the one shared page
    in_place,   // each band's own copies, enhanced in place
};

const char *source_name(RowSource s)
{
    return s == RowSource::copied ? "copied rows" : s == RowSource::shared ? "shared rows" : "in place";
}

// Runs the bands on `threads` threads (bands taken in turn from a shared
// counter), each with its own scratch. The output has a stride of its own,
// pre-filled with kPadOut.
Rows band_wise(const tagBITMAPINFO &hd, const Rows &in, const std::vector<int> &cuts, int threads,
               RowSource source, size_t outStride)
{
    Rows out = in;
    out.stride = outStride;
    out.bytes.assign(outStride * static_cast<size_t>(in.height), kPadOut);
    VRM_band_plan plan;
    EXPECT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    auto worker = [&]() {
        VRM_band_scratch scratch = {};
        for (size_t b = next++; b + 1 < cuts.size(); b = next++) {
            const int y0 = cuts[b], y1 = cuts[b + 1];
            int32_t first = -1, end = -1;
            if (VRM_band_rows_needed(&plan, y0, y1, &first, &end) != VRM_BAND_OK || first > y0 ||
                end < y1 || first < 0 || end > in.height) {
                ++failures;
                continue;
            }
            std::vector<uint8_t> copy;
            std::vector<const void *> rows(static_cast<size_t>(end - first));
            if (source == RowSource::in_place) {
                // The band's rows at the output stride; the pass writes its
                // output over them.
                copy.assign(static_cast<size_t>(end - first) * outStride, kPadOut);
                for (int r = first; r < end; ++r) {
                    uint8_t *to = copy.data() + static_cast<size_t>(r - first) * outStride;
                    memcpy(to, in.row(r), in.pixelBytes);
                    rows[r - first] = to;
                }
                uint8_t *band = copy.data() + static_cast<size_t>(y0 - first) * outStride;
                if (VRM_band_proc(&plan, &scratch, y0, y1, rows.data(), band, outStride) !=
                    VRM_BAND_OK)
                    ++failures;
                memcpy(out.row(y0), band, static_cast<size_t>(y1 - y0) * outStride);
                continue;
            }
            if (source == RowSource::copied) {
                // Only these rows exist for the band: reading any other is
                // reading outside the copy.
                copy.resize(static_cast<size_t>(end - first) * in.pixelBytes + 1);
                for (int r = first; r < end; ++r) {
                    uint8_t *to = copy.data() + static_cast<size_t>(r - first) * in.pixelBytes;
                    memcpy(to, in.row(r), in.pixelBytes);
                    rows[r - first] = to;
                }
            } else {
                for (int r = first; r < end; ++r)
                    rows[r - first] = in.row(r);
            }
            if (VRM_band_proc(&plan, &scratch, y0, y1, rows.data(), out.row(y0), outStride) !=
                VRM_BAND_OK)
                ++failures;
        }
        VRM_band_scratch_free(&scratch);
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    VRM_band_plan_free(&plan);
    return out;
}

// First row whose pixels differ, or -1; pad bytes of the band-wise output
// must still hold kPadOut.
int first_bad_row(const Rows &want, const Rows &got, std::string *why)
{
    for (int r = 0; r < want.height; ++r) {
        if (memcmp(want.row(r), got.row(r), want.pixelBytes) != 0) {
            size_t x = 0;
            while (want.row(r)[x] == got.row(r)[x])
                ++x;
            *why = "pixel byte " + std::to_string(x) + ": want " + std::to_string(want.row(r)[x]) +
                   ", got " + std::to_string(got.row(r)[x]);
            return r;
        }
        for (size_t i = got.pixelBytes; i < got.stride; ++i) {
            if (got.row(r)[i] != kPadOut) {
                *why = "pad byte " + std::to_string(i) + " written";
                return r;
            }
        }
    }
    return -1;
}

struct Case {
    int width;
    int height;
    content kind;
    uint32_t seed;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.width << "x" << c.height << " " << photo_test::content_name(c.kind) << " seed "
        << c.seed;
}

std::string name_of(const Case &c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
           photo_test::content_name(c.kind);
}

// Band heights for an image: every height up to 24 rows for small images,
// otherwise a spread from 1 row to the whole image (fewer for a full page),
// and bands of varying heights (0).
std::vector<int> band_heights(int h)
{
    std::vector<int> heights;
    if (h <= 24) {
        for (int b = 1; b <= h; ++b)
            heights.push_back(b);
    } else if (h <= 2000) {
        for (int b : {1, 2, 3, 7, 8, 16, 31, 64, 255, 256, 257})
            if (b < h)
                heights.push_back(b);
        heights.push_back(h);
    } else {
        heights = {1, 8, 256, 257, h};
    }
    heights.push_back(0);
    return heights;
}

struct BandRun {
    int threads;
    RowSource source;
};

class PhotoBand : public ::testing::TestWithParam<Case> {};

TEST_P(PhotoBand, EveryBandSplitGivesTheWholeImageBytes)
{
    const Case c = GetParam();
    const Rows page = raster_bitmap(c.kind, c.width, c.height, c.seed);
    const tagBITMAPINFO hd = photo_test::header(c.width, c.height);
    const Rows want = whole_image(hd, page);
    // The filter's raster rows are wider than the pixels: padded input rows,
    // and output rows at yet another stride.
    const Rows padded = restride(page, page.pixelBytes + 13, kPadIn);
    const size_t outStride = page.pixelBytes + 7;
    const std::vector<int> heights = band_heights(c.height);
    for (size_t i = 0; i < heights.size(); ++i) {
        const int bandHeight = heights[i];
        // Every height on one thread from copies of exactly the rows asked
        // for and on four threads from the shared page; every other height
        // in place on four threads as well.
        std::vector<BandRun> runs = {{1, RowSource::copied}, {4, RowSource::shared}};
        if (i % 2 == 0 || bandHeight == 0)
            runs.push_back({4, RowSource::in_place});
        for (const BandRun &run : runs) {
            const Rows got = band_wise(hd, padded, split(c.height, bandHeight, c.seed), run.threads,
                                       run.source, outStride);
            std::string why;
            const int bad = first_bad_row(want, got, &why);
            ASSERT_EQ(bad, -1) << "band height " << bandHeight << " (0: varying), " << run.threads
                               << " threads, " << source_name(run.source) << ": row " << bad
                               << ", " << why;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhotoBand,
    ::testing::Values(
        // Tiny images, smaller than the 7 x 7 window.
        Case{1, 1, content::photo, 1}, Case{2, 1, content::noise, 2}, Case{1, 2, content::noise, 3},
        Case{3, 3, content::gradient, 4}, Case{7, 3, content::photo, 5},
        Case{4, 9, content::noise, 6},
        // Around the 100-pixel working-size rule: 99 keeps the full size,
        // 100 in either direction halves both.
        Case{99, 99, content::photo, 7}, Case{99, 100, content::noise, 8},
        Case{100, 99, content::text, 9}, Case{100, 100, content::photo, 10},
        Case{101, 101, content::noise, 11}, Case{98, 2, content::gradient, 12},
        Case{2, 101, content::photo, 13},
        // One column or one row on a halved image: that side keeps its size.
        Case{1, 150, content::photo, 14}, Case{150, 1, content::noise, 15},
        Case{100, 10, content::photo, 16}, Case{10, 100, content::noise, 17},
        // Odd and even sides, so that ratios fall below 2 or stay at 2.
        Case{160, 120, content::photo, 18}, Case{203, 131, content::photo, 19},
        Case{204, 131, content::noise, 20}, Case{203, 132, content::text, 21},
        Case{257, 300, content::gradient, 22}, Case{300, 257, content::flat, 24},
        Case{333, 333, content::flat, 27}, Case{120, 81, content::flat, 25},
        Case{640, 480, content::text, 26},
        Case{517, 683, content::noise, 27}, Case{1001, 777, content::photo, 28},
        // A full 600-dpi Letter page.
        Case{5100, 6600, content::photo, 29}),
    [](const ::testing::TestParamInfo<Case> &p) { return name_of(p.param); });

// The rows a band asks for: they cover the band, each end of the range
// follows one end of the band, and none lies further than the plan's
// overlap, which is at most 8 rows.
TEST(PhotoBandRows, RangesFollowTheBandEnds)
{
    for (const int w : {1, 5, 99, 100, 203}) {
        for (const int h : {1, 2, 3, 7, 50, 99, 100, 101, 131, 132, 257}) {
            for (const int sign : {1, -1}) {
                const tagBITMAPINFO hd = photo_test::header(w, sign * h);
                VRM_band_plan plan;
                ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
                EXPECT_LE(plan.overlap, 8);
                const bool halved = !(w < 100 && h < 100);
                int widest = 0;
                std::vector<int32_t> firstOf(h + 1, -1), endOf(h + 1, -1);
                for (int y0 = 0; y0 < h; ++y0) {
                    for (int y1 = y0 + 1; y1 <= h; ++y1) {
                        int32_t first, end;
                        ASSERT_EQ(VRM_band_rows_needed(&plan, y0, y1, &first, &end), VRM_BAND_OK);
                        ASSERT_GE(first, 0);
                        ASSERT_LE(first, y0);
                        ASSERT_GE(end, y1);
                        ASSERT_LE(end, h);
                        if (firstOf[y0] < 0)
                            firstOf[y0] = first;
                        if (endOf[y1] < 0)
                            endOf[y1] = end;
                        ASSERT_EQ(first, firstOf[y0]) << w << "x" << h << " band " << y0 << ".." << y1;
                        ASSERT_EQ(end, endOf[y1]) << w << "x" << h << " band " << y0 << ".." << y1;
                        widest = std::max({widest, y0 - first, end - y1});
                    }
                }
                EXPECT_EQ(widest, plan.overlap) << w << "x" << h;
                for (int y = 1; y < h; ++y) {
                    EXPECT_LE(firstOf[y - 1], firstOf[y]);
                    EXPECT_LE(endOf[y], endOf[y + 1]);
                }
                // Full size: three rows (the sharpening window); halved: the
                // window at half size, and one more working row for the
                // enlargement.
                if (h >= 20) {
                    EXPECT_EQ(plan.overlap, halved ? 8 : 3) << w << "x" << h;
                }
                int32_t first = -1, end = -1;
                EXPECT_EQ(VRM_band_rows_needed(&plan, 3 % (h + 1), 3 % (h + 1), &first, &end),
                          VRM_BAND_OK);
                EXPECT_EQ(first, end);
                VRM_band_plan_free(&plan);
            }
        }
    }
}

// Every height up to a 1200-dpi Letter page: no band reaches more than 9
// rows beyond either end. (On tall pages the float row positions of the
// enlargement fall just below some whole numbers, which moves a band's
// first working row up by one.)
TEST(PhotoBandRows, OverlapOfEveryHeight)
{
    int widest = 0;
    for (int h = 1; h <= 13200; ++h) {
        for (const int w : {1, 100}) {
            if (w == 1 && h >= 100)
                continue;   // halved like w = 100
            const tagBITMAPINFO hd = photo_test::header(w, h);
            VRM_band_plan plan;
            ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
            ASSERT_LE(plan.overlap, 9) << w << "x" << h;
            widest = std::max(widest, plan.overlap);
            VRM_band_plan_free(&plan);
        }
    }
    EXPECT_EQ(widest, 9);
}

// Bands of a 24-bit R, G, B bitmap, of 32-bit words with and without masks,
// and of top-down (negative-height) bitmaps give the bytes of the
// whole-image call on the same bitmap.
TEST(PhotoBandFormats, EveryFormatAndRowOrder)
{
    const int w = 131, h = 77;
    const std::vector<uint8_t> px = photo_test::content_image(content::photo, w, h, 40);
    struct Format {
        const char *what;
        uint16_t bits;
        uint32_t compression;
        bool topDown;
        size_t bytesPerPixel;
    };
    const Format formats[] = {
        {"24-bit B, G, R", 24, CSC_BI_RGB, false, 3},
        {"24-bit B, G, R top-down", 24, CSC_BI_RGB, true, 3},
        {"24-bit R, G, B", 24, CSC_BI_BGR, false, 3},
        {"32-bit words", 32, CSC_BI_RGB, true, 4},
        {"32-bit words bottom-up", 32, CSC_BI_BGR, false, 4},
        {"32-bit masked words", 32, CSC_BI_BITFIELDS, false, 4},
    };
    for (const Format &f : formats) {
        struct {
            tagBITMAPINFO info;
            uint32_t more[2];
        } hd;
        memset(&hd, 0, sizeof hd);
        hd.info = photo_test::header(w, f.topDown ? -h : h, f.bits, f.compression);
        if (f.compression == CSC_BI_BITFIELDS) {
            // 5 bits of red, 6 of green, 5 of blue.
            const uint32_t masks[3] = {0xF800u, 0x07E0u, 0x001Fu};
            memcpy(reinterpret_cast<uint8_t *>(&hd) + 40, masks, sizeof masks);
        }
        Rows rows;
        rows.width = w;
        rows.height = h;
        rows.pixelBytes = static_cast<size_t>(w) * f.bytesPerPixel;
        rows.stride = f.bits == 24 ? photo_test::stride24(w) : rows.pixelBytes;
        rows.bytes.assign(rows.stride * h, 0);
        for (int y = 0; y < h; ++y) {
            uint8_t *row = rows.row(f.topDown ? y : h - 1 - y);
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 3];
                uint8_t *q = row + x * f.bytesPerPixel;
                if (f.bits == 24 && f.compression == CSC_BI_BGR) {
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                } else if (f.bits == 24) {
                    memcpy(q, p, 3);
                } else if (f.compression == CSC_BI_BITFIELDS) {
                    const uint32_t word = (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3;
                    memcpy(q, &word, 4);
                } else {
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    q[3] = 0xEE;   // ignored on reading
                }
            }
        }
        const Rows want = whole_image(hd.info, rows);
        for (int bandHeight : {1, 5, 64, 0}) {
            const Rows got = band_wise(hd.info, rows, split(h, bandHeight, 3), 2,
                                       RowSource::copied, rows.pixelBytes + 4);
            std::string why;
            EXPECT_EQ(first_bad_row(want, got, &why), -1) << f.what << ", bands of " << bandHeight
                                                          << ": " << why;
        }
    }
}

// One scratch serves pages of any width, growing and shrinking in turn.
TEST(PhotoBandScratch, ServesPagesOfAnyWidth)
{
    VRM_band_scratch scratch = {};
    for (const int w : {300, 12, 1001, 1, 150}) {
        const int h = 41 + w % 7;
        const Rows page = raster_bitmap(content::noise, w, h, static_cast<uint32_t>(w));
        const tagBITMAPINFO hd = photo_test::header(w, h);
        const Rows want = whole_image(hd, page);
        VRM_band_plan plan;
        ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
        ASSERT_EQ(VRM_band_scratch_reserve(&scratch, &plan), VRM_BAND_OK);
        const size_t reserved = scratch.bytes;
        Rows got = page;
        std::fill(got.bytes.begin(), got.bytes.end(), kPadOut);
        for (int y0 = 0; y0 < h; y0 += 16) {
            const int y1 = std::min(h, y0 + 16);
            int32_t first, end;
            ASSERT_EQ(VRM_band_rows_needed(&plan, y0, y1, &first, &end), VRM_BAND_OK);
            std::vector<const void *> rows;
            for (int r = first; r < end; ++r)
                rows.push_back(page.row(r));
            ASSERT_EQ(VRM_band_proc(&plan, &scratch, y0, y1, rows.data(), got.row(y0), got.stride),
                      VRM_BAND_OK);
            EXPECT_EQ(scratch.bytes, reserved);   // no allocation inside the band
        }
        std::string why;
        EXPECT_EQ(first_bad_row(want, got, &why), -1) << w << ": " << why;
        VRM_band_plan_free(&plan);
    }
    VRM_band_scratch_free(&scratch);
    EXPECT_EQ(scratch.block, nullptr);
}

// The scratch holds a few working rows: its size follows the width, never
// the height.
TEST(PhotoBandScratch, SizeDependsOnTheWidthOnly)
{
    size_t sizes[2] = {};
    int i = 0;
    for (const int h : {200, 13200}) {
        const tagBITMAPINFO hd = photo_test::header(10200, h);
        VRM_band_plan plan;
        ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
        VRM_band_scratch scratch = {};
        ASSERT_EQ(VRM_band_scratch_reserve(&scratch, &plan), VRM_BAND_OK);
        sizes[i++] = scratch.bytes;
        VRM_band_scratch_free(&scratch);
        VRM_band_plan_free(&plan);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
    EXPECT_LT(sizes[0], size_t(2) << 20);   // under 2 MiB for a 1200-dpi Letter width
    const tagBITMAPINFO hd = photo_test::header(10200, 9);
    VRM_band_plan plan;
    ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
    EXPECT_EQ(VRM_band_scratch_bytes(&plan), sizes[0]);
    VRM_band_plan_free(&plan);
}

// Inputs the whole-image call refuses, bands outside the image and missing
// rows are refused without writing anything.
TEST(PhotoBandErrors, RefusedInputsWriteNothing)
{
    VRM_band_plan plan;
    tagBITMAPINFO bad = photo_test::header(10, 10, 16);
    EXPECT_EQ(VRM_band_plan_init(&plan, &bad), VRM_BAND_REJECTED);
    bad = photo_test::header(10, 10);
    bad.bmiHeader.biPlanes = 2;
    EXPECT_EQ(VRM_band_plan_init(&plan, &bad), VRM_BAND_REJECTED);
    bad = photo_test::header(INT32_MIN, 10);
    EXPECT_EQ(VRM_band_plan_init(&plan, &bad), VRM_BAND_REJECTED);
    struct {
        tagBITMAPINFO info;
        uint32_t more[2];
    } masked;
    memset(&masked, 0, sizeof masked);
    masked.info = photo_test::header(10, 10, 32, CSC_BI_BITFIELDS);   // masks all zero
    EXPECT_EQ(VRM_band_plan_init(&plan, &masked.info), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_plan_init(&plan, nullptr), VRM_BAND_REJECTED);

    const tagBITMAPINFO hd = photo_test::header(10, 10);
    ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
    int32_t first, end;
    EXPECT_EQ(VRM_band_rows_needed(&plan, -1, 3, &first, &end), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_rows_needed(&plan, 5, 4, &first, &end), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_rows_needed(&plan, 0, 11, &first, &end), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_rows_needed(&plan, 0, 10, nullptr, &end), VRM_BAND_REJECTED);

    std::vector<uint8_t> pixels(30 * 10, 100);
    std::vector<const void *> rows(10);
    for (int r = 0; r < 10; ++r)
        rows[r] = &pixels[r * 30];
    std::vector<uint8_t> out(30 * 10, kPadOut);
    VRM_band_scratch scratch = {};
    EXPECT_EQ(VRM_band_proc(&plan, &scratch, 0, 11, rows.data(), out.data(), 30), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_proc(&plan, &scratch, 0, 10, nullptr, out.data(), 30), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_proc(&plan, &scratch, 0, 10, rows.data(), nullptr, 30), VRM_BAND_REJECTED);
    EXPECT_EQ(VRM_band_proc(&plan, nullptr, 0, 10, rows.data(), out.data(), 30), VRM_BAND_REJECTED);
    rows[9] = nullptr;
    EXPECT_EQ(VRM_band_proc(&plan, &scratch, 0, 10, rows.data(), out.data(), 30), VRM_BAND_REJECTED);
    EXPECT_EQ(out, std::vector<uint8_t>(30 * 10, kPadOut));
    // An empty band needs no rows and writes nothing.
    EXPECT_EQ(VRM_band_proc(&plan, &scratch, 4, 4, nullptr, nullptr, 30), VRM_BAND_OK);
    VRM_band_scratch_free(&scratch);
    VRM_band_plan_free(&plan);

    // An empty image is no error, as for the whole-image call.
    const tagBITMAPINFO empty = photo_test::header(0, 5);
    ASSERT_EQ(VRM_band_plan_init(&plan, &empty), VRM_BAND_OK);
    EXPECT_EQ(VRM_band_proc(&plan, &scratch, 0, 5, rows.data(), out.data(), 30), VRM_BAND_OK);
    VRM_band_plan_free(&plan);
    VRM_band_scratch_free(&scratch);
}

}  // namespace
