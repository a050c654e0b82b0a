// The lightness pass: tone curve and sharpening of the luminance at the
// working size, carried back to full size as a difference.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

// The tone curve: 256 values indexed by luminance.
extern const int32_t _table[256];

// Repeats the border values of a margin plane's image area 3 values outward,
// corners included. Returns 0.
int fill_margin(int32_t *plane, int32_t workWidth, int32_t workHeight);

// Clamps each source value to 0..255 (in place) and stores its tone-curve
// value into the destination: (width + 6) x (height + 6) values in mode 2,
// width x height otherwise. Returns 0.
int lightness_sigmoid_proc(int32_t unused1, int32_t *src, int32_t *dst, int32_t width,
                           int32_t height, int32_t unused2, int32_t mode);

// Bridge to the sharpness filter. With select 0 it sharpens src into dst
// (mode 2: src is a margin plane, dst receives a plane without margins); a
// non-zero select copies src to dst outside mode 2 and does nothing in
// mode 2. 0, or 1 when the filter fails.
int sharpness_proc(int32_t select, int32_t *src, int32_t *dst, float *unused,
                   _Sharp_ImageInfo *info, int32_t width, int32_t height, int32_t familySelect,
                   int32_t mode);

// The whole pass on a working record. 0, or 1 for a record whose mode is not
// 0, 1 or 2 or when the sharpening fails.
int lightness_sigmoid(_img_data *img, int32_t select, int32_t sharpen);

// 2.604724409448819 - 0.0047244094488188984 x value, limited to 1.4..2.0.
double set_gamma_Y(int32_t value);
