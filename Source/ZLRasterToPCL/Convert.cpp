// The page raster pipeline: one raster page in, one compressed PCL raster
// page out, in bands of at most 256 rows.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

#include "Common.h"
#include "Compress.h"
#include "Convert.h"
#include "Dither.h"
#include "pcl.h"
#include "pjl.h"

namespace {

// Largest page the filter takes: the raster read for one page (bytes per
// line x rows, x4 with gradation) must stay below 2 GiB, and one output row
// times 256 rows must fit a 32-bit byte count.
constexpr uint64_t kMaxRasterBytes = 0x7FFFFFFFull;
constexpr uint64_t kMaxPlaneRowBytes = 0x7FFFFFFFull / 256;

// Page-sized memory: zero-filled anonymous mappings, with huge pages where
// the system offers them (a 600-dpi colour page is 100 MB; small pages would
// cost tens of thousands of faults).
class PageMemory {
public:
    PageMemory() = default;
    PageMemory(const PageMemory &) = delete;
    PageMemory &operator=(const PageMemory &) = delete;
    ~PageMemory() { reset(); }
    bool allocate(uint64_t size)
    {
        reset();
        if (size == 0)
            size = 1;
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            fprintf(stderr, "ERROR: failed to allocate memory(LocalMalloc) %llu\n",
                    static_cast<unsigned long long>(size));
            return false;
        }
#ifdef MADV_HUGEPAGE
        if (size >= (4u << 20))
            madvise(p, size, MADV_HUGEPAGE);
#endif
        data_ = static_cast<unsigned char *>(p);
        size_ = size;
        return true;
    }
    void reset()
    {
        if (data_)
            munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    unsigned char *get() const { return data_; }

private:
    unsigned char *data_ = nullptr;
    uint64_t size_ = 0;
};


void setLongEdgeFeed(zel_raster *r)
{
    r->longEdgeFeedActive = 0;
    if (!r->hasLongEdgeFeed)
        return;
    switch (r->paperSize) {
    case 2: case 17: case 25: case 26: case 34: case 45: case 89:
        r->longEdgeFeedActive = r->longEdgeFeed == 1 ? 1 : 0;
        break;
    default:
        break;
    }
}

// Checks the page header and sets the page geometry; false (with an
// "ERROR: " line) when the page cannot be rendered as it claims to be.
bool setGeometry(zel_raster *r, long pageNumber)
{
    const cups_page_header_t &h = r->page.header;
    if (h.cupsBitsPerPixel != 24) {
        fprintf(stderr, "ERROR: Page %ld: unsupported raster format (%u bits per pixel, 24 needed)\n",
                pageNumber, h.cupsBitsPerPixel);
        return false;
    }
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > 0x7FFFFFFFu / 3 ||
        h.cupsHeight > 0x7FFFFFFFu || h.cupsBytesPerLine > 0x7FFFFFFFu ||
        static_cast<uint64_t>(h.cupsBytesPerLine) < 3ull * h.cupsWidth) {
        fprintf(stderr,
                "ERROR: Page %ld: inconsistent raster header (width %u, height %u, %u bytes per line)\n",
                pageNumber, h.cupsWidth, h.cupsHeight, h.cupsBytesPerLine);
        return false;
    }
    if (h.HWResolution[0] == 0 || h.HWResolution[1] == 0) {
        fprintf(stderr, "ERROR: Page %ld: invalid resolution %ux%u dpi\n", pageNumber,
                h.HWResolution[0], h.HWResolution[1]);
        return false;
    }
    uint64_t readBytes = static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight;
    uint64_t bufferBytes = readBytes * (isMultiColor(r->ppd) ? 4 : 1);
    uint64_t planeRow;
    if (r->ditherLibrary)
        planeRow = (static_cast<uint64_t>(h.cupsWidth) + 7) / 8;
    else if (sendsColourRows(r))
        planeRow = h.cupsBytesPerLine;
    else
        planeRow = h.cupsBytesPerLine / 3;
    uint64_t planeBytes = planeRow * h.cupsHeight;
    uint64_t padBytes = static_cast<uint64_t>(r->page.padRows) * planeRow;
    if (bufferBytes > kMaxRasterBytes || planeRow > kMaxPlaneRowBytes ||
        planeBytes + padBytes > 0xFFFFFFFFull) {
        fprintf(stderr, "ERROR: Page %ld: page too large (%u x %u pixels, %u bytes per line)\n",
                pageNumber, h.cupsWidth, h.cupsHeight, h.cupsBytesPerLine);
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

// Zeroes the (up to) three bytes before pos, never before the target start.
inline void clearBefore(unsigned char *target, unsigned char *pos)
{
    unsigned char *from = pos - 3 < target ? target : pos - 3;
    while (from < pos)
        *from++ = 0;
}

void grayRow(const unsigned char *src, unsigned char *dst, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, src += 3)
        dst[x] = static_cast<unsigned char>((77u * src[0] + 151u * src[1] + 28u * src[2]) >> 8);
}

// The border: the first and last row and the first and last pixel of every
// row; each border pixel clears the three bytes before the output position
// that follows it.
void applyBorder(zel_raster *r, unsigned char *target, unsigned unit)
{
    const int32_t width = r->rasterWidth;
    const int32_t height = r->rasterHeight;
    for (int32_t y = 0; y < height; ++y) {
        unsigned char *row = target + static_cast<size_t>(y) * r->planeBytesPerLine;
        if (y == 0 || y == height - 1) {
            for (int32_t x = 0; x < width; ++x)
                clearBefore(target, row + static_cast<size_t>(x + 1) * unit);
        } else {
            clearBefore(target, row + unit);
            clearBefore(target, row + static_cast<size_t>(width) * unit);
        }
    }
}

}  // namespace

volatile sig_atomic_t gJobCanceled = 0;

static void onCancel(int) { gJobCanceled = 1; }

void installCancelHandler()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onCancel;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    // A closed output shows as a write error, not as a signal.
    signal(SIGPIPE, SIG_IGN);
}

int PrintCMYK(zel_raster *record, char *source, unsigned char *target)
{
    const unsigned char *src = reinterpret_cast<const unsigned char *>(source);
    const size_t srcStride = static_cast<size_t>(record->rasterBytesPerLine);
    const size_t dstStride = record->planeBytesPerLine;
    const int32_t width = record->rasterWidth;
    const int32_t height = record->rasterHeight;

    if (sendsColourRows(record)) {
        const size_t rowBytes = static_cast<size_t>(width) * 3;
        if (src == target && srcStride == dstStride) {
            // In place: only the bytes after the last pixel must become zero.
            if (dstStride > rowBytes)
                for (int32_t y = 0; y < height; ++y)
                    memset(target + y * dstStride + rowBytes, 0, dstStride - rowBytes);
        } else {
            for (int32_t y = 0; y < height; ++y)
                memcpy(target + y * dstStride, src + y * srcStride, rowBytes);
        }
        if (record->supportBorder)
            applyBorder(record, target, 3);
    } else if (record->ditherLibrary) {
        PrintCMYK1Bit(record, src, target);
    } else {
        for (int32_t y = 0; y < height; ++y)
            grayRow(src + y * srcStride, target + y * dstStride, width);
        if (record->supportBorder)
            applyBorder(record, target, 1);
    }
    return 0;
}

int sendData(zel_raster *record)
{
    if (!record || !record->raster || !record->ppd) {
        fputs("ERROR: No raster stream or PPD for the page\n", stderr);
        return 1;
    }
    page_data &page = record->page;
    const long pageNumber = page.pageNumber;
    if (!setGeometry(record, pageNumber))
        return 1;

    // The page table: only its first entry is used.
    struct PageTableEntry {
        unsigned long dataSize;
        unsigned long reserved;
        page_data page;
    } table[4];
    memset(table, 0, sizeof table);

    // Read exactly this page's bytes into the (zero-filled, possibly larger)
    // page buffer; the reader would run on into the next page otherwise.
    const cups_page_header_t &h = page.header;
    const uint64_t pageBytes = static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight;
    const uint64_t padBytes = static_cast<uint64_t>(page.padRows) * record->planeBytesPerLine;
    const uint64_t dataSize = record->planeBytes + padBytes;
    // Colour rows are the raster rows themselves: they are converted in
    // place, and the page buffer, with room for the zero pad rows, becomes
    // the data buffer.
    const bool inPlace = sendsColourRows(record);
    PageMemory pageBuffer;
    const uint64_t pageBufferSize =
        inPlace && dataSize > page.rasterBufferSize ? dataSize : page.rasterBufferSize;
    if (!pageBuffer.allocate(pageBufferSize)) {
        fprintf(stderr, "ERROR: Page %ld: not enough memory for the page\n", pageNumber);
        return 1;
    }
    page.rasterBuffers[0] = pageBuffer.get();
    unsigned read = cupsRasterReadPixels(record->raster, pageBuffer.get(),
                                         static_cast<unsigned>(pageBytes));
    if (read != pageBytes) {
        page.rasterBuffers[0] = nullptr;
        fprintf(stderr, "ERROR: Page %ld: raster data ends early (%u of %llu bytes)\n",
                pageNumber, read, static_cast<unsigned long long>(pageBytes));
        return 1;
    }

    if (record->photoMode == 1 && !PhotoMode(record)) {
        page.rasterBuffers[0] = nullptr;
        fprintf(stderr, "ERROR: Page %ld: photo enhancement failed\n", pageNumber);
        return 1;
    }
    if (record->ditherLibrary && InitDitherTable(record, 0) != 0) {
        page.rasterBuffers[0] = nullptr;
        fprintf(stderr, "ERROR: Page %ld: dither tables could not be prepared\n", pageNumber);
        return 1;
    }

    // The output rows go into the data buffer, whose zero-filled tail holds
    // the pad rows.
    PageMemory separate;
    unsigned char *data = pageBuffer.get();
    if (!inPlace) {
        if (!separate.allocate(dataSize)) {
            page.rasterBuffers[0] = nullptr;
            fprintf(stderr, "ERROR: Page %ld: not enough memory for the page\n", pageNumber);
            return 1;
        }
        data = separate.get();
    }
    PrintCMYK(record, reinterpret_cast<char *>(pageBuffer.get()), data);
    page.rasterBuffers[0] = nullptr;
    if (!inPlace)
        pageBuffer.reset();

    table[0].page = page;
    table[0].dataSize = static_cast<unsigned long>(dataSize);
    table[0].reserved = 0;
    page_data *pageCopy = &table[0].page;

    // Job header on the first page, then the page header.
    if (pageNumber == 1) {
        if (mjlMakeJobStart(record) != 0 || pjlMakeJobStart(record) != 0 ||
            pjlMakeEnvironment(record, pageCopy) != 0 || pjlMakeEnterLanguagePCL() != 0 ||
            pclMakeHeader(record, pageCopy) != 0) {
            fprintf(stderr, "ERROR: Page %ld: the job header could not be written\n", pageNumber);
            return 1;
        }
    }
    if (pclMakePageHeader(record, pageCopy) != 0) {
        fprintf(stderr, "ERROR: Page %ld: the page header could not be written\n", pageNumber);
        return 1;
    }

    // Band plan.
    const uint32_t H = h.cupsHeight;
    const uint32_t Y = h.HWResolution[1];
    const uint32_t H720 = static_cast<uint32_t>(static_cast<uint64_t>(H) * 720u / Y);
    uint32_t bands = 1;
    if (H720 >= 32768 && (H < 32768 || H720 < H))
        bands = (H720 + 32766) / 32767;
    uint32_t R = (H + bands - 1) / bands;
    if (R > 256) {
        R = 256;
        bands = (H + 255) / 256;
    }

    const bool pixelMode = sendsColourRows(record);
    const uint32_t rowBytes = record->planeBytesPerLine;
    const unsigned char *rowPtr = data;
    for (uint32_t b = 0; b < bands && H > b * R && !gJobCanceled; ++b) {
        const uint32_t left = H - b * R;
        record->bandRows = left < R ? left : R;
        if (pclMakeRasterGraphicsModeStart(pageCopy, record) != 0)
            return 1;
        CompressHandle handle = StartCompress(rowBytes);
        if (!handle) {
            fprintf(stderr, "ERROR: Page %ld: not enough memory for the compression\n", pageNumber);
            return 1;
        }
        uint32_t done = 0;
        uint32_t limit = 256;
        while (done < record->bandRows) {
            uint32_t request = record->bandRows - done;
            if (request > limit)
                request = limit;
            limit = request;
            int32_t consumed = 0;
            int32_t length = 0;
            unsigned char *block =
                WriteCompress(handle, rowPtr, static_cast<int32_t>(rowBytes * request), pixelMode,
                              &consumed, &length);
            if (!block || consumed <= 0) {
                EndCompress(handle);
                fprintf(stderr,
                        "ERROR: Page %ld: a raster row of %u bytes cannot be compressed into one block\n",
                        pageNumber, rowBytes);
                return 1;
            }
            char buffer[4095];
            writeToStdOutStr(buffer, sizeof buffer, "%s%ld%s", "\x1b*b", static_cast<long>(length),
                             "W");
            writeToStdOutBin(reinterpret_cast<const char *>(block), length);
            rowPtr += consumed;
            done += static_cast<uint32_t>(consumed) / rowBytes;
        }
        EndCompress(handle);
        if (pclMakeRasterGraphicsModeEnd(record) != 0)
            return 1;
    }

    if (pclMakePageFooter(record, pageCopy) != 0)
        return 1;
    char buffer[1024];
    writeToStdOutStr(buffer, sizeof buffer, "%c", 12);
    if (writeToStdOutFailed()) {
        fprintf(stderr, "ERROR: Page %ld was not sent completely\n", pageNumber);
        return 1;
    }
    return 0;
}
