// Reading bitmap rows into the working buffer.

#include "CSC_bitmap.h"

#include <cstring>

namespace {

// Assembles the word from single bytes, so p needs no alignment: the bytes 11 22 33 44 in hex give
// 0x44332211. The widening comes before the shift, since shifting a promoted byte by 24 could
// overflow a signed int.
inline uint32_t load_word(const uint8_t *p)
{
    // Pixel words are little-endian whatever the host.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

size_t bitmap_row_stride(const tagBITMAPINFO *header)
{
    const size_t width = static_cast<size_t>(bitmap_width(header));
    switch (header->bmiHeader.biBitCount) {
    case 24:
        // Adding 3 before the integer division rounds up to whole groups of four: width 5 has 15
        // pixel bytes and gives (15 + 3) / 4 * 4 = 16, so one pad byte.
        return (width * 3 + 3) / 4 * 4;
    case 32:
        return width * 4;
    default:
        return 0;
    }
}

// The sign is removed in 64 bits because the smallest 32-bit value has no positive 32-bit
// counterpart: -2147483648 gives 2147483648. Narrowing the result back to 32 bits therefore needs
// a range check first.
int64_t bitmap_width(const tagBITMAPINFO *header)
{
    const int64_t w = header->bmiHeader.biWidth;
    return w < 0 ? -w : w;
}

int64_t bitmap_height(const tagBITMAPINFO *header)
{
    const int64_t h = header->bmiHeader.biHeight;
    return h < 0 ? -h : h;
}

// Reads 12 bytes at a fixed offset from the start of the header, so the header must be a
// compression-3 one with its masks stored there.
void bitmap_masks(const tagBITMAPINFO *header, uint32_t *red, uint32_t *green, uint32_t *blue)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(header) + CSC_MASK_OFFSET;
    *red = load_word(p);
    *green = load_word(p + 4);
    *blue = load_word(p + 8);
}

size_t bitmap_header_bytes(const tagBITMAPINFO *header)
{
    size_t bytes = header->bmiHeader.biSize;
    if (header->bmiHeader.biCompression == CSC_BI_BITFIELDS)
        bytes += 12;
    return bytes;
}

// Counts the zeros below the lowest set bit, then the ones that follow it. Mask 0x07E0 gives shift
// 5 and a run of 6, so shiftLeft is 2. When the result is 1, neither output has been written.
int mask_bit_shift(uint32_t mask, uint32_t *shift, uint32_t *shiftLeft)
{
    uint32_t low = 0;
    while (low < 32 && !(mask & (1u << low)))
        ++low;
    // Only a mask of 0 leaves low at 32.
    if (low == 32)
        return 1;
    uint32_t run = 0;
    // The bound is tested before the shift, because shifting a 32-bit value by 32 is undefined.
    // Mask 0xFF000000 stops here with a run of 8.
    while (low + run < 32 && (mask & (1u << (low + run))))
        ++run;
    if (run > 8)
        return 1;
    *shift = low;
    *shiftLeft = 8 - run;
    return 0;
}

int CalMaskBitShift_1(BMIColorsParam *param)
{
    int bad = mask_bit_shift(param->dwMaskR, &param->dwShiftR, &param->dwShiftR_L);
    bad |= mask_bit_shift(param->dwMaskG, &param->dwShiftG, &param->dwShiftG_L);
    bad |= mask_bit_shift(param->dwMaskB, &param->dwShiftB, &param->dwShiftB_L);
    return bad ? 1 : 0;
}

void CopySrcBitsCount24_BI_RGB(const uint8_t *row, _bgr *bgr, int32_t count,
                               const BMIColorsParam *, int32_t step)
{
    if (step == 1) {
        // The whole-row copy relies on _bgr being exactly three bytes in the order b, g, r.
        memcpy(bgr, row, static_cast<size_t>(count) * 3);
        return;
    }
    for (int32_t i = 0; i < count; ++i, row += 3, bgr += step) {
        bgr->b = row[0];
        bgr->g = row[1];
        bgr->r = row[2];
    }
}

void CopySrcBitsCount24_BI_BGR(const uint8_t *row, _bgr *bgr, int32_t count,
                               const BMIColorsParam *, int32_t step)
{
    for (int32_t i = 0; i < count; ++i, row += 3, bgr += step) {
        bgr->r = row[0];
        bgr->g = row[1];
        bgr->b = row[2];
    }
}

void CopySrcBitsCount32_BGR888(const uint8_t *row, _bgr *bgr, int32_t count,
                               const BMIColorsParam *, int32_t step)
{
    for (int32_t i = 0; i < count; ++i, row += 4, bgr += step) {
        bgr->b = row[0];
        bgr->g = row[1];
        bgr->r = row[2];
    }
}

void CopySrcBitsCount32(const uint8_t *row, _bgr *bgr, int32_t count,
                        const BMIColorsParam *param, int32_t step)
{
    const BMIColorsParam p = *param;
    for (int32_t i = 0; i < count; ++i, row += 4, bgr += step) {
        const uint32_t word = load_word(row);
        // A field narrower than 8 bits moves to the top of the byte with zeros below it: a full
        // 5-bit field gives 31 << 3 = 248, not 255.
        bgr->r = static_cast<uint8_t>(((word & p.dwMaskR) >> p.dwShiftR) << p.dwShiftR_L);
        bgr->g = static_cast<uint8_t>(((word & p.dwMaskG) >> p.dwShiftG) << p.dwShiftG_L);
        bgr->b = static_cast<uint8_t>(((word & p.dwMaskB) >> p.dwShiftB) << p.dwShiftB_L);
    }
}

// Chooses one row copier for the format and runs it over the rows. An unreadable format returns 1
// before bgr is touched. bgr must have room for width x height pixels.
int GetBGRValue(const void *pixels, const tagBITMAPINFO *header, _bgr *bgr)
{
    typedef void (*copier)(const uint8_t *, _bgr *, int32_t, const BMIColorsParam *, int32_t);
    const tagBITMAPINFOHEADER &h = header->bmiHeader;
    BMIColorsParam param;
    memset(&param, 0, sizeof param);
    copier copy = nullptr;
    if (h.biBitCount == 24) {
        copy = h.biCompression == CSC_BI_BGR ? CopySrcBitsCount24_BI_BGR
                                             : CopySrcBitsCount24_BI_RGB;
    } else if (h.biBitCount == 32) {
        if (h.biCompression == CSC_BI_BITFIELDS) {
            bitmap_masks(header, &param.dwMaskR, &param.dwMaskG, &param.dwMaskB);
            if (CalMaskBitShift_1(&param) != 0)
                return 1;
            copy = CopySrcBitsCount32;
        } else {
            copy = CopySrcBitsCount32_BGR888;
        }
    } else {
        return 1;
    }

    const int64_t width = bitmap_width(header);
    const int64_t height = bitmap_height(header);
    const size_t stride = bitmap_row_stride(header);
    const uint8_t *base = static_cast<const uint8_t *>(pixels);
    for (int64_t y = 0; y < height; ++y) {
        // Positive height: the last row in memory is the top row.
        const int64_t memoryRow = h.biHeight > 0 ? height - 1 - y : y;
        // Working rows are packed without padding. With a positive height of 3, working row 0
        // comes from memory row 2.
        copy(base + static_cast<size_t>(memoryRow) * stride, bgr + y * width,
             static_cast<int32_t>(width), &param, 1);
    }
    return 0;
}
