// The page's row conversion (colour, grey and 1-bit rows, the border) and
// the page geometry.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Convert.h"
#include "Dither.h"
#include "Lookups.h"
#include "Tables.h"

namespace {

// Largest page the filter takes: the raster of one page (bytes per line x
// rows, x4 with gradation) must stay below 2 GiB, and one output row times
// 256 rows must fit a 32-bit byte count.
constexpr uint64_t kMaxRasterBytes = 0x7FFFFFFFull;
constexpr uint64_t kMaxPlaneRowBytes = 0x7FFFFFFFull / 256;

// Long-edge feed applies to these papers only.
void setLongEdgeFeed(zel_raster *r)
{
    r->longEdgeFeedActive = 0;
    if (!r->hasLongEdgeFeed)
        return;
    switch (r->paperSize) {
    case PaperNumber::Letter:
    case PaperNumber::PRC16K197x273:
    case PaperNumber::A5:
    case PaperNumber::A4:
    case PaperNumber::PRC16K195x270:
    case PaperNumber::B5:
    case PaperNumber::PRC16K184x260:
        r->longEdgeFeedActive = r->longEdgeFeed == Boolean::True ? 1 : 0;
        break;
    default:
        break;
    }
}

}  // namespace

// Checks the page header and sets the page geometry; false (the reason in
// *why when asked) when the page cannot be rendered as it claims to be.
bool setGeometry(zel_raster *r, std::string *why)
{
    const cups_page_header_t &h = r->page.header;
    char reason[160] = "";
    uint64_t planeRow = 0, planeBytes = 0, bufferBytes = 0;
    if (h.cupsBitsPerPixel != 24) {
        snprintf(reason, sizeof reason, "unsupported raster format (%u bits per pixel, 24 needed)",
                 h.cupsBitsPerPixel);
    } else if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > 0x7FFFFFFFu / 3 ||
               h.cupsHeight > 0x7FFFFFFFu || h.cupsBytesPerLine > 0x7FFFFFFFu ||
               static_cast<uint64_t>(h.cupsBytesPerLine) < 3ull * h.cupsWidth) {
        snprintf(reason, sizeof reason,
                 "inconsistent raster header (width %u, height %u, %u bytes per line)", h.cupsWidth,
                 h.cupsHeight, h.cupsBytesPerLine);
    } else if (h.HWResolution[0] == 0 || h.HWResolution[1] == 0) {
        snprintf(reason, sizeof reason, "invalid resolution %ux%u dpi", h.HWResolution[0],
                 h.HWResolution[1]);
    } else {
        uint64_t readBytes = static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight;
        bufferBytes = readBytes * (isMultiColor(r->ppd) ? 4 : 1);
        if (r->ditherLibrary)
            planeRow = (static_cast<uint64_t>(h.cupsWidth) + 7) / 8;
        else if (sendsColourRows(r))
            planeRow = h.cupsBytesPerLine;
        else
            planeRow = h.cupsBytesPerLine / 3;
        planeBytes = planeRow * h.cupsHeight;
        uint64_t padBytes = static_cast<uint64_t>(r->page.padRows) * planeRow;
        if (bufferBytes > kMaxRasterBytes || planeRow > kMaxPlaneRowBytes ||
            planeBytes + padBytes > 0xFFFFFFFFull)
            snprintf(reason, sizeof reason, "page too large (%u x %u pixels, %u bytes per line)",
                     h.cupsWidth, h.cupsHeight, h.cupsBytesPerLine);
    }
    if (reason[0]) {
        if (why)
            *why = reason;
        return false;
    }

    setLongEdgeFeed(r);
    r->rasterWidth = r->outputWidth = static_cast<int32_t>(h.cupsWidth);
    r->rasterBytesPerLine = static_cast<int32_t>(h.cupsBytesPerLine);
    r->rasterHeight = r->outputHeight = static_cast<int32_t>(h.cupsHeight);
    r->planeBytesPerLine = static_cast<uint32_t>(planeRow);
    r->planeBytes = static_cast<uint32_t>(planeBytes);
    r->page.rasterBufferSize = static_cast<unsigned long>(bufferBytes);
    return true;
}

static void grayRows(const zel_raster *r, const unsigned char *src, unsigned char *dst, uint32_t count)
{
    const size_t srcStride = static_cast<size_t>(r->rasterBytesPerLine);
    const size_t dstStride = r->planeBytesPerLine;
    const size_t width = static_cast<size_t>(r->rasterWidth);
    for (uint32_t y = 0; y < count; ++y, src += srcStride, dst += dstStride) {
        const unsigned char *p = src;
        for (size_t x = 0; x < width; ++x, p += 3)
            dst[x] = static_cast<unsigned char>((77u * p[0] + 151u * p[1] + 28u * p[2]) >> 8);
        // Bytes after the last pixel of a padded row are zero.
        if (dstStride > width)
            memset(dst + width, 0, dstStride - width);
    }
}

static void colourRows(const zel_raster *r, const unsigned char *src, unsigned char *dst, uint32_t count)
{
    const size_t srcStride = static_cast<size_t>(r->rasterBytesPerLine);
    const size_t dstStride = r->planeBytesPerLine;
    const size_t rowBytes = static_cast<size_t>(r->rasterWidth) * 3;
    for (uint32_t y = 0; y < count; ++y, src += srcStride, dst += dstStride) {
        if (src != dst)
            memcpy(dst, src, rowBytes);
        // Only the three bytes of each pixel are sent; a padded row's tail
        // is zero.
        if (dstStride > rowBytes)
            memset(dst + rowBytes, 0, dstStride - rowBytes);
    }
}

void convertRows(zel_raster *record, const unsigned char *source, unsigned char *target,
                 uint32_t firstRow, uint32_t rowCount)
{
    if (sendsColourRows(record))
        colourRows(record, source, target, rowCount);
    else if (record->ditherLibrary)
        PrintCMYK1BitRows(record, source, target, firstRow, rowCount);
    else
        grayRows(record, source, target, rowCount);
}

// The border. Every pixel of the first and the last row, and the first and
// the last pixel of every other row, clear the three bytes before the output
// position that follows the pixel (in the 1-bit form: before the byte being
// assembled, and the whole first and last row). The clears depend only on
// positions, so a band can be cleared on its own: it takes its own rows'
// clears and those of the next three rows, which reach back at most three
// bytes, clipped to the band; nothing before the page is cleared.
void applyBorderRows(const zel_raster *record, unsigned char *band, uint32_t firstRow, uint32_t endRow)
{
    const int form = sendsColourRows(record) ? 3 : record->ditherLibrary ? 0 : 1;
    applyBorderRowsOf(record, band, firstRow, endRow, form);
}

void applyBorderRowsOf(const zel_raster *record, unsigned char *band, uint32_t firstRow,
                       uint32_t endRow, int bytesPerPixel)
{
    const int64_t height = record->rasterHeight;
    const int64_t stride = record->planeBytesPerLine;
    if (height <= 0 || stride <= 0 || endRow <= firstRow)
        return;
    int64_t width = record->rasterWidth;
    const int64_t unit = bytesPerPixel;   // 0 for the 1-bit form
    if (unit == 0 && width > stride * 8)
        width = stride * 8;
    if (width <= 0)
        return;
    const int64_t bandStart = static_cast<int64_t>(firstRow) * stride;
    const int64_t bandEnd = static_cast<int64_t>(endRow) * stride;
    auto clear = [&](int64_t from, int64_t to) {
        if (from < bandStart)
            from = bandStart;
        if (to > bandEnd)
            to = bandEnd;
        if (from < to)
            memset(band + (from - bandStart), 0, static_cast<size_t>(to - from));
    };
    const int64_t lastRow = std::min<int64_t>(height, static_cast<int64_t>(endRow) + 3);
    for (int64_t y = firstRow; y < lastRow; ++y) {
        const int64_t row = y * stride;
        const bool edgeRow = y == 0 || y == height - 1;
        if (unit == 0) {
            const int64_t rowBytes = (width + 7) / 8;
            const int64_t first = row + (width == 1 ? 1 : 0);
            clear(first - 3, first);
            if (edgeRow)
                clear(row, row + rowBytes);
            else
                clear(row + rowBytes - 3, row + rowBytes);
        } else if (edgeRow) {
            clear(row + unit - 3, row + width * unit);
        } else {
            clear(row + unit - 3, row + unit);
            clear(row + width * unit - 3, row + width * unit);
        }
    }
}

void PrintCMYK1Bit(zel_raster *record, const unsigned char *source, unsigned char *target)
{
    if (record->rasterHeight <= 0)
        return;
    const uint32_t height = static_cast<uint32_t>(record->rasterHeight);
    PrintCMYK1BitRows(record, source, target, 0, height);
    if (record->supportBorder)
        applyBorderRowsOf(record, target, 0, height, 0);
}
