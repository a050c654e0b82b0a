// Luminance and chrominance conversion.
//
// Products and sums are taken in double precision and the results stored as
// single-precision floats, so that every build computes the same bits.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

// B, G, R in; Y, Cb, Cr out. Returns 0.
int Clib_bgr_to_ybr(const float *bgr, float *ybr);
// Y, Cb, Cr in; B, G, R out, each rounded and limited to 0..255. Returns 0.
int Clib_ybr_to_bgr(const float *ybr, float *bgr);
// cb^2 + cr^2.
float Clib_calc_chroma2(float cb, float cr);

// width x height pixels into integer luminance (truncated toward zero) and
// float chrominance planes; returns 0.
int RGB_to_YCbCr_proc(const _bgr *pixels, int32_t *planeY, float *planeCb, float *planeCr,
                      int32_t width, int32_t height);
// The planes back into pixels; returns 0.
int YCbCr_to_RGB_proc(_bgr *pixels, const int32_t *planeY, const float *planeCb,
                      const float *planeCr, int32_t width, int32_t height);

// The conversion of one pixel, shared by the functions above.
inline void clib_forward(double b, double g, double r, float *y, float *cb, float *cr)
{
    *y = static_cast<float>(0.2989 * r + 0.5866 * g + 0.1145 * b);
    *cb = static_cast<float>(-0.1687 * r - 0.3312 * g + 0.5 * b);
    *cr = static_cast<float>(0.5 * r - 0.4183 * g - 0.0816 * b);
}

// Rounds by adding 0.5 and truncating toward zero; 256 and more give 255,
// negative values 0.
inline int32_t clib_round_channel(double value)
{
    int32_t v = static_cast<int32_t>(value + 0.5);
    v = v > 255 ? 255 : v;
    v = v < 0 ? 0 : v;
    return v;
}

inline void clib_backward(double y, double cb, double cr, int32_t *b, int32_t *g, int32_t *r)
{
    *r = clib_round_channel(y + 1.4022 * cr);
    *g = clib_round_channel(y - 0.3456 * cb - 0.7145 * cr);
    *b = clib_round_channel(y + 1.771 * cb);
}
