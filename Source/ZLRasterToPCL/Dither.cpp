// Dither library and gamma tables, and the 1-bit form of the plane
// separation (see Dither.h).

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "CleanText.h"
#include "Dither.h"
#include "FixMath.h"
#include "MacMemory.h"
#include "SafeLoad.h"
#include "Tables.h"

namespace {

// The platform's out-of-memory code.
constexpr int kMemFullErr = -108;

constexpr Fixed kHalf255 = 0x7F8000;   // 127.5
constexpr Fixed kQuarter255 = 0x3FC000;  // 63.75
constexpr Fixed kFixed255 = 0xFF0000;  // 255

const char *const kTableNames[5] = {"ditherGamma600x2400", "ditherGamma600x1200",
                                    "ditherGamma600x600", "ditherGamma300x300",
                                    "ditherGamma1200x1200"};

inline int64_t fixedOf(int x) { return static_cast<int64_t>(x) << 16; }

inline unsigned char entryOf(int64_t fixedValue)
{
    const int64_t v = FixRoundWide(fixedValue);
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void identity(unsigned char *table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
}

// The table of the job's resolution (by its print-quality code).
dither_entry *tableForResolution(const zel_raster *r)
{
    switch (r->resolutionCode) {
    case PrintQuality::Dpi600x600:
    case PrintQuality::DpiQ600xQ600:
        return r->ditherGamma600x600;
    case PrintQuality::Dpi600x1200:
        return r->ditherGamma600x1200;
    case PrintQuality::Dpi600x2400:
        return r->ditherGamma600x2400;
    case PrintQuality::Dpi1200x1200:
        return r->ditherGamma1200x1200;
    default:
        return r->ditherGamma300x300;
    }
}

void releaseHandle(Handle &h)
{
    if (h) {
        DisposeHandle(h);
        h = nullptr;
    }
}

}  // namespace

int loadLibraries(zel_raster *record)
{
    if (!record || !record->ditherLibraryPath)
        return 1;
    const JobContext &context = contextOf(record);
    const char *path = record->ditherLibraryPath;
    std::string shown = "\"";
    shown += cleanMessageText(path);
    shown += '"';
    // Only a full path: a bare name would be looked up along the loader's
    // search path, which the job's environment could change.
    if (path[0] != '/') {
        context.write(LogLevel::Error,
                      "The dither library " + shown + " is not given as a full path");
        return 1;
    }
    // Loaded only from a file no other account can change or replace
    // (SafeLoad.h). Missing, refused and unloadable read the same; the
    // "DEBUG: " line says which.
    std::string why;
    record->ditherLibrary =
        loadTrustedLibrary(openTrusted(path, TrustedKind::File), RTLD_LAZY, why);
    if (!record->ditherLibrary) {
        context.write(LogLevel::Debug,
                      "The dither library is not loaded: " + cleanMessageText(why.c_str()));
        context.write(LogLevel::Error, "Unable to load the dither library " + shown);
        return 1;
    }
    dither_entry **fields[5] = {&record->ditherGamma600x2400, &record->ditherGamma600x1200,
                                &record->ditherGamma600x600, &record->ditherGamma300x300,
                                &record->ditherGamma1200x1200};
    std::string missing;
    for (int i = 0; i < 5; ++i) {
        *fields[i] = static_cast<dither_entry *>(dlsym(record->ditherLibrary, kTableNames[i]));
        if (!*fields[i])
            missing += std::string(missing.empty() ? "" : ", ") + kTableNames[i];
    }
    if (!missing.empty()) {
        context.write(LogLevel::Error,
                      "The dither library " + shown + " lacks the table(s) " + missing);
        return 1;
    }
    return 0;
}

void releaseLibraries(zel_raster *record)
{
    if (record && record->ditherLibrary) {
        closeTrustedLibrary(record->ditherLibrary);
        record->ditherLibrary = nullptr;
    }
}

// The value of a curve clamped to [min, max]; false (and the identity in
// table) when the bounds are not min < center < max or the value is the
// centre.
static bool curveValue(unsigned char *table, int a, int b, int c, int value, int *v)
{
    *v = value > a ? a : value < c ? c : value;
    if (!(c < b && b < a) || *v == b) {
        identity(table);
        return false;
    }
    return true;
}

// Slope of the lines through the ends, shared by both curves.
static int64_t curveSlope(int a, int b, int c, int v)
{
    return v > b ? FixDiv(a - v, a - 2 * b + v) : FixDiv(c - 2 * b + v, c - v);
}

void CreateBrightnessGammaFinction(unsigned char *table, short max, short center, short min,
                                   short value)
{
    const int a = max, b = center, c = min;
    int v;
    if (!curveValue(table, a, b, c, value, &v))
        return;
    if (v == a) {
        memset(table, 0, 255);
        table[255] = 255;
        return;
    }
    if (v == c) {
        table[0] = 0;
        memset(table + 1, 255, 255);
        return;
    }
    // Slope of the first line and the knee where the two lines meet. The
    // second line, through (255, 255) with slope 1/s, is computed in 64 bits:
    // for values near the ends 255 / s leaves the 32-bit range.
    const int64_t s = curveSlope(a, b, c, v);
    const int64_t k = v > b ? kFixed255 - FixDiv(FixMul(kHalf255, v - a), b - a)
                            : FixDiv(FixMul(kHalf255, c - v), c - b);
    int x = 0;
    if (k >= 0)
        for (; x <= 255 && fixedOf(x) <= k; ++x)
            table[x] = entryOf(FixMulWide(s, fixedOf(x)));
    const int64_t offset = kFixed255 - FixDivWide(kFixed255, s);
    for (; x <= 255; ++x)
        table[x] = entryOf(FixDivWide(fixedOf(x), s) + offset);
}

void CreateContrastGammaFinction(unsigned char *table, short max, short center, short min,
                                 short value)
{
    const int a = max, b = center, c = min;
    int v;
    if (!curveValue(table, a, b, c, value, &v))
        return;
    if (v == a) {
        memset(table, 0, 128);
        memset(table + 128, 255, 128);
        return;
    }
    if (v == c) {
        table[0] = 0;
        memset(table + 1, 127, 127);
        memset(table + 128, 128, 127);
        table[255] = 255;
        return;
    }
    // Three lines: slope s through (0, 0), slope 1/s through (127.5, 127.5),
    // slope s through (255, 255); the outer lines meet the middle one at k1
    // and k2. Computed in 64 bits, as 127.5 / s and 255 * s may leave the
    // 32-bit range.
    const int64_t s = curveSlope(a, b, c, v);
    const int64_t k1 = v > b ? kHalf255 - FixDiv(FixMul(kQuarter255, a - v), a - b)
                             : FixDiv(FixMul(kQuarter255, v - c), b - c);
    const int64_t k2 = kFixed255 - k1;
    int x = 0;
    if (k1 >= 0)
        for (; x <= 255 && fixedOf(x) <= k1; ++x)
            table[x] = entryOf(FixMulWide(s, fixedOf(x)));
    const int64_t middle = kHalf255 - FixDivWide(kHalf255, s);
    for (; x <= 255 && fixedOf(x) <= k2; ++x)
        table[x] = entryOf(FixDivWide(fixedOf(x), s) + middle);
    const int64_t upper = kFixed255 - FixMulWide(kFixed255, s);
    for (; x <= 255; ++x)
        table[x] = entryOf(FixMulWide(s, fixedOf(x)) + upper);
}

void AppendGammaFunction(unsigned char *table, unsigned char *curve)
{
    unsigned char old[256];
    memcpy(old, table, sizeof old);
    for (int i = 0; i < 256; ++i)
        table[i] = old[curve[i]];
}

void AppendGammaToDitherPattern(unsigned char *matrix, unsigned char *gamma, long size)
{
    // For every threshold t the smallest k whose gamma entry is at least t,
    // 255 when no entry reaches t.
    unsigned char smallest[256];
    for (int t = 0; t < 256; ++t) {
        int k = 0;
        while (k < 256 && gamma[k] < t)
            ++k;
        smallest[t] = static_cast<unsigned char>(k < 256 ? k : 255);
    }
    for (long i = 0; i < size; ++i)
        matrix[i] = smallest[matrix[i]];
}

void CopyGammaFunction(unsigned char *source, unsigned char *target)
{
    memcpy(target, source, 256);
}

int InitDitherTable(zel_raster *record, unsigned long)
{
    const dither_entry *table = tableForResolution(record);
    if (!table) {
        contextOf(record).write(LogLevel::Error, "The dither tables are not loaded");
        return 1;
    }
    // A missing or unknown pattern or size prints with Mesh / Normal. The
    // entries are Mesh Fine, Normal, Coarse, then LineArt Fine, Normal, Coarse.
    const int pattern = record->ditherPattern == DitherKind::LineArt ? DitherKind::LineArt
                                                                     : DitherKind::Mesh;
    const int size = record->ditherSize >= DitherSize::Fine && record->ditherSize <= DitherSize::Coarse
                         ? record->ditherSize
                         : DitherSize::Normal;
    const int index = 3 * (pattern - DitherKind::Mesh) + (size - DitherSize::Fine);
    const dither_entry &entry = table[index];
    if (entry.width == 0 || entry.height == 0 || entry.width > 32767 || entry.height > 32767 ||
        !entry.matrix || !entry.gamma) {
        contextOf(record).write(LogLevel::Error,
                                "The dither library's entry " + std::to_string(index) +
                                    " for this resolution is unusable (" +
                                    std::to_string(entry.width) + " x " +
                                    std::to_string(entry.height) + " cell)");
        return 1;
    }
    record->ditherCellSize.v = static_cast<int16_t>(entry.height);
    record->ditherCellSize.h = static_cast<int16_t>(entry.width);

    releaseHandle(record->gammaTable);
    releaseHandle(record->ditherMatrix);

    const long cellBytes = static_cast<long>(entry.width) * entry.height;
    record->ditherMatrix = NewHandle(static_cast<size_t>(cellBytes));
    if (!record->ditherMatrix)
        return kMemFullErr;
    HLockHi(record->ditherMatrix);
    unsigned char *matrix = reinterpret_cast<unsigned char *>(*record->ditherMatrix);
    memcpy(matrix, entry.matrix, static_cast<size_t>(cellBytes));

    record->gammaTable = NewHandle(256);
    if (!record->gammaTable)
        return kMemFullErr;
    HLockHi(record->gammaTable);
    unsigned char *gamma = reinterpret_cast<unsigned char *>(*record->gammaTable);
    CopyGammaFunction(entry.gamma, gamma);

    unsigned char curve[256];
    CreateBrightnessGammaFinction(curve, 100, 0, -100, static_cast<short>(record->brightness));
    AppendGammaFunction(gamma, curve);
    CreateContrastGammaFinction(curve, 100, 0, -100, static_cast<short>(record->contrast));
    AppendGammaFunction(gamma, curve);

    AppendGammaToDitherPattern(matrix, gamma, cellBytes);
    return 0;
}

void PrintCMYK1BitRows(const zel_raster *record, const unsigned char *source,
                       unsigned char *target, uint32_t firstRow, uint32_t rowCount)
{
    const int64_t height = rowCount;
    const size_t srcStride = static_cast<size_t>(record->rasterBytesPerLine);
    const size_t dstStride = record->planeBytesPerLine;
    // The rows stay inside the plane buffer: at most 8 pixels per row byte.
    int64_t width = record->rasterWidth;
    if (width > static_cast<int64_t>(dstStride) * 8)
        width = static_cast<int64_t>(dstStride) * 8;
    if (height <= 0 || width <= 0)
        return;
    // The matrix row follows the page row, wherever the rows start.
    const uint32_t cellOffset =
        record->ditherCellSize.v > 0 ? firstRow % static_cast<uint32_t>(record->ditherCellSize.v) : 0;
    const size_t rowBytes = static_cast<size_t>((width + 7) / 8);

    const int cellRows = record->ditherCellSize.v;
    const int cellColumns = record->ditherCellSize.h;
    const unsigned char *matrix =
        record->ditherMatrix ? reinterpret_cast<const unsigned char *>(*record->ditherMatrix)
                             : nullptr;
    if (!matrix || cellRows <= 0 || cellColumns <= 0) {
        for (int64_t y = 0; y < height; ++y)
            memset(target + y * dstStride, 0, rowBytes);
        return;
    }

    // A pixel prints when 255 - grey >= threshold, that is grey <= 255 -
    // threshold. The limits of one matrix row are laid out along the whole
    // row (rounded up to whole bytes), so the inner loop is one compare per
    // pixel. A white pixel (grey 255) prints only where a threshold is 0.
    const size_t paddedWidth = rowBytes * 8;
    std::vector<unsigned char> limits(paddedWidth);
    unsigned char *limit = limits.data();
    int limitRow = -1;
    bool whitePrints = false;

    for (int64_t y = 0; y < height; ++y) {
        const int cellRow = static_cast<int>((cellOffset + static_cast<uint64_t>(y)) % cellRows);
        if (cellRow != limitRow) {
            const unsigned char *thresholds = matrix + static_cast<size_t>(cellRow) * cellColumns;
            whitePrints = false;
            for (int i = 0; i < cellColumns; ++i)
                whitePrints |= thresholds[i] == 0;
            for (size_t x = 0; x < paddedWidth; x += cellColumns) {
                const size_t n = paddedWidth - x < static_cast<size_t>(cellColumns)
                                     ? paddedWidth - x
                                     : static_cast<size_t>(cellColumns);
                for (size_t i = 0; i < n; ++i)
                    limit[x + i] = static_cast<unsigned char>(255 - thresholds[i]);
            }
            limitRow = cellRow;
        }
        const unsigned char *src = source + y * srcStride;
        unsigned char *dst = target + y * dstStride;
        const size_t fullBytes = static_cast<size_t>(width / 8);
        for (size_t byte = 0; byte < fullBytes; ++byte, src += 24) {
            if (!whitePrints) {
                uint64_t w[3];
                memcpy(w, src, 24);
                if ((w[0] & w[1] & w[2]) == ~0ull) {
                    dst[byte] = 0;
                    continue;
                }
            }
            const unsigned char *lim = limit + byte * 8;
            unsigned bits = 0;
            for (int i = 0; i < 8; ++i) {
                const unsigned char *p = src + 3 * i;
                const unsigned grey = (77u * p[0] + 151u * p[1] + 28u * p[2]) >> 8;
                bits = (bits << 1) | (grey <= lim[i] ? 1u : 0u);
            }
            dst[byte] = static_cast<unsigned char>(bits);
        }
        const int tail = static_cast<int>(width % 8);
        if (tail) {
            const unsigned char *lim = limit + fullBytes * 8;
            unsigned bits = 0;
            for (int i = 0; i < tail; ++i) {
                const unsigned char *p = src + 3 * i;
                const unsigned grey = (77u * p[0] + 151u * p[1] + 28u * p[2]) >> 8;
                bits = (bits << 1) | (grey <= lim[i] ? 1u : 0u);
            }
            dst[fullBytes] = static_cast<unsigned char>(bits << (8 - tail));
        }
    }
}
