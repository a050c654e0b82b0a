// PCL row encoders (methods 2 and 3) and the method-5 (adaptive) block writer.
//
// The encoders scan 16 bytes at a time (SSE2, or 8 with plain 64-bit words)
// for equal runs, for adjacent equal units and for bytes that match the seed
// row; the groups and commands they produce are exactly those of the
// unit-by-unit rules described beside each encoder.

#include "Compress.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(ZL_NO_SIMD)
#include <emmintrin.h>
#define ZL_SSE2 1
#endif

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

#if ZL_SSE2
inline __m128i load128(const u8 *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
// Bit k set when a[k] == b[k], for k = 0..15.
inline unsigned equalMask(const u8 *a, const u8 *b)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load128(a), load128(b))));
}
#endif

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
//
// The code below applies these rules to whole stretches at once. Between two
// runs of three or more units the row holds only runs of one or two units;
// inside an open literal group they all just join it, so such a stretch costs
// a scan for the next run of three and a little arithmetic at the points where
// a literal group reaches 128 units. Runs of three or more are handled whole.
//
// Bound: the result never exceeds maxLen (n - 1 for the public encoders);
// without the bound the encoding of n units would need at most
// n + ceil(n / 128) + 2 unit-bytes.

template <unsigned U>
struct Units;

template <>
struct Units<1> {
    static bool same(const u8 *s, uint32_t a, uint32_t b) { return s[a] == s[b]; }
    // First index t >= i where units t, t + 1, t + 2 are equal (t + 2 < count),
    // else count.
    static uint32_t findTriple(const u8 *s, uint32_t i, uint32_t count)
    {
#if ZL_SSE2
        while (i + 18 <= count) {
            const unsigned m = equalMask(s + i, s + i + 1) & equalMask(s + i + 1, s + i + 2);
            if (m)
                return i + static_cast<unsigned>(std::countr_zero(m));
            i += 16;
        }
#else
        while (i + 10 <= count) {
            const uint64_t a = load64(s + i), b = load64(s + i + 1), c = load64(s + i + 2);
            const uint64_t m = zeroByteMask(a ^ b) & zeroByteMask(b ^ c);
            if (m)
                return i + firstNonZeroByte(m);
            i += 8;
        }
#endif
        for (; i + 2 < count; ++i)
            if (s[i] == s[i + 1] && s[i] == s[i + 2])
                return i;
        return count;
    }
    // Length of the run of unit i (at least 1).
    static uint32_t runLength(const u8 *s, uint32_t i, uint32_t count)
    {
        const u8 v = s[i];
        uint32_t j = i + 1;
#if ZL_SSE2
        const __m128i vv = _mm_set1_epi8(static_cast<char>(v));
        while (j + 16 <= count) {
            const unsigned m =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load128(s + j), vv)));
            if (m != 0xFFFF)
                return j + static_cast<unsigned>(std::countr_zero(~m)) - i;
            j += 16;
        }
#endif
        const uint64_t pattern = kOnes * v;
        while (j + 8 <= count) {
            const uint64_t z = load64(s + j) ^ pattern;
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
    static bool same(const u8 *s, uint32_t a, uint32_t b)
    {
        const u8 *x = s + 3 * static_cast<size_t>(a);
        const u8 *y = s + 3 * static_cast<size_t>(b);
        return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
    }
    static uint32_t findTriple(const u8 *s, uint32_t i, uint32_t count)
    {
        // Pixel u equals pixel u + 1 when bytes 3u..3u+2 equal the three bytes
        // after them.
#if ZL_SSE2
        // Bit t of b: byte 3i + t equals byte 3i + t + 3 (t = 0..31). Pair j
        // (pixel i + j equals i + j + 1) needs bits 3j..3j+2; a triple at j
        // needs pairs j and j + 1. Nine positions per step.
        while (i + 12 <= count) {  // reads bytes 3i .. 3i + 34
            const u8 *p = s + 3 * static_cast<size_t>(i);
            const uint32_t b = equalMask(p, p + 3) | (equalMask(p + 16, p + 19) << 16);
            const uint32_t pairs = b & (b >> 1) & (b >> 2) & 0x09249249u;
            const uint32_t t = pairs & (pairs >> 3);
            if (t)
                return i + static_cast<unsigned>(std::countr_zero(t)) / 3;
            i += 9;
        }
#endif
        for (; i + 2 < count; ++i)
            if (same(s, i, i + 1) && same(s, i + 1, i + 2))
                return i;
        return count;
    }
    static uint32_t runLength(const u8 *s, uint32_t i, uint32_t count)
    {
        // The run goes on while every byte equals the byte three before it.
        const uint32_t endByte = 3 * count;
        uint32_t b = 3 * i + 3;
#if ZL_SSE2
        while (b + 16 <= endByte) {
            const unsigned m = equalMask(s + b, s + b - 3);
            if (m != 0xFFFF) {
                b += static_cast<unsigned>(std::countr_zero(~m));
                return b / 3 - i;
            }
            b += 16;
        }
#endif
        while (b + 8 <= endByte) {
            const uint64_t z = load64(s + b) ^ load64(s + b - 3);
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
class PackBits {
public:
    PackBits(uint32_t count, const u8 *src, u8 *dst, uint32_t maxLen)
        : count_(count), src_(src), dst_(dst), maxLen_(maxLen)
    {
    }

    uint32_t run()
    {
        if (count_ == 0 || maxLen_ < 1)
            return kCompressFailed;
        uint32_t i = 0;
        for (;;) {
            const uint32_t t = Units<U>::findTriple(src_, i, count_);
            // [i, t) holds runs of one or two units only.
            if (t == count_) {
                // The row ends in this stretch. A final run of two is a repeat
                // group even after literals; a final single unit ends the
                // literal group, followed by 0xFF 0x00.
                const bool finalPair = count_ - i >= 2 && Units<U>::same(src_, count_ - 2, count_ - 1);
                if (!shortRuns(i, finalPair ? count_ - 2 : count_))
                    return kCompressFailed;
                if (finalPair) {
                    if (L_ > 0 && !closeLiteral())
                        return kCompressFailed;
                    return repeat(count_ - 2, 2, true) ? o_ : kCompressFailed;
                }
                if (o_ + 2 > maxLen_)
                    return kCompressFailed;
                const uint32_t end = o_;
                closeLiteral();
                dst_[end] = 0xFF;
                dst_[end + 1] = 0x00;
                return end + 2;
            }
            if (!shortRuns(i, t))
                return kCompressFailed;
            // A run of R >= 3 units at t.
            const uint32_t R = Units<U>::runLength(src_, t, count_);
            const bool last = t + R == count_;
            if ((L_ == 128 || (L_ > 0 && L_ + R >= 129)) && !closeLiteral())
                return kCompressFailed;
            uint32_t r = R;
            if (L_ == 0 && R > 128) {
                const uint32_t repeats = (R - 1) / 128;
                if (o_ + repeats * (U + 1) > maxLen_)
                    return kCompressFailed;
                for (uint32_t e = 0; e < repeats; ++e) {
                    dst_[slot_] = 0x81;
                    std::memcpy(dst_ + o_, src_ + static_cast<size_t>(t) * U, U);
                    slot_ = o_ + U;
                    o_ += U + 1;
                }
                r = (R - 1) % 128 + 1;
            }
            if (r >= 2) {
                // r >= 3, or a run of two left after repeats of 128 (L = 0).
                if (L_ > 0 && !closeLiteral())
                    return kCompressFailed;
                if (!repeat(t + R - r, r, last))
                    return kCompressFailed;
                if (last)
                    return o_;
            } else {
                // One unit left after repeats of 128: it opens a literal group.
                if (!addLiteral(t + R - 1, 1))
                    return kCompressFailed;
                if (last) {
                    if (o_ + 2 > maxLen_)
                        return kCompressFailed;
                    const uint32_t end = o_;
                    closeLiteral();
                    dst_[end] = 0xFF;
                    dst_[end + 1] = 0x00;
                    return end + 2;
                }
            }
            i = t + R;
        }
    }

private:
    // Writes the open literal group (control byte and data, copied in one
    // piece: its units are consecutive units of the row) and reserves the
    // next control slot.
    bool closeLiteral()
    {
        if (o_ + 1 > maxLen_)
            return false;
        dst_[slot_] = static_cast<u8>(L_ - 1);
        std::memcpy(dst_ + slot_ + 1, src_ + static_cast<size_t>(litStart_) * U,
                    static_cast<size_t>(L_) * U);
        slot_ = o_++;
        L_ = 0;
        return true;
    }

    // Adds units [u, u + m) to the open literal group (which must have room).
    bool addLiteral(uint32_t u, uint32_t m)
    {
        if (L_ == 0)
            litStart_ = u;
        if (o_ + m * U > maxLen_)
            return false;
        o_ += m * U;
        L_ += m;
        return true;
    }

    // A repeat group of r units starting at unit u, then a new slot unless it
    // is the row's last group.
    bool repeat(uint32_t u, uint32_t r, bool last)
    {
        if (o_ + U + (last ? 0 : 1) > maxLen_)
            return false;
        dst_[slot_] = static_cast<u8>(257 - r);
        std::memcpy(dst_ + o_, src_ + static_cast<size_t>(u) * U, U);
        o_ += U;
        if (!last)
            slot_ = o_++;
        return true;
    }

    // Units [i, end): runs of one or two units, none running past end.
    bool shortRuns(uint32_t i, uint32_t end)
    {
        while (i < end) {
            if (L_ == 0) {
                // At a group start a run of two is a repeat group.
                if (i + 1 < end && Units<U>::same(src_, i, i + 1)) {
                    if (!repeat(i, 2, false))
                        return false;
                    i += 2;
                    continue;
                }
                if (!addLiteral(i, 1))
                    return false;
                ++i;
                continue;
            }
            // Inside a literal group every unit joins it until the group
            // would pass 128 units.
            const uint32_t cap = litStart_ + 128;
            if (end <= cap) {
                if (!addLiteral(i, end - i))
                    return false;
                return true;
            }
            if (!addLiteral(i, cap - 1 - i))  // up to 127 units
                return false;
            i = cap - 1;
            if (Units<U>::same(src_, cap - 1, cap)) {
                // A run of two would make 129: the group closes at 127 and
                // the run starts the next group as a repeat.
                if (!closeLiteral() || !repeat(i, 2, false))
                    return false;
                i += 2;
            } else {
                // The 128th unit joins; the group closes before the next one.
                if (!addLiteral(i, 1) || !closeLiteral())
                    return false;
                ++i;
            }
        }
        return true;
    }

    const uint32_t count_;
    const u8 *const src_;
    u8 *const dst_;
    const uint32_t maxLen_;
    uint32_t slot_ = 0;      // reserved control byte of the group being built
    uint32_t o_ = 1;         // bytes used, the reserved slot and open literal included
    uint32_t L_ = 0;         // units in the open literal group
    uint32_t litStart_ = 0;  // first unit of the open literal group
};

template <unsigned U>
uint32_t packBits(uint32_t count, const u8 *src, u8 *dst, uint32_t maxLen)
{
    return PackBits<U>(count, src, dst, maxLen).run();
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
#if ZL_SSE2
    while (i + 16 <= n) {
        const unsigned m = equalMask(src + i, seed + i);
        if (m != 0xFFFF)
            return i + static_cast<unsigned>(std::countr_zero(~m));
        i += 16;
    }
#endif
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
#if ZL_SSE2
    while (i + 16 <= n) {
        const unsigned m = equalMask(src + i, seed + i);
        if (m)
            return i + static_cast<unsigned>(std::countr_zero(m));
        i += 16;
    }
#endif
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

// Every changed byte is written and every command carries at most 8 of
// them: c changed bytes need at least c + ceil(c / 8) bytes. True when that
// already exceeds maxLen. The count stops as soon as the bound can no longer
// be exceeded, so rows with few changes pay for a short prefix only.
bool surelyTooManyChanges(uint32_t n, const u8 *src, const u8 *seed, uint32_t maxLen)
{
    auto need = [](uint64_t c) { return c + (c + 7) / 8; };
    if (need(n) <= maxLen)
        return false;
    uint64_t equal = 0;
    uint32_t i = 0;
    while (i + 64 <= n) {
#if ZL_SSE2
        // Equal lanes are -1: subtracting counts them (0..4 per lane).
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k)
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(load128(src + i + 16 * k),
                                                       load128(seed + i + 16 * k)));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        equal += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#else
        // One count (0..8) per byte lane, summed across the lanes at the end.
        uint64_t lanes = 0;
        for (int k = 0; k < 8; ++k)
            lanes += zeroByteMask(load64(src + i + 8 * k) ^ load64(seed + i + 8 * k)) >> 7;
        equal += (lanes * kOnes) >> 56;
#endif
        i += 64;
        if (need(i - equal) > maxLen)
            return true;
        if (need(n - equal) <= maxLen)
            return false;
    }
    for (; i < n; ++i)
        equal += src[i] == seed[i];
    return need(n - equal) > maxLen;
}

uint32_t deltaRow(uint32_t n, const u8 *src, const u8 *seed, u8 *dst, uint32_t maxLen)
{
    if (surelyTooManyChanges(n, src, seed, maxLen))
        return kCompressFailed;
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

const char *CompressScanKind()
{
#if ZL_SSE2
    return "sse2";
#else
    return "words";
#endif
}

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
