// 16.16 fixed-point multiply, divide and round.

#include "FixMath.h"

namespace {

// 64-bit magnitudes multiply to as much as 2^126, and a dividend shifted left by 16 also outgrows
// 64 bits.
__extension__ typedef unsigned __int128 u128;

constexpr int64_t kMax = 0x7FFFFFFF;
constexpr int64_t kMin = -0x7FFFFFFF - 1;

Fixed saturate(int64_t v)
{
    if (v > kMax)
        return static_cast<Fixed>(kMax);
    if (v < kMin)
        return static_cast<Fixed>(kMin);
    return static_cast<Fixed>(v);
}

// Magnitude of v as unsigned (v may be the most negative value).
uint64_t magnitude(int64_t v)
{
    // Negating after the cast to unsigned keeps INT64_MIN defined; its magnitude is 2^63.
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// sign * m, where m fits the signed range once the sign is applied.
int64_t withSign(bool negative, u128 m)
{
    constexpr u128 limit = static_cast<u128>(INT64_MAX);
    // The negative side reaches one further, to 2^63.
    if (negative)
        return m > limit + 1 ? INT64_MIN
                             : static_cast<int64_t>(0 - static_cast<uint64_t>(m));
    return m > limit ? INT64_MAX : static_cast<int64_t>(static_cast<uint64_t>(m));
}

}  // namespace

int64_t FixMulWide(int64_t a, int64_t b)
{
    const bool negative = (a < 0) != (b < 0);
    const u128 product =
        static_cast<u128>(magnitude(a)) * magnitude(b);
    // Adding half before the shift rounds the magnitude, so 3 * 0x8000 gives 2 and -3 * 0x8000
    // gives -2.
    return withSign(negative, (product + 0x8000) >> 16);
}

int64_t FixDivWide(int64_t a, int64_t b)
{
    // These are the 32-bit limits even in the wide form.
    if (b == 0)
        return a >= 0 ? kMax : kMin;
    const bool negative = (a < 0) != (b < 0);
    const u128 num = static_cast<u128>(magnitude(a)) << 16;
    // For 2 / 3, (262144 + 3) / 6 gives 43691.
    const u128 den = magnitude(b);
    // floor(num / den + 1/2)
    return withSign(negative, (2 * num + den) / (2 * den));
}

int64_t FixRoundWide(int64_t x)
{
    const bool negative = x < 0;
    return withSign(negative, (static_cast<u128>(magnitude(x)) + 0x8000) >> 16);
}

Fixed FixMul(Fixed a, Fixed b) { return saturate(FixMulWide(a, b)); }

Fixed FixDiv(Fixed a, Fixed b) { return saturate(FixDivWide(a, b)); }

short FixRound(Fixed x)
{
    const int64_t r = FixRoundWide(x);
    // Only the top needs a clamp: 0x7FFFFFFF rounds to 32768, while the lowest Fixed gives exactly
    // -32768.
    return static_cast<short>(r > 32767 ? 32767 : r);
}
