// Writing the working buffer back into bitmap rows.

#include "CSC_bitmap2.h"

#include <cstring>

#include "CSC_bitmap.h"

namespace {

// Writes the low byte first, the inverse of load_word, and needs no alignment of p.
inline void store_word(uint8_t *p, uint32_t word)
{
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
    p[2] = static_cast<uint8_t>(word >> 16);
    p[3] = static_cast<uint8_t>(word >> 24);
}

// One channel byte under its mask. The shift is done in 64 bits so that the
// top bits of the byte survive for masks that reach bit 31.
inline uint32_t channel_bits(uint8_t value, uint32_t mask, uint32_t shift, uint32_t shiftLeft)
{
    // Scales the byte down to the width of its field and puts it in place; the mask then drops the
    // low bits that do not fit. Value 200 under mask 0xF800 (shift 11, shiftLeft 3) becomes 200 <<
    // 8 = 0xC800, which is 25 in the field.
    const uint64_t placed = (static_cast<uint64_t>(value) << shift) >> shiftLeft;
    return static_cast<uint32_t>(placed) & mask;
}

}  // namespace

// Uses the same mask_bit_shift as CalMaskBitShift_1, so a mask layout that can be read can also be
// written, with the same shifts.
int CalMaskBitShift_2(BMIColorsParam *param)
{
    int bad = mask_bit_shift(param->dwMaskR, &param->dwShiftR, &param->dwShiftR_L);
    bad |= mask_bit_shift(param->dwMaskG, &param->dwShiftG, &param->dwShiftG_L);
    bad |= mask_bit_shift(param->dwMaskB, &param->dwShiftB, &param->dwShiftB_L);
    return bad ? 1 : 0;
}

void CopyDstBitsCount24_BI_RGB(uint8_t *row, const _bgr *bgr, int32_t count,
                               const BMIColorsParam *, int32_t step)
{
    if (step == 1) {
        // Copies the pixel bytes alone, count x 3 of them, so the row padding is not touched.
        memcpy(row, bgr, static_cast<size_t>(count) * 3);
        return;
    }
    for (int32_t i = 0; i < count; ++i, row += 3, bgr += step) {
        row[0] = bgr->b;
        row[1] = bgr->g;
        row[2] = bgr->r;
    }
}

void CopyDstBitsCount24_BI_BGR(uint8_t *row, const _bgr *bgr, int32_t count,
                               const BMIColorsParam *, int32_t step)
{
    for (int32_t i = 0; i < count; ++i, row += 3, bgr += step) {
        row[0] = bgr->r;
        row[1] = bgr->g;
        row[2] = bgr->b;
    }
}

void CopyDstBitsCount32_RGB888(uint8_t *row, const _bgr *bgr, int32_t count,
                               const BMIColorsParam *, int32_t step)
{
    for (int32_t i = 0; i < count; ++i, row += 4, bgr += step) {
        row[0] = bgr->b;
        row[1] = bgr->g;
        row[2] = bgr->r;
        // _bgr has no place for a fourth byte, so the output gets 0 here whatever the input row
        // held.
        row[3] = 0;
    }
}

void CopyDstBitsCount32(uint8_t *row, const _bgr *bgr, int32_t count,
                        const BMIColorsParam *param, int32_t step)
{
    const BMIColorsParam p = *param;
    for (int32_t i = 0; i < count; ++i, row += 4, bgr += step) {
        // Starting from 0 means that bits outside the three masks are written as 0.
        uint32_t word = 0;
        word |= channel_bits(bgr->r, p.dwMaskR, p.dwShiftR, p.dwShiftR_L);
        word |= channel_bits(bgr->g, p.dwMaskG, p.dwShiftG, p.dwShiftG_L);
        word |= channel_bits(bgr->b, p.dwMaskB, p.dwShiftB, p.dwShiftB_L);
        store_word(row, word);
    }
}

// The reverse of GetBGRValue, with the same choice of format, so one header serves both
// directions. An unsupported format or mask layout returns 1 before the first row is written.
int GetOrgFormat(void *pixels, const tagBITMAPINFO *header, const _bgr *bgr)
{
    typedef void (*copier)(uint8_t *, const _bgr *, int32_t, const BMIColorsParam *, int32_t);
    const tagBITMAPINFOHEADER &h = header->bmiHeader;
    BMIColorsParam param;
    memset(&param, 0, sizeof param);
    copier copy = nullptr;
    if (h.biBitCount == 24) {
        copy = h.biCompression == CSC_BI_BGR ? CopyDstBitsCount24_BI_BGR
                                             : CopyDstBitsCount24_BI_RGB;
    } else if (h.biBitCount == 32) {
        if (h.biCompression == CSC_BI_BITFIELDS) {
            bitmap_masks(header, &param.dwMaskR, &param.dwMaskG, &param.dwMaskB);
            if (CalMaskBitShift_2(&param) != 0)
                return 1;
            copy = CopyDstBitsCount32;
        } else {
            copy = CopyDstBitsCount32_RGB888;
        }
    } else {
        return 1;
    }

    const int64_t width = bitmap_width(header);
    const int64_t height = bitmap_height(header);
    const size_t stride = bitmap_row_stride(header);
    uint8_t *base = static_cast<uint8_t *>(pixels);
    for (int64_t y = 0; y < height; ++y) {
        // The row order must match the one in GetBGRValue, or the image would come out upside
        // down. For a positive height of 3, working row 0 goes to memory row 2.
        const int64_t memoryRow = h.biHeight > 0 ? height - 1 - y : y;
        copy(base + static_cast<size_t>(memoryRow) * stride, bgr + y * width,
             static_cast<int32_t>(width), &param, 1);
    }
    return 0;
}
