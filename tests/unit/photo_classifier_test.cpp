// Sky and exceptive-colour classifiers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CSC_color_lib.h"
#include "CSC_exceptive_color.h"
#include "CSC_sky_color.h"

namespace {

TEST(PhotoSky, EllipseRecord)
{
    _ellipse_info_sky e;
    EXPECT_EQ(set_EllipseInfo(&e), 0);
    EXPECT_EQ(e.major, 48.0f);
    EXPECT_EQ(e.minor, 19.0f);
    EXPECT_EQ(e.centerCb, 43.0f);
    EXPECT_EQ(e.centerCr, -29.533f);
    EXPECT_EQ(e.angle, -0.5856856f);
    EXPECT_EQ(e.ratio, 0.9183224f);
    EXPECT_NEAR(e.focus1X, std::sqrt(48.0 * 48.0 - 19.0 * 19.0), 1e-5);
    EXPECT_EQ(e.focus2X, -e.focus1X);
    EXPECT_EQ(e.focus1Y, 0.0f);

    // The centre lies at the origin of the ellipse's own axes, halfway
    // between the foci.
    const float centre[2] = {43.0f, -29.533f};
    float r[2];
    Ellipse_transformation_sky(centre, r, &e);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_NEAR(calc_ellipse_range_sky(r, &e), 2 * 44.079475, 1e-4);
    // The end of the major axis is on the ellipse: distance sum 2 x 48.
    const float end[2] = {48.0f, 0.0f};
    EXPECT_NEAR(calc_ellipse_range_sky(end, &e), 96.0, 1e-4);
}

TEST(PhotoSky, SkyPixels)
{
    _ellipse_info_sky e;
    set_EllipseInfo(&e);
    struct Case {
        float y, cb, cr;
        int want;
    } cases[] = {
        {80, 60, -40, 1},
        {50, 60, -40, 0},    // too dark
        {60, 60, -40, 1},    // y 60 is enough
        {80, 60, 0, 0},      // cr must be negative
        {80, 0, -40, 0},     // cb must be positive
        {80, 43, -29.533f, 1},
        {80, 120, -80, 0},   // outside the ellipse
        {80, 5, -60, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sky_judge_by_cbcr_ellipse_and_Y(c.y, c.cb, c.cr, &e), c.want)
            << c.y << " " << c.cb << " " << c.cr;
}

TEST(PhotoSky, SkyImageShareAndSampling)
{
    // 100 x 1: step index 1 visits pixels 0 and 50; indices 0 and 2 visit 0.
    std::vector<float> y(100, 80), cb(100, -10), cr(100, 10);
    auto put_sky = [&](int i) {
        cb[i] = 60;
        cr[i] = -40;
    };
    put_sky(50);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, 1), 1);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, 0), 0);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, 2), 0);
    cb[50] = -10;
    cr[50] = 10;
    put_sky(51);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, 1), 0);

    // Exactly a fifth of the visited pixels is enough: 500 pixels, step 50,
    // 10 visited, 2 sky.
    std::vector<float> y2(500, 80), cb2(500, -10), cr2(500, 10);
    cb2[0] = cb2[100] = 60;
    cr2[0] = cr2[100] = -40;
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y2.data(), cb2.data(), cr2.data(), 50, 10, 1), 1);
    cb2[100] = -10;
    cr2[100] = 10;
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y2.data(), cb2.data(), cr2.data(), 50, 10, 1), 0);

    // No pixels, or an unknown step index: 0.
    put_sky(0);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, 0), 1);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, 3), 0);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 100, 1, -1), 0);
    EXPECT_EQ(sky_color_proc(nullptr, nullptr, y.data(), cb.data(), cr.data(), 0, 1, 0), 0);
}

TEST(PhotoSky, RealSkyColour)
{
    // A clear-sky blue through the library's conversion.
    const float bgr[3] = {235, 170, 110};
    float ybr[3];
    Clib_bgr_to_ybr(bgr, ybr);
    _ellipse_info_sky e;
    set_EllipseInfo(&e);
    EXPECT_EQ(sky_judge_by_cbcr_ellipse_and_Y(ybr[0], ybr[1], ybr[2], &e), 1);
    const float grass[3] = {40, 160, 70};
    Clib_bgr_to_ybr(grass, ybr);
    EXPECT_EQ(sky_judge_by_cbcr_ellipse_and_Y(ybr[0], ybr[1], ybr[2], &e), 0);
}

float hue(float cb, float cr)
{
    const float p[2] = {cb, cr};
    return calc_cbcr_hue_degree(p);
}

TEST(PhotoExceptive, HueAngles)
{
    EXPECT_EQ(hue(0, 5), 90.0f);
    EXPECT_EQ(hue(0, -5), 270.0f);
    EXPECT_EQ(hue(0, 0), 0.0f);
    EXPECT_EQ(hue(-5, 0), 180.0f);
    EXPECT_EQ(hue(5, 0), 360.0f);
    EXPECT_NEAR(hue(1, 1), 45.0f, 1e-4);
    EXPECT_NEAR(hue(-1, 1), 135.0f, 1e-4);
    EXPECT_NEAR(hue(-1, -1), 225.0f, 1e-4);
    EXPECT_NEAR(hue(1, -1), 315.0f, 1e-4);
    EXPECT_NEAR(hue(1, -1e-6f), 360.0f, 1e-3);
}

TEST(PhotoExceptive, ColourGroups)
{
    auto at = [](double degrees, double chroma, float *cb, float *cr) {
        const double r = degrees * 3.141592653589793 / 180.0;
        *cb = static_cast<float>(chroma * std::cos(r));
        *cr = static_cast<float>(chroma * std::sin(r));
    };
    struct Case {
        double degrees, chroma;
        int want;
    } cases[] = {
        {110, 71, 2}, {110, 69, 0}, {101, 80, 2}, {125, 80, 0},
        {200, 21, 1}, {200, 20, 0}, {245, 30, 1}, {255, 30, 0}, {30, 90, 0},
    };
    for (const Case &c : cases) {
        float cb, cr;
        at(c.degrees, c.chroma, &cb, &cr);
        EXPECT_EQ(red_green_judge(0, cb, cr), c.want) << c.degrees << " " << c.chroma;
    }
}

TEST(PhotoExceptive, ExceptiveImage)
{
    // 10000 pixels, step index 1 (every 50th): 200 visited. Group 2 needs
    // more than 1 of them, group 1 at least 4.
    const int n = 10000;
    std::vector<float> y(n, 100), cb(n, 0), cr(n, 0);
    auto put = [&](int visit, float pcb, float pcr) {
        cb[visit * 50] = pcb;
        cr[visit * 50] = pcr;
    };
    const float g2cb = -25.0f, g2cr = 75.0f;     // hue about 108, chroma about 79
    const float g1cb = -30.0f, g1cr = -20.0f;    // hue about 214, chroma about 36
    put(0, g2cb, g2cr);
    put(1, g2cb, g2cr);
    for (int i = 2; i < 6; ++i)
        put(i, g1cb, g1cr);
    EXPECT_EQ(red_green_judge(0, g2cb, g2cr), 2);
    EXPECT_EQ(red_green_judge(0, g1cb, g1cr), 1);
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 100, 100, 1), 1);
    put(5, 0, 0);   // 3 group-1 pixels: below 2 %
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 100, 100, 1), 0);
    put(5, g1cb, g1cr);
    put(1, 0, 0);   // 1 group-2 pixel: exactly 0.5 %, not more
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 100, 100, 1), 0);
    put(1, g2cb, g2cr);
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 100, 100, 5), 0);
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 0, 100, 1), 0);
    // Step index 0 visits every hundredth pixel: of the marked pixels only
    // one of group 2 (1 %) and two of group 1 (2 %) among 100 visited.
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 100, 100, 0), 1);
    put(4, 0, 0);
    EXPECT_EQ(exceptive_color_proc(nullptr, nullptr, nullptr, cb.data(), cr.data(), 100, 100, 0), 0);
}

}  // namespace
