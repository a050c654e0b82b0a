// Bitmap in and out of the working buffer, and rectangle copies.

#include "CSC_io_proc.h"

#include <cstring>

#include "CSC_bitmap.h"
#include "CSC_bitmap2.h"

int lpbi_to_BGR_buf(const tagBITMAPINFO *header, const void *pixels, _bgr *bgr)
{
    return GetBGRValue(pixels, header, bgr);
}

int BGR_buf_to_lpbi_ex(const tagBITMAPINFO *header, tagBITMAPINFO *outHeader, const _bgr *bgr,
                       void *outPixels)
{
    // The copy is skipped when both pointers name the same header; memmove also tolerates headers
    // that partly overlap.
    if (outHeader && outHeader != header)
        memmove(outHeader, header, bitmap_header_bytes(header));
    return GetOrgFormat(outPixels, header, bgr);
}

// The caller owns both blocks of the result and hands them to free_rect_mem. Every rejection
// returns the record with both pointers null.
_rect_data init_rect_image(const _RECTL *rect, const tagBITMAPINFO *header, const void *pixels)
{
    _rect_data data = {nullptr, nullptr};
    if (!rect || !header || !pixels)
        return data;
    const tagBITMAPINFOHEADER &h = header->bmiHeader;
    const int64_t width = bitmap_width(header);
    const int64_t height = bitmap_height(header);
    // Because right and bottom are exclusive, they may equal the image size. An empty rectangle,
    // left equal to right, passes this test; only inverted ones are refused.
    if (rect->left > rect->right || rect->top > rect->bottom || rect->left < 0 || rect->top < 0 ||
        rect->right > width || rect->bottom > height)
        return data;
    const size_t stride = bitmap_row_stride(header);
    if (stride == 0)
        return data;

    const size_t headerBytes = bitmap_header_bytes(header);
    const size_t bits = h.biBitCount;
    const size_t rectWidth = static_cast<size_t>(rect->right - rect->left);
    const size_t rectHeight = static_cast<size_t>(rect->bottom - rect->top);
    const size_t rowBytes = bits * rectWidth / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and get a stride
    // of 16.
    const size_t rectStride = (rowBytes + 3) / 4 * 4;
    const size_t blockBytes = rectStride * rectHeight;

    // The copy's header fields are written, so the copy always holds them.
    const size_t allocBytes = headerBytes < sizeof(tagBITMAPINFO) + 12 ? sizeof(tagBITMAPINFO) + 12
                                                                        : headerBytes;
    data.header = static_cast<tagBITMAPINFO *>(csc_alloc(allocBytes, 1));
    // An empty rectangle still gets a one-byte block, so a null pointer means failure and nothing
    // else.
    data.pixels = static_cast<uint8_t *>(csc_alloc(blockBytes == 0 ? 1 : blockBytes, 1));
    // The block size must fit the 32-bit biSizeImage field. free_rect_mem nulls both pointers, so
    // a half-finished allocation is never returned.
    if (!data.header || !data.pixels || blockBytes > UINT32_MAX) {
        free_rect_mem(&data);
        return data;
    }
    memcpy(data.header, header, headerBytes);
    data.header->bmiHeader.biWidth = static_cast<int32_t>(rectWidth);
    data.header->bmiHeader.biHeight = static_cast<int32_t>(rectHeight);
    data.header->bmiHeader.biSizeImage = static_cast<uint32_t>(blockBytes);

    const uint8_t *src = static_cast<const uint8_t *>(pixels);
    const size_t start = bits * static_cast<size_t>(rect->left) / 8;
    // Only the pixel bytes are copied; the padding keeps the zeros from csc_alloc.
    for (size_t y = 0; y < rectHeight; ++y)
        memcpy(data.pixels + y * rectStride,
               src + (static_cast<size_t>(rect->top) + y) * stride + start, rowBytes);
    return data;
}

void free_rect_mem(_rect_data *rectData)
{
    if (!rectData)
        return;
    csc_free(rectData->header);
    csc_free(rectData->pixels);
    rectData->header = nullptr;
    rectData->pixels = nullptr;
}
