// Sky classifier.

#include "CSC_sky_color.h"

#include <cmath>

namespace {

// The judgement uses the major axis directly, while the minor one acts only through kFocus.
// Changing either axis means recomputing kFocus: 2304 - 361 = 1943, whose root is about 44.08.
constexpr float kMajor = 48.0f;
constexpr float kMinor = 19.0f;
constexpr float kCenterCb = 43.0f;
constexpr float kCenterCr = -29.533f;
constexpr float kAngle = -0.5856856f;
constexpr float kRatio = 0.9183224f;
constexpr float kFocus = 44.079475f;   // sqrt(48^2 - 19^2)

// Sampling step per step index.
constexpr int64_t kSkySteps[3] = {100, 50, 100};

// Sky pixels needed: at least this fraction of the visited ones (1/5).
constexpr int64_t kSkyShareDivisor = 5;

}  // namespace

int set_EllipseInfo(_ellipse_info_sky *ellipse)
{
    ellipse->major = kMajor;
    ellipse->minor = kMinor;
    ellipse->centerCb = kCenterCb;
    ellipse->centerCr = kCenterCr;
    ellipse->angle = kAngle;
    ellipse->ratio = kRatio;
    ellipse->focus1X = kFocus;
    ellipse->focus1Y = 0.0f;
    ellipse->focus2X = -kFocus;
    ellipse->focus2Y = 0.0f;
    return 0;
}

// Shifts before rotating, since the angle turns about the ellipse centre. The major-axis end near
// (83, -56.07) has offset (40, -26.53) and lands at about (48, 0).
int Ellipse_transformation_sky(const float *point, float *result,
                               const _ellipse_info_sky *ellipse)
{
    const float dx = point[0] - ellipse->centerCb;
    const float dy = point[1] - ellipse->centerCr;
    // Rotated by minus the ellipse's angle.
    const double t = -static_cast<double>(ellipse->angle);
    const double c = std::cos(t);
    const double s = std::sin(t);
    result[0] = static_cast<float>(dx * c - dy * s);
    result[1] = static_cast<float>(dy * c + dx * s);
    return 0;
}

// Expects a point already in the ellipse's own axes, where the foci lie. At (48, 0) the distances
// are about 3.92 and 92.08, giving 96, twice the semi-major axis.
float calc_ellipse_range_sky(const float *point, const _ellipse_info_sky *ellipse)
{
    const double u = point[0];
    const double v = point[1];
    const double d1 = std::sqrt((u - ellipse->focus1X) * (u - ellipse->focus1X) +
                                (v - ellipse->focus1Y) * (v - ellipse->focus1Y));
    const double d2 = std::sqrt((u - ellipse->focus2X) * (u - ellipse->focus2X) +
                                (v - ellipse->focus2Y) * (v - ellipse->focus2Y));
    return static_cast<float>(d1 + d2);
}

int sky_judge_by_cbcr_ellipse_and_Y(float y, float cb, float cr,
                                    const _ellipse_info_sky *ellipse)
{
    const float point[2] = {cb, cr};
    float rotated[2];
    Ellipse_transformation_sky(point, rotated, ellipse);
    const float d = calc_ellipse_range_sky(rotated, ellipse);
    // A sum up to 96 is inside or on the ellipse. The ellipse reaches a little above cr 0, and the
    // sign test cuts that part off.
    return 2.0f * ellipse->major >= d && y >= 60.0f && cb > 0.0f && cr < 0.0f ? 1 : 0;
}

int sky_color_proc(const _bgr *, const _bgr *, const float *planeY, const float *planeCb,
                   const float *planeCr, int32_t width, int32_t height, int32_t stepIndex)
{
    // The index must be checked before it selects from the three-entry step table.
    if (stepIndex < 0 || stepIndex > 2 || width <= 0 || height <= 0 || !planeY || !planeCb ||
        !planeCr)
        return 0;
    _ellipse_info_sky ellipse;
    set_EllipseInfo(&ellipse);
    // Widened before multiplying so that a large image cannot overflow 32 bits.
    const int64_t count = static_cast<int64_t>(width) * height;
    const int64_t step = kSkySteps[stepIndex];
    int64_t visited = 0;
    int64_t sky = 0;
    // The index runs on across row ends, so the planes must hold width * height values without row
    // padding.
    for (int64_t i = 0; i < count; i += step) {
        ++visited;
        sky += sky_judge_by_cbcr_ellipse_and_Y(planeY[i], planeCb[i], planeCr[i], &ellipse);
    }
    // Multiplying avoids a rounded division. A 640 x 480 image at step 100 visits 3072 pixels and
    // needs 615 sky ones, as 614 * 5 is only 3070.
    return sky * kSkyShareDivisor >= visited ? 1 : 0;
}
