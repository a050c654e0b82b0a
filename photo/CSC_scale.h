// Reduction, enlargement and difference planes.
//
// Planes are row-major and top-down with one element per pixel. The
// bilinear resizes compute in single precision; every function returns 0.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

int scale_int(const int32_t *src, int32_t srcWidth, int32_t srcHeight, int32_t *dst,
              int32_t dstWidth, int32_t dstHeight);
int scale_float(const float *src, int32_t srcWidth, int32_t srcHeight, float *dst,
                int32_t dstWidth, int32_t dstHeight);
int scale_BGR(const _bgr *src, int32_t srcWidth, int32_t srcHeight, _bgr *dst,
              int32_t dstWidth, int32_t dstHeight);
int scale_BGR_CHAR(const _bgr_char *src, int32_t srcWidth, int32_t srcHeight, _bgr_char *dst,
                   int32_t dstWidth, int32_t dstHeight);

// Picks every second (or, for an equal size, every) sample of src into the
// image area of a margin plane of (dstWidth + 6) x (dstHeight + 6) values.
int scale_int_fix_05(const int32_t *src, int32_t srcWidth, int32_t srcHeight,
                     int32_t *dstMargin, int32_t dstWidth, int32_t dstHeight);

// difference = processed - base, the base read from a margin plane's image
// area.
int calc_dif_int(const int32_t *baseMargin, const int32_t *processed, int32_t *difference,
                 int32_t width, int32_t height);
// output = base + difference, not clamped.
int calc_orgsize_int(const int32_t *base, const int32_t *difference, int32_t *output,
                     int32_t width, int32_t height);
int calc_dif_float(const float *base, const float *processed, float *difference, int32_t width,
                   int32_t height);
int calc_orgsize_float(const float *base, const float *difference, float *output, int32_t width,
                       int32_t height);
// Per channel processed - base, kept to 8 bits (wrapping).
int calc_dif_scale(const _bgr *base, const _bgr *processed, _bgr_char *difference,
                   int32_t width, int32_t height);
// Per channel base + difference, limited to 0..255.
int calc_orgsize_dst(const _bgr *base, const _bgr_char *difference, _bgr *output, int32_t width,
                     int32_t height);
