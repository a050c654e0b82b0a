// The plain-plane pass (mode 0) and the colour-work path (mode 1), which the
// filter's own calls never take, against the luminance-work pass.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CSC_img_proc.h"
#include "CSC_lightness_sigmoid.h"
#include "CSC_scale.h"
#include "photo_image.h"

namespace {

// The enhancement of top-down pixels through the entry point.
std::vector<uint8_t> enhanced(const std::vector<uint8_t> &px, int w, int h)
{
    std::vector<uint8_t> rows = photo_test::rows24(px, w, h, false);
    tagBITMAPINFO hd = photo_test::header(w, -h);
    std::vector<uint8_t> out(rows.size());
    EXPECT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, out.data()), 1);
    std::vector<uint8_t> result(px.size());
    for (int y = 0; y < h; ++y)
        memcpy(&result[y * w * 3], &out[y * photo_test::stride24(w)], w * 3);
    return result;
}

TEST(PhotoModes, PlainPassEqualsMarginPassAtFullSize)
{
    const int w = 37, h = 29;
    const std::vector<uint8_t> px = photo_test::photo_like(w, h, 11);
    _img_data img;
    memset(&img, 0, sizeof img);
    _Sharp_ImageInfo info = {};
    img.sharpInfo = &info;
    img.mode = 0;
    img.width = img.workWidth = w;
    img.height = img.workHeight = h;
    const size_t n = static_cast<size_t>(w) * h;
    img.inPixels = static_cast<_bgr *>(csc_alloc(n, 3));
    img.outPixels = static_cast<_bgr *>(csc_alloc(n, 3));
    img.planeY = static_cast<int32_t *>(csc_alloc(n, 4));
    img.planeYOut = static_cast<int32_t *>(csc_alloc(n, 4));
    img.planeCb = static_cast<float *>(csc_alloc(n, 4));
    img.planeCr = static_cast<float *>(csc_alloc(n, 4));
    memcpy(img.inPixels, px.data(), px.size());
    ASSERT_EQ(lightness_sigmoid(&img, 0, 1), 0);
    EXPECT_EQ(img.planeY, nullptr);   // the pass released its planes
    EXPECT_EQ(memcmp(img.outPixels, enhanced(px, w, h).data(), px.size()), 0);

    // Without sharpening only the tone curve is applied.
    const std::vector<uint8_t> grey(n * 3, 64);
    memcpy(img.inPixels, grey.data(), grey.size());
    img.planeY = static_cast<int32_t *>(csc_alloc(n, 4));
    img.planeYOut = static_cast<int32_t *>(csc_alloc(n, 4));
    img.planeCb = static_cast<float *>(csc_alloc(n, 4));
    img.planeCr = static_cast<float *>(csc_alloc(n, 4));
    ASSERT_EQ(lightness_sigmoid(&img, 0, 0), 0);
    for (size_t i = 0; i < n * 3; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t *>(img.outPixels)[i], 32);
    free_mem(&img);
}

TEST(PhotoModes, ColourWorkPath)
{
    const int w = 150, h = 104;
    const std::vector<uint8_t> px = photo_test::photo_like(w, h, 12);
    _img_data img;
    memset(&img, 0, sizeof img);
    _Sharp_ImageInfo info = {};
    img.sharpInfo = &info;
    img.width = w;
    img.height = h;
    img.workWidth = (w + 1) / 2;
    img.workHeight = (h + 1) / 2;
    const size_t n = static_cast<size_t>(w) * h;
    img.inPixels = static_cast<_bgr *>(csc_alloc(n, 3));
    img.outPixels = static_cast<_bgr *>(csc_alloc(n, 3));
    ASSERT_EQ(init_mem_rgb(&img), 0);
    ASSERT_EQ(img.mode, 1);
    memcpy(img.inPixels, px.data(), px.size());

    const int ww = img.workWidth, wh = img.workHeight;
    _rgb_work *work = img.rgbWork;
    scale_BGR(img.inPixels, w, h, work->workPixels, ww, wh);
    ASSERT_EQ(lightness_sigmoid(&img, 0, 1), 0);
    // The pass works on the working-size pixels as an image of their own.
    std::vector<uint8_t> small(reinterpret_cast<uint8_t *>(work->workPixels),
                               reinterpret_cast<uint8_t *>(work->workPixels) + ww * wh * 3);
    EXPECT_EQ(memcmp(work->procPixels, enhanced(small, ww, wh).data(), small.size()), 0);

    calc_dif_scale(work->workPixels, work->procPixels, work->workDifference, ww, wh);
    scale_BGR_CHAR(work->workDifference, ww, wh, work->fullDifference, w, h);
    calc_orgsize_dst(img.inPixels, work->fullDifference, img.outPixels, w, h);
    const uint8_t *in = reinterpret_cast<uint8_t *>(img.inPixels);
    const uint8_t *out = reinterpret_cast<uint8_t *>(img.outPixels);
    const int8_t *dif = reinterpret_cast<int8_t *>(work->fullDifference);
    size_t changed = 0;
    for (size_t i = 0; i < n * 3; ++i) {
        int v = in[i] + dif[i];
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        ASSERT_EQ(out[i], v);
        changed += out[i] != in[i];
    }
    EXPECT_GT(changed, n);
    free_mem(&img);
    EXPECT_EQ(img.rgbWork, nullptr);
}

// The luminance-work pass with the sharpening left out applies the tone
// curve alone, at the working size and back.
TEST(PhotoModes, LuminanceWorkWithoutSharpening)
{
    const int w = 130, h = 100;
    for (int select : {0, 1}) {
        _img_data img;
        memset(&img, 0, sizeof img);
        _Sharp_ImageInfo info = {};
        img.sharpInfo = &info;
        img.width = w;
        img.height = h;
        ASSERT_EQ(init_mem(&img), 0);
        ASSERT_EQ(img.mode, 2);
        std::vector<uint8_t> grey(static_cast<size_t>(w) * h * 3, 64);
        for (int x = 0; x < w; ++x)   // one row of 192
            grey[(50 * w + x) * 3] = grey[(50 * w + x) * 3 + 1] = grey[(50 * w + x) * 3 + 2] = 192;
        memcpy(img.inPixels, grey.data(), grey.size());
        // select 1 skips the sharpening even with sharpen on.
        ASSERT_EQ(lightness_sigmoid(&img, select, select), 0);
        const uint8_t *out = reinterpret_cast<uint8_t *>(img.outPixels);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x) {
                // Row 50 is sampled (+24 from 192 to 216; -32 from 64 to 32
                // elsewhere); the rows next to it get the mean, -4, except in
                // the last two columns, which fall on the last working
                // column and copy working row 24 or 25 unchanged.
                const bool lastColumns = x / 3 >= w - 2;
                int want = 32;
                if (y == 50)
                    want = 216;
                else if (y == 49)
                    want = lastColumns ? 32 : 60;
                else if (y == 51)
                    want = lastColumns ? 64 + 24 : 60;
                ASSERT_EQ(out[y * w * 3 + x], want) << select << " " << x << "," << y;
            }
        free_mem(&img);
    }
}

}  // namespace
