// Sky classifier: whether enough sampled pixels fall into the sky ellipse
// of the Cb, Cr plane.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

// The sky ellipse of the Cb, Cr plane.
struct _ellipse_info_sky {
    float major;      // semi-major axis
    float minor;      // semi-minor axis
    float centerCb;
    float centerCr;
    float angle;      // rotation of the major axis, radians
    float ratio;      // not read by the judgement
    float focus1X;    // foci on the ellipse's own major axis
    float focus1Y;
    float focus2X;
    float focus2Y;
};

// Fills the record with the sky ellipse. Returns 0.
int set_EllipseInfo(_ellipse_info_sky *ellipse);

// The point (cb, cr) moved to the ellipse centre and rotated onto the
// ellipse's axes. Returns 0.
int Ellipse_transformation_sky(const float *point, float *result,
                               const _ellipse_info_sky *ellipse);
// Sum of the distances of a transformed point to the two foci.
float calc_ellipse_range_sky(const float *point, const _ellipse_info_sky *ellipse);

// 1 when the pixel is a sky pixel, else 0.
int sky_judge_by_cbcr_ellipse_and_Y(float y, float cb, float cr,
                                    const _ellipse_info_sky *ellipse);

// 1 when at least a fifth of the sampled pixels are sky. The step index
// (0..2) picks every hundredth, fiftieth or hundredth pixel; any other index,
// or an image without pixels, gives 0. The pixel pointers are not read.
int sky_color_proc(const _bgr *pixels, const _bgr *pixels2, const float *planeY,
                   const float *planeCb, const float *planeCr, int32_t width, int32_t height,
                   int32_t stepIndex);
