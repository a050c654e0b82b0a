// Bitmap rows into working pixels, and the bitmap geometry both directions
// of conversion share.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

// Bytes from one bitmap row to the next: 3 x width rounded up to a multiple
// of 4 for 24-bit rows, 4 x width for 32-bit rows; 0 for other bit counts.
size_t bitmap_row_stride(const tagBITMAPINFO *header);

// Absolute values of the header's width and height.
int64_t bitmap_width(const tagBITMAPINFO *header);
int64_t bitmap_height(const tagBITMAPINFO *header);

// The three channel masks of a compression-3 header (red, green, blue).
void bitmap_masks(const tagBITMAPINFO *header, uint32_t *red, uint32_t *green, uint32_t *blue);

// Bytes of the header to copy: the header size, plus 12 for compression 3.
size_t bitmap_header_bytes(const tagBITMAPINFO *header);

// Shift and left shift of one mask: 0 when the mask has a run of 1 to 8 set
// bits from its lowest set bit, 1 otherwise (no valid channel layout).
int mask_bit_shift(uint32_t mask, uint32_t *shift, uint32_t *shiftLeft);

// Fills the shifts of param from its masks; 0, or 1 for an invalid layout.
int CalMaskBitShift_1(BMIColorsParam *param);

// Row copiers: count pixels from one bitmap row into _bgr pixels that lie
// step pixels apart.
void CopySrcBitsCount24_BI_RGB(const uint8_t *row, _bgr *bgr, int32_t count,
                               const BMIColorsParam *param, int32_t step);
void CopySrcBitsCount24_BI_BGR(const uint8_t *row, _bgr *bgr, int32_t count,
                               const BMIColorsParam *param, int32_t step);
void CopySrcBitsCount32_BGR888(const uint8_t *row, _bgr *bgr, int32_t count,
                               const BMIColorsParam *param, int32_t step);
void CopySrcBitsCount32(const uint8_t *row, _bgr *bgr, int32_t count,
                        const BMIColorsParam *param, int32_t step);

// The bitmap rows into top-down _bgr pixels, width x height of them.
// 0, or 1 for a pixel format that cannot be read.
int GetBGRValue(const void *pixels, const tagBITMAPINFO *header, _bgr *bgr);
