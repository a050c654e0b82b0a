// Exceptive-colour classifier.

#include "CSC_exceptive_color.h"

#include <cmath>

#include "CSC_color_lib.h"

namespace {

// degrees divides by this same rounded value, so half a turn still comes out as 180. Change kPi
// and kTwoPi together, or the quadrants no longer meet.
constexpr double kPi = 3.141592;
constexpr double kTwoPi = 6.283184;

// Sampling step per step index.
constexpr int64_t kExceptiveSteps[3] = {100, 50, 100};

inline float degrees(double radians)
{
    return static_cast<float>(radians * 180.0 / kPi);
}

}  // namespace

float calc_cbcr_hue_degree(const float *cbcr)
{
    const double cb = cbcr[0];
    const double cr = cbcr[1];
    // The vertical axis is handled first, so the divisions below never have a zero divisor.
    if (cb == 0.0) {
        if (cr > 0.0)
            return 90.0f;
        if (cr < 0.0)
            return 270.0f;
        return 0.0f;
    }
    if (cb > 0.0) {
        if (cr > 0.0)
            return degrees(std::atan(cr / cb));
        // Fourth quadrant: (10, -10) gives 360 - 45 = 315.
        return degrees(kTwoPi - std::atan(-cr / cb));
    }
    // Second quadrant: (-10, 10) gives 180 - 45 = 135.
    if (cr > 0.0)
        return degrees(kPi - std::atan(cr / -cb));
    if (cr == 0.0)
        return degrees(kPi);
    // Third quadrant: atan sees a positive quotient, so half a turn is added; (-10, -10) gives
    // 225.
    return degrees(std::atan(cr / cb) + kPi);
}

int red_green_judge(float, float cb, float cr)
{
    const float point[2] = {cb, cr};
    const float h = calc_cbcr_hue_degree(point);
    const float c2 = Clib_calc_chroma2(cb, cr);
    // The limit 4900 is a chroma of 70, squared.
    if (h >= 100.0f && h <= 120.0f && c2 > 4900.0f)
        return 2;
    if (h >= 180.0f && h <= 250.0f && c2 > 400.0f)
        return 1;
    return 0;
}

int exceptive_color_proc(const _bgr *, const _bgr *, const float *, const float *planeCb,
                         const float *planeCr, int32_t width, int32_t height, int32_t stepIndex)
{
    if (stepIndex < 0 || stepIndex > 2 || width <= 0 || height <= 0 || !planeCb || !planeCr)
        return 0;
    const int64_t count = static_cast<int64_t>(width) * height;
    const int64_t step = kExceptiveSteps[stepIndex];
    int64_t visited = 0;
    int64_t group1 = 0;
    int64_t group2 = 0;
    // Index 0 is sampled whenever the image has pixels, so visited is at least 1. With 1000
    // samples the result is 1 from 6 pixels of group 2 and 20 of group 1.
    for (int64_t i = 0; i < count; i += step) {
        ++visited;
        const int group = red_green_judge(0.0f, planeCb[i], planeCr[i]);
        group1 += group == 1;
        group2 += group == 2;
    }
    // group 2 / visited > 0.005 and group 1 / visited >= 0.02, exactly.
    return group2 * 200 > visited && group1 * 50 >= visited ? 1 : 0;
}
