// Working pixels back into bitmap rows.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

// Fills the shifts of param from its masks; 0, or 1 for an invalid layout.
int CalMaskBitShift_2(BMIColorsParam *param);

// Row copiers: count _bgr pixels (step pixels apart) into one bitmap row.
void CopyDstBitsCount24_BI_RGB(uint8_t *row, const _bgr *bgr, int32_t count,
                               const BMIColorsParam *param, int32_t step);
void CopyDstBitsCount24_BI_BGR(uint8_t *row, const _bgr *bgr, int32_t count,
                               const BMIColorsParam *param, int32_t step);
void CopyDstBitsCount32_RGB888(uint8_t *row, const _bgr *bgr, int32_t count,
                               const BMIColorsParam *param, int32_t step);
void CopyDstBitsCount32(uint8_t *row, const _bgr *bgr, int32_t count,
                        const BMIColorsParam *param, int32_t step);

// Top-down _bgr pixels into the bitmap rows in the header's format; the pad
// bytes at the end of 24-bit rows are left as they are. 0, or 1 for a pixel
// format that cannot be written.
int GetOrgFormat(void *pixels, const tagBITMAPINFO *header, const _bgr *bgr);
