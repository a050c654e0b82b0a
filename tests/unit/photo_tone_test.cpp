// Colour conversion, the tone curve, margins, and the pass on flat images.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CSC_color_lib.h"
#include "CSC_img_proc.h"
#include "CSC_lightness_sigmoid.h"
#include "photo_image.h"

namespace {

// Sends the two ends of the grey scale through both sets of converters, the single-pixel Clib
// functions and the plane functions, and expects the exact bytes back.
TEST(PhotoColour, WhiteAndBlackRoundTrip)
{
    const float white[3] = {255, 255, 255};
    float ybr[3], bgr[3];
    Clib_bgr_to_ybr(white, ybr);
    // Any Y from 255 up to just below 256 passes, because the cast drops the fraction.
    EXPECT_EQ(static_cast<int>(ybr[0]), 255);
    // The chrominance rows each sum to 0.0001.
    EXPECT_FLOAT_EQ(ybr[1], 0.0255f);
    // The chrominance of white is not quite zero: 255 x 0.0001 = 0.0255. The way back has to
    // absorb this remainder and still give exactly 255.
    EXPECT_FLOAT_EQ(ybr[2], 0.0255f);
    Clib_ybr_to_bgr(ybr, bgr);
    EXPECT_EQ(bgr[0], 255.0f);
    EXPECT_EQ(bgr[1], 255.0f);
    EXPECT_EQ(bgr[2], 255.0f);

    const float black[3] = {0, 0, 0};
    Clib_bgr_to_ybr(black, ybr);
    EXPECT_EQ(ybr[0], 0.0f);
    EXPECT_EQ(ybr[1], 0.0f);
    EXPECT_EQ(ybr[2], 0.0f);
    Clib_ybr_to_bgr(ybr, bgr);
    EXPECT_EQ(bgr[0], 0.0f);

    // The plane functions agree, with Y truncated to an integer.
    const _bgr px[3] = {{255, 255, 255}, {0, 0, 0}, {10, 200, 30}};
    int32_t y[3];
    float cb[3], cr[3];
    RGB_to_YCbCr_proc(px, y, cb, cr, 3, 1);
    EXPECT_EQ(y[0], 255);
    EXPECT_EQ(y[1], 0);
    const float one[3] = {10, 200, 30};
    Clib_bgr_to_ybr(one, ybr);
    // The plane holds Y as an integer, so the single-pixel result gets the same truncation before
    // the two are compared. Chrominance stays float and must match exactly.
    EXPECT_EQ(y[2], static_cast<int32_t>(ybr[0]));
    EXPECT_EQ(cb[2], ybr[1]);
    EXPECT_EQ(cr[2], ybr[2]);
    _bgr back[3];
    YCbCr_to_RGB_proc(back, y, cb, cr, 3, 1);
    // Three bytes per pixel are compared, for white and black only. The green pixel lost the
    // fraction of its Y, so its exact return is not asserted.
    EXPECT_EQ(memcmp(&back[0], &px[0], 3), 0);
    EXPECT_EQ(memcmp(&back[1], &px[1], 3), 0);
}

TEST(PhotoColour, BackConversionRoundsAndClamps)
{
    // With zero chrominance all three channels equal Y, which leaves only rounding and clamping to
    // see. Halves go up (254.5 gives 255, 0.5 gives 1), and results outside 0 to 255 stop at the
    // nearer end.
    struct Case {
        float y;
        float want;
    } cases[] = {{255.6f, 255}, {255.4f, 255}, {254.5f, 255}, {254.4f, 254},
                 {-0.4f, 0},   {-1.6f, 0},    {0.5f, 1},     {300.0f, 255}};
    for (const Case &c : cases) {
        const float ybr[3] = {c.y, 0, 0};
        float bgr[3];
        Clib_ybr_to_bgr(ybr, bgr);
        EXPECT_EQ(bgr[0], c.want) << c.y;
        EXPECT_EQ(bgr[1], c.want) << c.y;
        EXPECT_EQ(bgr[2], c.want) << c.y;
    }
    // The result is the squared length, 9 + 16 = 25, with no square root taken.
    EXPECT_EQ(Clib_calc_chroma2(3, -4), 25.0f);
}

TEST(PhotoTone, CurveValues)
{
    for (int v : {0, 128, 129, 254, 255})
        EXPECT_EQ(_table[v], v);
    // The curve darkens below the middle and brightens above it: 64 drops to 32 and 192 rises to
    // 216. The loops below check that shape for the whole table.
    EXPECT_EQ(_table[64], 32);
    EXPECT_EQ(_table[192], 216);
    for (int v = 1; v < 256; ++v)
        EXPECT_GE(_table[v], _table[v - 1]);
    for (int v = 1; v < 128; ++v)
        EXPECT_LE(_table[v], v);
    for (int v = 130; v < 255; ++v)
        EXPECT_GE(_table[v], v);
}

TEST(PhotoTone, CurveClampsItsSourceInPlace)
{
    // The values -5 and 300 would index outside the 256-entry table, so the function clamps them
    // first and writes the clamped values back into the source plane.
    int32_t src[4] = {-5, 300, 64, 192};
    int32_t dst[4] = {};
    EXPECT_EQ(lightness_sigmoid_proc(0, src, dst, 4, 1, 0, 0), 0);
    EXPECT_EQ(std::vector<int32_t>(src, src + 4), (std::vector<int32_t>{0, 255, 64, 192}));
    EXPECT_EQ(std::vector<int32_t>(dst, dst + 4), (std::vector<int32_t>{0, 255, 32, 216}));

    // Mode 2 covers the margins too.
    std::vector<int32_t> margin(9 * 7, 64), out(9 * 7, -1);
    // The planes carry three margin cells on each side, so a 3 x 1 image occupies 9 x 7 cells.
    // Output starts at -1, which would expose any cell left unwritten.
    lightness_sigmoid_proc(0, margin.data(), out.data(), 3, 1, 0, 2);
    EXPECT_EQ(out, std::vector<int32_t>(9 * 7, 32));
}

TEST(PhotoTone, FillMarginRepeatsTheBorder)
{
    std::vector<int32_t> plane(8 * 7, -1);
    // The first image pixel lies at row 3, column 3, after the margin. A 2 x 1 image therefore
    // fills 8 x 7 cells.
    plane[3 * 8 + 3] = 5;
    plane[3 * 8 + 4] = 9;
    EXPECT_EQ(fill_margin(plane.data(), 2, 1), 0);
    const std::vector<int32_t> row = {5, 5, 5, 5, 9, 9, 9, 9};
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(std::vector<int32_t>(plane.begin() + y * 8, plane.begin() + y * 8 + 8), row) << y;

    // Corners repeat the corner values.
    std::vector<int32_t> p2(8 * 8, -1);
    p2[3 * 8 + 3] = 1;
    p2[3 * 8 + 4] = 2;
    p2[4 * 8 + 3] = 3;
    p2[4 * 8 + 4] = 4;
    fill_margin(p2.data(), 2, 2);
    EXPECT_EQ(p2[0], 1);
    EXPECT_EQ(p2[7], 2);
    EXPECT_EQ(p2[7 * 8], 3);
    EXPECT_EQ(p2[7 * 8 + 7], 4);
}

TEST(PhotoTone, GammaLine)
{
    EXPECT_DOUBLE_EQ(set_gamma_Y(1), 2.0);
    EXPECT_DOUBLE_EQ(set_gamma_Y(128), 2.0);
    EXPECT_DOUBLE_EQ(set_gamma_Y(255), 1.4);
    // The line falls from 2.0 at 128 to 1.4 at 255, a slope of -0.6 / 127. At 200 that gives about
    // 1.66.
    EXPECT_DOUBLE_EQ(set_gamma_Y(200), 2.604724409448819 - 0.0047244094488188984 * 200);
}

TEST(PhotoTone, PassRefusesAnUnknownMode)
{
    _img_data img;
    memset(&img, 0, sizeof img);
    img.mode = -1;
    EXPECT_EQ(lightness_sigmoid(&img, 0, 1), 1);
    img.mode = 3;
    EXPECT_EQ(lightness_sigmoid(&img, 0, 1), 1);
}

// Flat grey images: tone curve, then the flat-area gain of the class the
// edge value picks (the chrominance of grey is too small to matter).
TEST(PhotoPass, FlatGreyImages)
{
    struct Case {
        int grey;
        int want;
    } cases[] = {
        {64, 33},     // tone 32, class HARD: 32 + 32 x 8474 / 160962
        {128, 134},   // tone 128, HARD: + 6
        {192, 216},   // tone 216, edge value 63: MEDIUM, + 0
        {0, 0},
        {255, 255},   // white is never sharpened
    };
    for (const Case &c : cases) {
        // For grey 64 the gain adds 32 x 8474 / 160962, about 1.68, and 33.68 is cut to 33. Both
        // sizes must give the same value.
        for (int size : {12, 140}) {   // full size and halved
            std::vector<uint8_t> px(size * size * 3, static_cast<uint8_t>(c.grey));
            std::vector<uint8_t> rows = photo_test::rows24(px, size, size, true);
            tagBITMAPINFO hd = photo_test::header(size, size);
            std::vector<uint8_t> out(rows.size());
            ASSERT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, out.data()), 1);
            const size_t stride = photo_test::stride24(size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size * 3; ++x)
                    ASSERT_EQ(out[y * stride + x], c.want) << c.grey << " size " << size;
        }
    }
}

}  // namespace
