// Photo bridge: each page buffer goes through the photo enhancement as a
// 24-bit bitmap and comes back in place; and the 1-bit to 2-bit row
// expansion.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CSC_img_proc.h"
#include "Lookups.h"
#include "PhotoMode.h"

namespace {

// Bitmap information header plus one colour entry.
constexpr size_t kBitmapHeaderBytes = 44;

// Writes the bitmap header at the start of a block, before its pixel rows. PhotoMode calls it for
// each page buffer, as clearing the block between buffers wipes the header too.
void fillBitmapHeader(unsigned char *block, int32_t width, int32_t height)
{
    tagBITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = kBitmapHeaderBytes;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;   // positive: rows as the raster has them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = CSC_BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    memcpy(block, &info, sizeof info);
}

}  // namespace

// Checks the geometry, then passes each page buffer through one pair of bitmap blocks shared by
// all of them. A zero width or height is accepted and leaves a block of just the header.
bool PhotoMode(zel_raster *record)
{
    if (!record)
        return false;
    const int32_t width = record->rasterWidth;
    const int32_t height = record->rasterHeight;
    const int32_t bytesPerLine = record->rasterBytesPerLine;
    if (width < 0 || height < 0 || bytesPerLine < 0)
        return false;
    // The bitmap holds the rows' three-byte pixels at its own row stride
    // (3 x width rounded up to 4), which is the stride the library reads.
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * 3;
    // Each copied row reads three bytes per pixel, so a shorter raster line would make the copy
    // run into the next row, or past the buffer on the last one.
    if (static_cast<uint64_t>(bytesPerLine) < pixelBytes)
        return false;
    // For a width of 5, 15 pixel bytes become a stride of 16; a width of 4 gives 12, which stays
    // as it is.
    const uint64_t stride = (pixelBytes + 3) / 4 * 4;
    const uint64_t blockBytes = kBitmapHeaderBytes + stride * static_cast<uint64_t>(height);
    // The size is computed in 64 bits but allocated as unsigned long, which has 32 bits on some
    // platforms; a larger value would be cut short by the cast.
    if (blockBytes > ULONG_MAX)
        return false;

    const JobContext &context = contextOf(record);
    const auto bytes = static_cast<unsigned long>(blockBytes);
    unsigned char *in = static_cast<unsigned char *>(LocalMalloc(bytes, context));
    unsigned char *out = in ? static_cast<unsigned char *>(LocalMalloc(bytes, context)) : nullptr;
    if (!in || !out) {
        free(in);
        free(out);
        return false;
    }

    bool ok = true;
    const int count = record->page.bufferCount < 4 ? record->page.bufferCount : 4;
    for (int i = 0; i < count && ok; ++i) {
        unsigned char *page = record->page.rasterBuffers[i];
        if (!page)
            continue;
        // Row padding is not written by the copy below, so without this it would still hold what
        // the previous buffer's pass left there.
        if (i > 0)
            memset(in, 0, static_cast<size_t>(blockBytes));
        fillBitmapHeader(in, width, height);
        unsigned char *inRows = in + kBitmapHeaderBytes;
        for (int32_t y = 0; y < height; ++y)
            memcpy(inRows + static_cast<size_t>(y) * stride,
                   page + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine),
                   static_cast<size_t>(pixelBytes));
        unsigned char *outRows = out + kBitmapHeaderBytes;
        // On failure the copy back is skipped: this page buffer keeps its raster, while the
        // buffers before it stay enhanced.
        if (!VRM_img_proc_ex(reinterpret_cast<tagBITMAPINFO *>(in), inRows,
                             reinterpret_cast<tagBITMAPINFO *>(out), outRows)) {
            ok = false;
            break;
        }
        // Just the pixel bytes return, so any bytes of a raster line beyond 3 x width keep their
        // values.
        for (int32_t y = 0; y < height; ++y)
            memcpy(page + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine),
                   outRows + static_cast<size_t>(y) * stride, static_cast<size_t>(pixelBytes));
    }
    free(in);
    free(out);
    return ok;
}

// Target must have room for 2 x count bytes and must not start at source, since the second byte
// written would destroy source[1] before it is read.
void Expand1BitImage(unsigned char *source, unsigned char *target, long count)
{
    static const unsigned char kDouble[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                              0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
    // Each half byte picks its doubled pattern, high half first: 0xA5 gives 0xCC from A, then 0x33
    // from 5.
    for (long i = 0; i < count; ++i) {
        target[2 * i] = kDouble[source[i] >> 4];
        target[2 * i + 1] = kDouble[source[i] & 0x0F];
    }
}
