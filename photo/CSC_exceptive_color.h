// Exceptive-colour classifier: whether an image holds enough of a
// green-yellow and of a blue group of colours.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

// Hue angle in degrees of the point (cbcr[0], cbcr[1]), cb the horizontal
// and cr the vertical axis; the positive cb axis gives 360.
float calc_cbcr_hue_degree(const float *cbcr);

// 2: hue 100..120 with chroma^2 above 4900; 1: hue 180..250 with chroma^2
// above 400; 0 otherwise. y is not read.
int red_green_judge(float y, float cb, float cr);

// 1 when more than 0.5 % of the sampled pixels are group 2 and at least 2 %
// group 1. Step index and empty images as for sky_color_proc; the pixel
// pointers and planeY are not read.
int exceptive_color_proc(const _bgr *pixels, const _bgr *pixels2, const float *planeY,
                         const float *planeCb, const float *planeCr, int32_t width,
                         int32_t height, int32_t stepIndex);
