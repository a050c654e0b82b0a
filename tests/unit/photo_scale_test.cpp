// Reduction, bilinear enlargement and difference planes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CSC_scale.h"

namespace {

// One element of the bilinear resize, computed on its own.
float bilinear_at(const std::vector<float> &src, int sw, int sh, int dw, int dh, int x, int y,
                  bool *interpolated)
{
    // Ratios and positions are computed in float with exactly these divisions because the results
    // are compared for strict equality; multiplying by sw / dw could round differently.
    const float rx = static_cast<float>(dw) / static_cast<float>(sw);
    const float ry = static_cast<float>(dh) / static_cast<float>(sh);
    const float fx = static_cast<float>(x) / rx, fy = static_cast<float>(y) / ry;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float ax = fx - static_cast<float>(ix), ay = fy - static_cast<float>(iy);
    auto S = [&](int i, int j) { return src[static_cast<size_t>(j) * sw + i]; };
    *interpolated = iy + 1 < sh && ix + 1 < sw;
    // Without a neighbour both to the right and below, the element at (ix, iy) is taken as it is.
    // On the last source row even the horizontal blend is dropped, and a plane of one row or one
    // column is copied throughout.
    if (!*interpolated)
        return S(ix, iy);
    return (1 - ay) * ((1 - ax) * S(ix, iy) + ax * S(ix + 1, iy)) +
           ay * ((1 - ax) * S(ix, iy + 1) + ax * S(ix + 1, iy + 1));
}

TEST(PhotoScale, EnlargeTwoByTwo)
{
    const int32_t src[4] = {0, 100, 0, 100};
    int32_t dst[8];
    // In row 0, x = 1 maps to 0.5 and gives 50, while x = 3 maps to 1.5, in the last source
    // column, and copies 100. Row 1 is the last source row, so x = 1 copies 0 where row 0 had 50.
    EXPECT_EQ(scale_int(src, 2, 2, dst, 4, 2), 0);
    EXPECT_EQ(std::vector<int32_t>(dst, dst + 8),
              (std::vector<int32_t>{0, 50, 100, 100, 0, 0, 100, 100}));
}

TEST(PhotoScale, TruncatesTowardZero)
{
    // x = 1 of 2 -> 20 lies a tenth of the way from 0 to -27: -2.7 becomes
    // -2, not -3.
    const int32_t src[4] = {0, -27, 0, -27};
    const float fsrc[4] = {0, -27, 0, -27};
    int32_t dst[40];
    float fdst[40];
    scale_float(fsrc, 2, 2, fdst, 20, 2);
    EXPECT_FLOAT_EQ(fdst[1], -2.7f);
    scale_int(src, 2, 2, dst, 20, 2);
    EXPECT_EQ(dst[1], -2);
    EXPECT_EQ(dst[9], -24);   // -24.3
}

// Every element of scale_int and scale_float against the formula, over
// enlargements and reductions of many ratios.
TEST(PhotoScale, MatchesTheFormulaEverywhere)
{
    // Each entry is source width, source height, target width, target height. The set includes
    // equal widths with different heights and planes of a single row or column, where no element
    // has both neighbours.
    const int sizes[][4] = {{2, 2, 4, 2},   {51, 33, 101, 65}, {50, 5, 100, 10}, {7, 9, 13, 17},
                            {13, 17, 7, 9}, {1, 75, 1, 150},   {600, 3, 1200, 5}, {5, 1, 9, 1},
                            {3, 3, 3, 7}};
    for (const auto &sz : sizes) {
        const int sw = sz[0], sh = sz[1], dw = sz[2], dh = sz[3];
        std::vector<int32_t> src(sw * sh);
        std::vector<float> fsrc(sw * sh);
        for (int i = 0; i < sw * sh; ++i) {
            // The values run from -150 to 150, so truncation is tested on both signs, and
            // neighbours differ.
            src[i] = (i * 7919) % 301 - 150;
            fsrc[i] = static_cast<float>(src[i]);
        }
        std::vector<int32_t> dst(dw * dh);
        std::vector<float> fdst(dw * dh);
        scale_int(src.data(), sw, sh, dst.data(), dw, dh);
        scale_float(fsrc.data(), sw, sh, fdst.data(), dw, dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                bool interpolated;
                const float v = bilinear_at(fsrc, sw, sh, dw, dh, x, y, &interpolated);
                ASSERT_EQ(fdst[y * dw + x], v) << sw << "x" << sh << " " << x << "," << y;
                ASSERT_EQ(dst[y * dw + x], static_cast<int32_t>(v))
                    << sw << "x" << sh << " " << x << "," << y;
            }
    }
}

TEST(PhotoScale, EqualSizesCopy)
{
    const int32_t src[6] = {1, -2, 3, -4, 5, -6};
    int32_t dst[6] = {};
    scale_int(src, 3, 2, dst, 3, 2);
    EXPECT_EQ(std::vector<int32_t>(dst, dst + 6), std::vector<int32_t>(src, src + 6));
}

TEST(PhotoScale, PixelResizes)
{
    const _bgr src[4] = {{0, 10, 255}, {100, 20, 255}, {0, 10, 255}, {100, 20, 255}};
    _bgr dst[8];
    // Each channel is interpolated on its own: b from 0 to 100 gives 50, g from 10 to 20 gives 15,
    // and equal r values must stay 255 without a rounding loss.
    scale_BGR(src, 2, 2, dst, 4, 2);
    EXPECT_EQ(dst[1].b, 50);
    EXPECT_EQ(dst[1].g, 15);
    EXPECT_EQ(dst[1].r, 255);
    EXPECT_EQ(dst[2].b, 100);
    EXPECT_EQ(dst[5].b, 0);   // last source row copied

    const _bgr_char dsrc[4] = {{-3, 10, 127}, {-2, -10, 127}, {-3, 10, 127}, {-2, -10, 127}};
    _bgr_char ddst[8];
    scale_BGR_CHAR(dsrc, 2, 2, ddst, 4, 2);
    EXPECT_EQ(ddst[1].b, -2);   // -2.5 toward zero
    // Halfway between 10 and -10 is 0 only if the bytes are read as signed; unsigned, -10 would be
    // 246 and the result 128.
    EXPECT_EQ(ddst[1].g, 0);
    EXPECT_EQ(ddst[1].r, 127);
}

TEST(PhotoScale, SamplePicking)
{
    // 5 x 3 to 3 x 2: columns 0, 2, 4 of rows 0 and 2, into the image area
    // of a margin plane.
    std::vector<int32_t> src(15);
    for (int i = 0; i < 15; ++i)
        src[i] = i;
    // A margin plane has 3 extra elements on each side, so a 3 x 2 image needs 9 x 8 and starts at
    // row 3, column 3. The source holds no -1, so it marks what was not written.
    std::vector<int32_t> margin(9 * 8, -1);
    EXPECT_EQ(scale_int_fix_05(src.data(), 5, 3, margin.data(), 3, 2), 0);
    EXPECT_EQ(std::vector<int32_t>(margin.begin() + 3 * 9 + 3, margin.begin() + 3 * 9 + 6),
              (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(std::vector<int32_t>(margin.begin() + 4 * 9 + 3, margin.begin() + 4 * 9 + 6),
              (std::vector<int32_t>{10, 12, 14}));
    EXPECT_EQ(margin[3 * 9 + 2], -1);   // margins left for fill_margin
    EXPECT_EQ(margin[5 * 9 + 3], -1);

    // Equal sizes copy into the image area.
    std::vector<int32_t> same(11 * 9, -1);
    scale_int_fix_05(src.data(), 5, 3, same.data(), 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(same[(y + 3) * 11 + x + 3], y * 5 + x);

    // Equal width, halved height.
    std::vector<int32_t> tall(10);
    for (int i = 0; i < 10; ++i)
        tall[i] = i;
    std::vector<int32_t> m2(7 * 11, -1);
    // Only the height shrinks here: the single column is kept while rows 0, 2, 4, 6 and 8 are
    // picked.
    scale_int_fix_05(tall.data(), 1, 10, m2.data(), 1, 5);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(m2[(j + 3) * 7 + 3], 2 * j);
}

TEST(PhotoScale, Differences)
{
    // Base from a margin plane (2 x 2 image area), processed without margins.
    std::vector<int32_t> margin(8 * 8, 1000);
    margin[3 * 8 + 3] = 10;
    margin[3 * 8 + 4] = 20;
    margin[4 * 8 + 3] = 30;
    margin[4 * 8 + 4] = 40;
    const int32_t processed[4] = {15, 10, 30, 50};
    int32_t dif[4];
    // The difference is processed minus base, so adding it to the base restores the processed
    // value: 15 - 10 = 5. The 1000 in the margins would show up if the base were read at a wrong
    // offset.
    calc_dif_int(margin.data(), processed, dif, 2, 2);
    EXPECT_EQ(std::vector<int32_t>(dif, dif + 4), (std::vector<int32_t>{5, -10, 0, 10}));

    const int32_t base[3] = {250, 5, -7};
    const int32_t d[3] = {10, -10, 300};
    int32_t out[3];
    calc_orgsize_int(base, d, out, 3, 1);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{260, -5, 293}));   // no clamping

    const float fb[2] = {1.5f, -2.0f}, fp[2] = {2.0f, 1.0f};
    float fd[2], fo[2];
    calc_dif_float(fb, fp, fd, 2, 1);
    EXPECT_EQ(fd[0], 0.5f);
    EXPECT_EQ(fd[1], 3.0f);
    calc_orgsize_float(fb, fd, fo, 2, 1);
    EXPECT_EQ(fo[0], 2.0f);
    EXPECT_EQ(fo[1], 1.0f);

    const _bgr pb[1] = {{250, 5, 10}};
    const _bgr_char pd[1] = {{10, -10, 5}};
    _bgr po[1];
    // Pixels, unlike the integer planes, are clamped to a byte: 250 + 10 = 260 becomes 255 and 5 -
    // 10 = -5 becomes 0.
    calc_orgsize_dst(pb, pd, po, 1, 1);
    EXPECT_EQ(po[0].b, 255);
    EXPECT_EQ(po[0].g, 0);
    EXPECT_EQ(po[0].r, 15);

    const _bgr base8[1] = {{10, 200, 100}}, proc8[1] = {{250, 10, 90}};
    _bgr_char d8[1];
    // The result is kept modulo 256 in a signed byte: 250 - 10 = 240 becomes 240 - 256 = -16, and
    // 10 - 200 = -190 becomes -190 + 256 = 66. Differences from -128 to 127 are kept as they are.
    calc_dif_scale(base8, proc8, d8, 1, 1);
    EXPECT_EQ(d8[0].b, -16);   // 240 wraps
    EXPECT_EQ(d8[0].g, 66);    // -190 wraps
    EXPECT_EQ(d8[0].r, -10);
}

}  // namespace
