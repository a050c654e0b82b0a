// The whole enhancement against a plain version of it written here from
// the formulas: per-pixel loops, 64-bit sums checked to fit 32 bits, integer
// division, no folding of the kernels, no caching. The library must give
// the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "CSC_img_proc.h"
#include "photo_image.h"

namespace {

// Indexed by working luminance held to 0..255. Darker values go down and brighter ones up around
// the fixed point 128: 64 gives 32 and 192 gives 216. Index 255 alone gives 255, the value that is
// later left unsharpened.
const int32_t kTone[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,
    2,   2,   2,   2,   3,   3,   3,   4,   4,   4,   5,   5,   6,   6,   7,   7,
    8,   8,   9,   9,   10,  10,  11,  11,  12,  13,  13,  14,  15,  15,  16,  17,
    18,  18,  19,  20,  21,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  45,  46,  47,  48,
    50,  51,  52,  53,  55,  56,  57,  59,  60,  61,  63,  64,  66,  67,  69,  70,
    72,  73,  75,  76,  78,  79,  81,  82,  84,  86,  87,  89,  91,  92,  94,  96,
    98,  99,  101, 103, 105, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126,
    128, 129, 131, 133, 135, 137, 139, 141, 143, 145, 146, 148, 150, 151, 153, 155,
    156, 158, 160, 161, 163, 164, 166, 167, 169, 170, 172, 173, 175, 176, 178, 179,
    180, 182, 183, 184, 185, 187, 188, 189, 190, 192, 193, 194, 195, 196, 198, 199,
    200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
    216, 217, 218, 219, 219, 220, 221, 222, 223, 224, 224, 225, 226, 227, 228, 228,
    229, 230, 231, 231, 232, 233, 234, 234, 235, 236, 236, 237, 238, 238, 239, 240,
    240, 241, 241, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 248, 248, 249,
    249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 253, 254, 254, 254, 254, 255,
};

// This kernel and the two below are symmetric in both directions, and reference() still walks all
// 49 weights of each. The weights here do not cancel: they add up to 477325, so a flat area gives
// a positive edge value that grows with brightness.
const int32_t kEdge[7][7] = {
    {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -2, -35, -2, -1, -1},
    {-1, -2, -8259, -76082, -8259, -2, -1},
    {-1, -35, -76082, 814873, -76082, -35, -1},
    {-1, -2, -8259, -76082, -8259, -2, -1},
    {-1, -1, -2, -35, -2, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1},
};
// Used where the edge value is small. The weights add up to 8474, so flat areas are raised
// slightly.
const int32_t kHard[7][7] = {
    {-1, -1, -2, -7, -2, -1, -1},
    {-1, -25, -923, -2835, -923, -25, -1},
    {-2, -923, -17793, -15609, -17793, -923, -2},
    {-7, -2835, -15609, 160962, -15609, -2835, -7},
    {-2, -923, -17793, -15609, -17793, -923, -2},
    {-1, -25, -923, -2835, -923, -25, -1},
    {-1, -1, -2, -7, -2, -1, -1},
};
// Used where the edge value is large. The weights add up to 627, so a flat area changes by less
// than one step, which the division drops.
const int32_t kMedium[7][7] = {
    {-1, -2, -30, -74, -30, -2, -1},
    {-2, -178, -2169, -4520, -2169, -178, -2},
    {-30, -2169, -11749, -640, -11749, -2169, -30},
    {-74, -4520, -640, 86883, -640, -4520, -74},
    {-30, -2169, -11749, -640, -11749, -2169, -30},
    {-2, -178, -2169, -4520, -2169, -178, -2},
    {-1, -2, -30, -74, -30, -2, -1},
};
// Twice the centre weight of kEdge, 2 x 814873.
const int32_t kEdgeCoef = 1629746;
// Equals the centre weight of kHard and divides the kMedium sum too, so the two filters share one
// scale.
const int32_t kFamilyDivisor = 160962;

// Narrows a window sum after checking that it fits, so a kernel change that would overflow 32-bit
// arithmetic fails the test. The largest weight, 814873 times 255, is about 208 million, well
// inside the range.
int32_t sum32(int64_t s)
{
    EXPECT_GE(s, INT32_MIN);
    EXPECT_LE(s, INT32_MAX);
    return static_cast<int32_t>(s);
}

int32_t clamp_channel(double v)
{
    // Adding 0.5 and cutting rounds positive values to the nearest whole number: 99.5 gives 100.
    // Negative values are cut towards zero, which makes no difference since they end as 0.
    int32_t i = static_cast<int32_t>(v + 0.5);
    if (i >= 256)
        i = 255;
    if (i < 0)
        i = 0;
    return i;
}

// The pass on top-down B, G, R pixels.
std::vector<uint8_t> reference(const std::vector<uint8_t> &px, int w, int h)
{
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<int32_t> Y(n);
    std::vector<float> Cb(n), Cr(n);
    for (size_t i = 0; i < n; ++i) {
        const double B = px[3 * i], G = px[3 * i + 1], R = px[3 * i + 2];
        // The sum is formed in double and narrowed to float before it is cut to an integer below.
        // The order matters: a sum a hair under a whole number can round up to it as a float, and
        // cutting the double would give one less.
        const float y = static_cast<float>(0.2989 * R + 0.5866 * G + 0.1145 * B);
        Cb[i] = static_cast<float>(-0.1687 * R - 0.3312 * G + 0.5 * B);
        Cr[i] = static_cast<float>(0.5 * R - 0.4183 * G - 0.0816 * B);
        Y[i] = static_cast<int32_t>(y);
    }

    int ww = w, wh = h;
    // Both sides are halved as soon as one of them reaches 100, rounding up so that an odd last
    // column or row is kept.
    if (!(w < 100 && h < 100)) {
        ww = (w + 1) / 2;
        wh = (h + 1) / 2;
    }
    // The step is 1 along a side that did not shrink. That happens even in a halved image: 1 x 150
    // becomes 1 x 75, with sx 1 and sy 2.
    const int sx = ww != w ? 2 : 1, sy = wh != h ? 2 : 1;
    auto work = [&](int x, int y) {   // working luminance, border repeated
        x = x < 0 ? 0 : (x >= ww ? ww - 1 : x);
        y = y < 0 ? 0 : (y >= wh ? wh - 1 : y);
        // Takes one source pixel for each working pixel, without averaging. The last index stays
        // inside the image: width 203 gives 102 columns, and 2 x 101 = 202 is the last source
        // column.
        return Y[static_cast<size_t>(sy * y) * w + sx * x];
    };
    auto tone = [&](int x, int y) {
        int32_t v = work(x, y);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        return kTone[v];
    };

    std::vector<int32_t> D(static_cast<size_t>(ww) * wh);
    for (int y = 0; y < wh; ++y) {
        for (int x = 0; x < ww; ++x) {
            int64_t edge = 0, hard = 0, medium = 0;
            for (int dy = 0; dy < 7; ++dy) {
                for (int dx = 0; dx < 7; ++dx) {
                    // Subtracting 3 centres the window on the pixel. Where it reaches past the
                    // border, work() repeats the edge pixel, so images smaller than the window
                    // need no special case.
                    const int64_t t = tone(x + dx - 3, y + dy - 3);
                    edge += kEdge[dy][dx] * t;
                    hard += kHard[dy][dx] * t;
                    medium += kMedium[dy][dx] * t;
                }
            }
            // Integer division cuts towards zero, for negative sums too. A shift or a rounding
            // division would give other results.
            const int32_t e = sum32(edge) / kEdgeCoef;
            int32_t c = e + 128;
            if (c > 255)
                c = 255;
            if (e < -128)
                c = 0;
            // Holding c to 0..255 does not affect this choice, since values that far out are at
            // least 127 from the middle. In effect the hard filter is used when the edge value is
            // between -47 and 47.
            const bool isHard = std::abs(c - 128) < 48;
            const int32_t v = tone(x, y);
            int32_t s = v;
            if (v < 255)
                s = v + sum32(isHard ? hard : medium) / kFamilyDivisor;
            // Holds the tone change and the sharpening together. For flat grey 128 the tone stays
            // 128, the edge value is 61097600 / 1629746 = 37, so the hard filter adds 1084672 /
            // 160962 = 6 and the difference is 6. The sum s is not clamped here.
            D[static_cast<size_t>(y) * ww + x] = s - work(x, y);
        }
    }

    // Bilinear enlargement of the difference, element by element.
    std::vector<int32_t> FD(n);
    // The ratio comes from the real sizes and is not always 2: 203 / 102 is about 1.99. The float
    // steps below must keep their order, since the result is cut to an integer and a tiny change
    // can move it by one.
    const float rx = static_cast<float>(w) / static_cast<float>(ww);
    const float ry = static_cast<float>(h) / static_cast<float>(wh);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (w == ww && h == wh) {
                FD[static_cast<size_t>(y) * w + x] = D[static_cast<size_t>(y) * ww + x];
                continue;
            }
            const float fx = static_cast<float>(x) / rx;
            const int ix = static_cast<int>(fx);
            const float ax = fx - static_cast<float>(ix);
            const float fy = static_cast<float>(y) / ry;
            const int iy = static_cast<int>(fy);
            const float ay = fy - static_cast<float>(iy);
            auto S = [&](int i, int j) { return D[static_cast<size_t>(j) * ww + i]; };
            int32_t v;
            // Blending needs a neighbour to the right and one below. On the last working row or
            // column the nearest value up and left is taken as it is, so an image one column wide
            // is never blended, not even downwards.
            if (iy + 1 < wh && ix + 1 < ww) {
                const float top = (1 - ax) * static_cast<float>(S(ix, iy)) +
                                  ax * static_cast<float>(S(ix + 1, iy));
                const float bottom = (1 - ax) * static_cast<float>(S(ix, iy + 1)) +
                                     ax * static_cast<float>(S(ix + 1, iy + 1));
                v = static_cast<int32_t>((1 - ay) * top + ay * bottom);
            } else {
                v = S(ix, iy);
            }
            FD[static_cast<size_t>(y) * w + x] = v;
        }
    }

    std::vector<uint8_t> out(n * 3);
    for (size_t i = 0; i < n; ++i) {
        // The difference is added to the full-size luminance, and the colour parts are those of
        // the original pixels. Sums outside 0..255 are kept until clamp_channel, after the colour
        // has been added.
        const double y = static_cast<float>(Y[i] + FD[i]);
        out[3 * i + 2] = static_cast<uint8_t>(clamp_channel(y + 1.4022 * Cr[i]));
        out[3 * i + 1] = static_cast<uint8_t>(clamp_channel(y - 0.3456 * Cb[i] - 0.7145 * Cr[i]));
        out[3 * i + 0] = static_cast<uint8_t>(clamp_channel(y + 1.771 * Cb[i]));
    }
    return out;
}

// The library's output for the same pixels as a bottom-up 24-bit bitmap,
// back in top-down pixel order.
std::vector<uint8_t> library(const std::vector<uint8_t> &px, int w, int h)
{
    std::vector<uint8_t> rows = photo_test::rows24(px, w, h, true);
    std::vector<uint8_t> outRows(rows.size(), 0);
    tagBITMAPINFO hd = photo_test::header(w, h);
    EXPECT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, outRows.data()), 1);
    std::vector<uint8_t> out(px.size());
    const size_t stride = photo_test::stride24(w);
    // Turns the rows over and leaves out the padding, so the result has the layout of px and of
    // reference().
    for (int y = 0; y < h; ++y)
        memcpy(&out[static_cast<size_t>(y) * w * 3], &outRows[(h - 1 - y) * stride],
               static_cast<size_t>(w) * 3);
    return out;
}

// Returns SIZE_MAX for equal buffers. If one is the start of the other it returns the shorter
// length, so a difference in size is not taken for a match.
size_t first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

struct GoldenCase {
    int width;
    int height;
    uint32_t seed;
};

// GoogleTest finds this by argument type and uses it to print the parameter in its messages, in
// place of the raw bytes of the struct.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height << " seed " << c.seed;
}

class PhotoGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PhotoGolden, LibraryMatchesPlainPass)
{
    const GoldenCase c = GetParam();
    const std::vector<uint8_t> px = photo_test::photo_like(c.width, c.height, c.seed);
    // Both functions take and return top-down B, G, R bytes, so a reported index divided by 3
    // gives the pixel and the remainder gives the channel.
    const std::vector<uint8_t> want = reference(px, c.width, c.height);
    const std::vector<uint8_t> got = library(px, c.width, c.height);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(first_difference(got, want), SIZE_MAX) << c.width << "x" << c.height;
    // The pass changes the image.
    EXPECT_NE(first_difference(got, px), SIZE_MAX);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PhotoGolden,
    ::testing::Values(GoldenCase{160, 120, 1},   // halved, even sides
                      GoldenCase{203, 131, 2},   // halved, odd sides: ratios below 2
                      GoldenCase{99, 99, 3},     // full size
                      GoldenCase{100, 10, 4},    // halved in both directions
                      GoldenCase{1, 150, 5},     // one column
                      GoldenCase{7, 3, 6}),      // smaller than the window
    [](const ::testing::TestParamInfo<GoldenCase> &p) {
        // The seed is not part of the name, so each size may appear once in the list: GoogleTest
        // does not accept two cases with the same name.
        return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
    });

// The output of the golden image is pinned, so that a change of the
// arithmetic shows even if the plain pass above changed with it.
TEST(PhotoGolden, ChecksumOfGoldenImage)
{
    const std::vector<uint8_t> px = photo_test::photo_like(160, 120, 1);
    const std::vector<uint8_t> got = library(px, 160, 120);
    // Taken over the pixel bytes without padding. The value also depends on the image made by
    // photo_like for this size and seed, so a change there alters it as well.
    EXPECT_EQ(photo_test::fnv1a(got.data(), got.size()), 0xeab4d2374e8a7cc6ull);
}

}  // namespace
