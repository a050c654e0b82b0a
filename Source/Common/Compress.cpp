// PCL row encoders (methods 2 and 3) and the method-5 (adaptive) block writer.
//
// The encoders scan eight bytes at a time for equal runs, for adjacent equal
// units and for bytes that match the seed row; the groups and commands they
// produce are exactly those of the unit-by-unit rules described beside each
// encoder.

#include "Compress.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using u8 = unsigned char;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

inline uint64_t load64(const u8 *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index (in memory order) of the first non-zero byte of a non-zero word.
inline unsigned firstNonZeroByte(uint64_t z)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(z)) >> 3;
    else
        return static_cast<unsigned>(std::countl_zero(z)) >> 3;
}

// 0x80 in every byte position of z that is zero, 0 elsewhere (exact: no
// carries between bytes).
inline uint64_t zeroByteMask(uint64_t z)
{
    return ~(((z & kLow7) + kLow7) | z) & kHigh;
}

// ---------------------------------------------------------------------------
// Method 2 (run-length)
//
// Unit-by-unit rules, with v the value of the current run, r its length and L
// the units in the open literal group:
//  - when a run ends, it becomes a repeat group if r >= 3 or (r = 2 and
//    L = 0), closing an open literal first; otherwise its r units join the
//    open literal group;
//  - after every unit, if L + r >= 129: with L > 0 the literal group is
//    closed (the run stays open), with L = 0 the run has reached 129 and a
//    repeat of 128 (0x81) is written, the run going on with r = 1;
//  - at the row end a run of r >= 2 is a repeat group (after closing any
//    literal); a final single unit joins the literal group, which is closed
//    and followed by the two bytes 0xFF 0x00.
// The code below applies these rules to whole runs at once: a maximal run of
// R units, or a stretch of single units none of which equals its successor.
//
// Bound: the result never exceeds maxLen (n - 1 for the public encoders);
// without the bound the encoding of n units would need at most
// n + ceil(n / 128) + 2 unit-bytes.

template <unsigned U>
struct Units;

template <>
struct Units<1> {
    // First index k >= i with unit k == unit k + 1 (k + 1 < count), else count.
    static uint32_t findPair(const u8 *s, uint32_t i, uint32_t count)
    {
        while (i + 9 <= count) {
            uint64_t m = zeroByteMask(load64(s + i) ^ load64(s + i + 1));
            if (m)
                return i + firstNonZeroByte(m);
            i += 8;
        }
        for (; i + 1 < count; ++i)
            if (s[i] == s[i + 1])
                return i;
        return count;
    }
    // Length of the run of unit i (at least 1).
    static uint32_t runLength(const u8 *s, uint32_t i, uint32_t count)
    {
        const u8 v = s[i];
        const uint64_t pattern = kOnes * v;
        uint32_t j = i + 1;
        while (j + 8 <= count) {
            uint64_t z = load64(s + j) ^ pattern;
            if (z)
                return j + firstNonZeroByte(z) - i;
            j += 8;
        }
        while (j < count && s[j] == v)
            ++j;
        return j - i;
    }
};

template <>
struct Units<3> {
    static bool samePixel(const u8 *a, const u8 *b)
    {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
    static uint32_t findPair(const u8 *s, uint32_t i, uint32_t count)
    {
        // Pixel u equals pixel u + 1 when bytes 3u..3u+2 equal the three bytes
        // after them; two pixel pairs are tested per 8-byte comparison.
        while (i + 4 <= count) {  // reads bytes 3i .. 3i + 10
            const uint64_t m = zeroByteMask(load64(s + 3 * i) ^ load64(s + 3 * i + 3));
            constexpr uint64_t first = kHigh & (std::endian::native == std::endian::little
                                                    ? 0x0000000000FFFFFFull
                                                    : 0xFFFFFF0000000000ull);
            constexpr uint64_t second = kHigh & (std::endian::native == std::endian::little
                                                     ? 0x0000FFFFFF000000ull
                                                     : 0x000000FFFFFF0000ull);
            if ((m & first) == first)
                return i;
            if ((m & second) == second)
                return i + 1;
            i += 2;
        }
        for (; i + 1 < count; ++i)
            if (samePixel(s + 3 * i, s + 3 * i + 3))
                return i;
        return count;
    }
    static uint32_t runLength(const u8 *s, uint32_t i, uint32_t count)
    {
        // The run goes on while every byte equals the byte three before it.
        const uint32_t endByte = 3 * count;
        uint32_t b = 3 * i + 3;
        while (b + 8 <= endByte) {
            uint64_t z = load64(s + b) ^ load64(s + b - 3);
            if (z) {
                b += firstNonZeroByte(z);
                return b / 3 - i;
            }
            b += 8;
        }
        while (b < endByte && s[b] == s[b - 3])
            ++b;
        return b / 3 - i;
    }
};

template <unsigned U>
uint32_t packBits(uint32_t count, const u8 *src, u8 *dst, uint32_t maxLen)
{
    if (count == 0)
        return kCompressFailed;
    uint32_t slot = 0;  // reserved control byte of the group being built
    uint32_t o = 1;     // bytes used, the reserved slot included
    uint32_t L = 0;
    uint32_t i = 0;

    if (o > maxLen)
        return kCompressFailed;

    auto closeLiteral = [&] {
        dst[slot] = static_cast<u8>(L - 1);
        slot = o++;
        L = 0;
    };

    for (;;) {
        // A stretch of single units (each differs from the next).
        const uint32_t k = Units<U>::findPair(src, i, count);
        if (k > i) {
            uint32_t m = k - i;
            const u8 *p = src + static_cast<size_t>(i) * U;
            while (m) {
                if (L == 128)
                    closeLiteral();
                const uint32_t take = m < 128 - L ? m : 128 - L;
                if (o + take * U > maxLen)
                    return kCompressFailed;
                std::memcpy(dst + o, p, static_cast<size_t>(take) * U);
                o += take * U;
                L += take;
                p += static_cast<size_t>(take) * U;
                m -= take;
            }
            i = k;
            if (i == count) {
                // The row ends in a single unit: close the literal, then 0xFF 0x00.
                if (o + 2 > maxLen)
                    return kCompressFailed;
                dst[slot] = static_cast<u8>(L - 1);
                dst[o++] = 0xFF;
                dst[o++] = 0x00;
                return o;
            }
        }

        // A run of R >= 2 units at i.
        const u8 *v = src + static_cast<size_t>(i) * U;
        const uint32_t R = Units<U>::runLength(src, i, count);
        const bool last = i + R == count;
        if (L == 128 || (L > 0 && L + R >= 129))
            closeLiteral();
        uint32_t r = R;
        if (L == 0 && R > 128) {
            const uint32_t repeats = (R - 1) / 128;
            if (o + repeats * (U + 1) > maxLen)
                return kCompressFailed;
            for (uint32_t e = 0; e < repeats; ++e) {
                dst[slot] = 0x81;
                std::memcpy(dst + o, v, U);
                slot = o + U;
                o += U + 1;
            }
            r = (R - 1) % 128 + 1;
        }
        if (o > maxLen)
            return kCompressFailed;

        if (last) {
            if (r >= 2) {
                if (L > 0) {
                    if (o + 1 > maxLen)
                        return kCompressFailed;
                    closeLiteral();
                }
                if (o + U > maxLen)
                    return kCompressFailed;
                dst[slot] = static_cast<u8>(257 - r);
                std::memcpy(dst + o, v, U);
                return o + U;
            }
            // r == 1 after repeats of 128 (so L == 0): literal of one unit, then 0xFF 0x00.
            if (o + U + 2 > maxLen)
                return kCompressFailed;
            dst[slot] = 0x00;
            std::memcpy(dst + o, v, U);
            o += U;
            dst[o++] = 0xFF;
            dst[o++] = 0x00;
            return o;
        }

        if (r >= 3 || (r == 2 && L == 0)) {
            if (L > 0) {
                if (o + 1 > maxLen)
                    return kCompressFailed;
                closeLiteral();
            }
            if (o + U + 1 > maxLen)
                return kCompressFailed;
            dst[slot] = static_cast<u8>(257 - r);
            std::memcpy(dst + o, v, U);
            slot = o + U;
            o += U + 1;
        } else {
            // r == 1 (after repeats of 128) or a run of two inside a literal
            // stretch: the units join the open literal group (L + r <= 128).
            if (o + r * U > maxLen)
                return kCompressFailed;
            for (uint32_t e = 0; e < r; ++e) {
                std::memcpy(dst + o, v, U);
                o += U;
            }
            L += r;
        }
        i += R;
    }
}

// ---------------------------------------------------------------------------
// Method 3 (delta row)
//
// One pass with up to 8 pending changed bytes: a command is emitted when a
// byte equal to the seed follows pending bytes or when 8 are pending, so a
// changed stretch becomes commands of 8 with offset 0 between them. Offsets of
// 31 or more carry extension bytes (255 means another follows). When the row
// ends in changed bytes, the command that carries them at the end may not
// have an offset above 1023; commands inside the row have no such cap.
//
// Bound: the result never exceeds maxLen (n - 2 for CompressDR).

// First index >= i where src and seed differ, else n.
inline uint32_t firstDifference(const u8 *src, const u8 *seed, uint32_t i, uint32_t n)
{
    while (i + 8 <= n) {
        const uint64_t z = load64(src + i) ^ load64(seed + i);
        if (z)
            return i + firstNonZeroByte(z);
        i += 8;
    }
    while (i < n && src[i] == seed[i])
        ++i;
    return i;
}

// First index >= i where src and seed are equal, else n.
inline uint32_t firstEquality(const u8 *src, const u8 *seed, uint32_t i, uint32_t n)
{
    while (i + 8 <= n) {
        const uint64_t m = zeroByteMask(load64(src + i) ^ load64(seed + i));
        if (m)
            return i + firstNonZeroByte(m);
        i += 8;
    }
    while (i < n && src[i] != seed[i])
        ++i;
    return i;
}

uint32_t deltaRow(uint32_t n, const u8 *src, const u8 *seed, u8 *dst, uint32_t maxLen)
{
    uint32_t o = 0;
    uint32_t lastEnd = 0;     // end of the last replacement
    uint32_t lastOffset = 0;  // offset of the last command
    uint32_t i = firstDifference(src, seed, 0, n);
    while (i < n) {
        const uint32_t j = firstEquality(src, seed, i + 1, n);
        while (i < j) {
            const uint32_t cnt = j - i < 8 ? j - i : 8;
            const uint32_t offset = i - lastEnd;
            // Command byte, extension bytes, replacement bytes.
            uint64_t need = 1 + cnt;
            if (offset >= 31)
                need += (offset - 31) / 255 + 1;
            if (o + need > maxLen)
                return kCompressFailed;
            dst[o++] = static_cast<u8>(((cnt - 1) << 5) | (offset < 31 ? offset : 31));
            if (offset >= 31) {
                uint32_t rem = offset - 31;
                while (rem >= 255) {
                    dst[o++] = 0xFF;
                    rem -= 255;
                }
                dst[o++] = static_cast<u8>(rem);
            }
            std::memcpy(dst + o, src + i, cnt);
            o += cnt;
            lastOffset = offset;
            i += cnt;
            lastEnd = i;
        }
        i = firstDifference(src, seed, j, n);
    }
    // The command still pending at the row end may not skip more than 1023.
    if (lastEnd == n && o > 0 && lastOffset > 1023)
        return kCompressFailed;
    return o;
}

inline bool isZeroRow(const u8 *p, uint32_t n)
{
    uint32_t i = 0;
    while (i + 64 <= n) {
        uint64_t acc = 0;
        for (int k = 0; k < 8; ++k)
            acc |= load64(p + i + 8 * k);
        if (acc)
            return false;
        i += 64;
    }
    uint64_t acc = 0;
    for (; i + 8 <= n; i += 8)
        acc |= load64(p + i);
    for (; i < n; ++i)
        acc |= p[i];
    return acc == 0;
}

inline bool hasRoom(const compress *c, uint32_t k)
{
    return static_cast<uint64_t>(c->blockPtr - c->blockStart) + k <= c->blockCapacity;
}

inline void putRecord(compress *c, u8 type, uint32_t value)
{
    c->blockPtr[0] = type;
    c->blockPtr[1] = static_cast<u8>(value >> 8);
    c->blockPtr[2] = static_cast<u8>(value);
    c->blockPtr += 3;
}

inline uint32_t tiffMethod2(uint32_t n, const u8 *src, u8 *dst, bool pixelMode, uint32_t maxLen)
{
    if (pixelMode) {
        // Bytes after the last whole pixel cannot be carried by pixel runs;
        // they read back as zero, so they must be zero.
        for (uint32_t t = n - n % 3; t < n; ++t)
            if (src[t] != 0)
                return kCompressFailed;
        return packBits<3>(n / 3, src, dst, maxLen);
    }
    return packBits<1>(n, src, dst, maxLen);
}

}  // namespace

uint32_t CmpressTiff(uint32_t n, const unsigned char *src, unsigned char *dst)
{
    if (n < 2 || !src || !dst)
        return kCompressFailed;
    return packBits<1>(n, src, dst, CmpressTiffMaxLength(n));
}

uint32_t CmpressTiff3(uint32_t n, const unsigned char *src, unsigned char *dst)
{
    if (n < 3 || !src || !dst)
        return kCompressFailed;
    return tiffMethod2(n, src, dst, true, CmpressTiffMaxLength(n));
}

uint32_t CompressDR(uint32_t n, const unsigned char *src, const unsigned char *seed,
                    unsigned char *dst)
{
    if (n == 0)
        return 0;
    if (!src || !seed || !dst)
        return kCompressFailed;
    return deltaRow(n, src, seed, dst, CompressDRMaxLength(n));
}

// ---------------------------------------------------------------------------
// Method-5 writer

CompressHandle StartCompress(uint32_t rowBytes)
{
    if (rowBytes == 0)
        return nullptr;
    const size_t total = sizeof(compress) + 2 * static_cast<size_t>(rowBytes) + kMaxBlockBytes;
    void *mem = std::calloc(1, total);
    if (!mem)
        return nullptr;
    compress *c = static_cast<compress *>(mem);
    u8 *base = static_cast<u8 *>(mem) + sizeof(compress);
    c->tiffBuffer = base;
    c->deltaBuffer = base + rowBytes;
    c->blockStart = base + 2 * static_cast<size_t>(rowBytes);
    c->blockPtr = c->blockStart;
    c->rowBytes = rowBytes;
    c->blockCapacity = kMaxBlockBytes;
    return c;
}

void EndCompress(CompressHandle handle)
{
    std::free(handle);
}

bool WriteDuplicateLines(CompressHandle handle, int32_t *length)
{
    if (!handle || !length)
        return false;
    if (handle->duplicateCount > 0) {
        if (!hasRoom(handle, 3))
            return false;
        putRecord(handle, 0x05, static_cast<uint32_t>(handle->duplicateCount));
        *length += 3;
        handle->duplicateCount = 0;
    }
    return true;
}

bool AdaptiveCompression(CompressHandle handle, int32_t *length, bool pixelMode, bool lastRow)
{
    if (!handle || !length || !handle->row)
        return false;
    compress *c = handle;
    const uint32_t n = c->rowBytes;
    *length = 0;

    const bool empty = isZeroRow(c->row, n);
    if (empty) {
        if (!WriteDuplicateLines(c, length))
            return false;
        if (!hasRoom(c, 3))
            return false;
        ++c->emptyCount;
        if (!lastRow)
            return true;
    }

    if (c->emptyCount > 0) {
        if (!hasRoom(c, 3))
            return false;
        putRecord(c, 0x04, static_cast<uint32_t>(c->emptyCount));
        *length += 3;
        c->emptyCount = 0;
    }
    if (empty)
        return true;

    bool duplicate = false;
    if (c->seedRow && std::memcmp(c->row, c->seedRow, n) == 0) {
        if (!hasRoom(c, 3))
            return false;
        ++c->duplicateCount;
        if (!lastRow)
            return true;
        duplicate = true;
    }
    if (!WriteDuplicateLines(c, length))
        return false;
    if (duplicate)
        return true;

    // Method 3 first (when a seed exists): method 2 then only has to be
    // strictly shorter to win, so it may give up as soon as it is not.
    uint32_t deltaLen = kCompressFailed;
    if (c->seedRow)
        deltaLen = CompressDR(n, c->row, c->seedRow, c->deltaBuffer);
    uint32_t tiffMax = CmpressTiffMaxLength(n);
    if (deltaLen != kCompressFailed)
        tiffMax = deltaLen == 0 ? 0 : (deltaLen - 1 < tiffMax ? deltaLen - 1 : tiffMax);
    uint32_t tiffLen = kCompressFailed;
    if (deltaLen != 0 && n >= (pixelMode ? 3u : 2u))
        tiffLen = tiffMethod2(n, c->row, c->tiffBuffer, pixelMode, tiffMax);

    u8 method;
    const u8 *payload;
    uint32_t payloadLen;
    if (tiffLen == kCompressFailed && deltaLen == kCompressFailed) {
        method = 0;
        payload = c->row;
        payloadLen = n;
    } else if (tiffLen != kCompressFailed && (deltaLen == kCompressFailed || tiffLen < deltaLen)) {
        method = 2;
        payload = c->tiffBuffer;
        payloadLen = tiffLen;
    } else {
        method = 3;
        payload = c->deltaBuffer;
        payloadLen = deltaLen;
    }

    if (!hasRoom(c, 3))
        return false;
    if (!hasRoom(c, 3 + payloadLen) || payloadLen > 0xFFFF)
        return false;
    putRecord(c, method, payloadLen);
    std::memcpy(c->blockPtr, payload, payloadLen);
    c->blockPtr += payloadLen;
    *length += static_cast<int32_t>(payloadLen + 3);
    return true;
}

unsigned char *WriteCompress(CompressHandle handle, const unsigned char *rows, int32_t byteCount,
                             bool pixelMode, int32_t *consumed, int32_t *blockLength)
{
    if (!handle || !rows || !consumed || !blockLength)
        return nullptr;
    compress *c = handle;
    uint32_t rowCount = static_cast<uint32_t>(byteCount) / c->rowBytes;
    if (rowCount > kMaxRowsPerBlock)
        rowCount = kMaxRowsPerBlock;
    *consumed = 0;
    *blockLength = 0;
    c->seedRow = nullptr;
    c->blockPtr = c->blockStart;
    c->duplicateCount = 0;
    c->emptyCount = 0;
    if (rowCount == 0 || byteCount <= 0)
        return c->blockStart;

    const unsigned char *row = rows;
    for (uint32_t k = 0; k < rowCount; ++k, row += c->rowBytes) {
        c->row = row;
        int32_t added = 0;
        const bool taken = AdaptiveCompression(c, &added, pixelMode, k == rowCount - 1);
        *blockLength += added;
        if (!taken)
            break;
        c->seedRow = row;
        *consumed += static_cast<int32_t>(c->rowBytes);
    }
    // A row that failed leaves no count pending; clear them for the next call.
    c->duplicateCount = 0;
    c->emptyCount = 0;
    return c->blockStart;
}

bool WriteCmpBuffer(CompressHandle handle, const unsigned char *data, uint32_t size,
                    uint32_t *written)
{
    if (!handle || !data || !written)
        return false;
    if (!hasRoom(handle, size))
        return false;
    std::memcpy(handle->blockPtr, data, size);
    handle->blockPtr += size;
    *written = size;
    return true;
}

bool SingleRowCompression(CompressHandle handle, int32_t *length, bool pixelMode,
                          int32_t *currentMethod)
{
    (void)pixelMode;  // this form always uses byte runs
    if (!handle || !length || !currentMethod || !handle->row)
        return false;
    compress *c = handle;
    const uint32_t n = c->rowBytes;
    *length = 0;

    const uint32_t tiffLen = CmpressTiff(n, c->row, c->tiffBuffer);
    const uint32_t deltaLen =
        c->seedRow ? CompressDR(n, c->row, c->seedRow, c->deltaBuffer) : kCompressFailed;

    auto digits = [](uint32_t v) {
        uint32_t d = 1;
        while (v >= 10) {
            v /= 10;
            ++d;
        }
        return d;
    };
    // Whole transfer: optional 5-byte method switch, "\x1b*b" + length + "W", payload.
    auto transfer = [&](int32_t method, uint32_t payload) -> uint64_t {
        return (*currentMethod == method ? 0u : 5u) + 4u + digits(payload) +
               static_cast<uint64_t>(payload);
    };
    const uint64_t t0 = transfer(0, n);
    const bool ok2 = tiffLen != kCompressFailed;
    const bool ok3 = deltaLen != kCompressFailed;

    int32_t method = 0;
    if ((ok2 && transfer(2, tiffLen) <= t0) || (ok3 && transfer(3, deltaLen) <= t0))
        method = ok2 && (!ok3 || tiffLen < deltaLen) ? 2 : 3;

    const u8 *payload = method == 0 ? c->row : method == 2 ? c->tiffBuffer : c->deltaBuffer;
    const uint32_t payloadLen = method == 0 ? n : method == 2 ? tiffLen : deltaLen;

    char head[32];
    int headLen = 0;
    if (*currentMethod != method)
        headLen = std::snprintf(head, sizeof head, "\x1b*b%dM", static_cast<int>(method));
    headLen += std::snprintf(head + headLen, sizeof head - static_cast<size_t>(headLen),
                             "%s%ld%s", "\x1b*b", static_cast<long>(payloadLen), "W");
    if (!hasRoom(c, static_cast<uint32_t>(headLen)) ||
        !hasRoom(c, static_cast<uint32_t>(headLen) + payloadLen))
        return false;
    std::memcpy(c->blockPtr, head, static_cast<size_t>(headLen));
    std::memcpy(c->blockPtr + headLen, payload, payloadLen);
    c->blockPtr += static_cast<size_t>(headLen) + payloadLen;
    *currentMethod = method;
    *length = static_cast<int32_t>(static_cast<uint32_t>(headLen) + payloadLen);
    return true;
}
