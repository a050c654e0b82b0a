// 16.16 fixed-point multiply, divide and round, checked against exact
// rational arithmetic: the result is the exact value rounded to the nearest
// 1/65536 (to the nearest integer for FixRound), halves away from zero, and
// saturated when it does not fit.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "FixMath.h"

namespace {

__extension__ typedef __int128 i128;

// Nearest integer of num / den (den > 0), halves away from zero, by long
// division with a remainder test.
i128 roundQuotient(i128 num, i128 den)
{
    i128 q = num / den;  // truncates toward zero
    i128 r = num % den;  // same sign as num
    if (r < 0)
        r = -r;
    if (2 * r >= den)
        q += num < 0 ? -1 : 1;
    return q;
}

int64_t saturate32(i128 v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int64_t>(v);
}

int64_t exactMul(Fixed a, Fixed b)
{
    return saturate32(roundQuotient(static_cast<i128>(a) * b, 65536));
}

int64_t exactDiv(Fixed a, Fixed b)
{
    if (b == 0)
        return a >= 0 ? INT32_MAX : INT32_MIN;
    i128 num = static_cast<i128>(a) * 65536;
    i128 den = b;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return saturate32(roundQuotient(num, den));
}

int64_t exactRound(Fixed x)
{
    i128 r = roundQuotient(x, 65536);
    return r > 32767 ? 32767 : static_cast<int64_t>(r);
}

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// Values that matter: the constants and slopes of the gamma curves,
// halves, the ends of the range, small and negative values.
const std::vector<Fixed> kValues = {
    0,          1,          -1,         2,          -2,         3,          0x7FFF,
    0x8000,     -0x8000,    0x8001,     0xFFFF,     0x10000,    -0x10000,   0x18000,
    -0x18000,   0x28000,    -0x28000,   F(127.5),   F(63.75),   F(255),     -F(255),
    21845,      43691,      F(3),       -50,        50,         -100,       100,
    150,        -150,       199,        -199,       6375,       -6375,      3188,
    0x7FFFFFFF, INT32_MIN,  INT32_MIN + 1, 0x40000000, -0x40000000, 0x00FFFFFF, 12345678,
    -87654321,  F(0.5),     F(-0.5),    F(1.5),     F(-1.5),    F(191.25),  F(95.625)};

TEST(FixMath, TableAgainstExactArithmetic)
{
    for (Fixed a : kValues) {
        for (Fixed b : kValues) {
            EXPECT_EQ(FixMul(a, b), exactMul(a, b)) << "FixMul(" << a << ", " << b << ")";
            EXPECT_EQ(FixDiv(a, b), exactDiv(a, b)) << "FixDiv(" << a << ", " << b << ")";
        }
        EXPECT_EQ(FixRound(a), exactRound(a)) << "FixRound(" << a << ")";
    }
}

TEST(FixMath, RandomValuesAgainstExactArithmetic)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-0x400000, 0x400000);
    for (int i = 0; i < 200000; ++i) {
        const Fixed a = (i & 1) ? any(rng) : small(rng);
        const Fixed b = (i & 2) ? any(rng) : small(rng);
        ASSERT_EQ(FixMul(a, b), exactMul(a, b)) << a << " * " << b;
        ASSERT_EQ(FixDiv(a, b), exactDiv(a, b)) << a << " / " << b;
        ASSERT_EQ(FixRound(a), exactRound(a)) << a;
    }
}

// The values the gamma curves are built from, written out.
TEST(FixMath, KnownResults)
{
    struct Case {
        const char *what;
        int64_t got;
        int64_t expected;
    } cases[] = {
        {"1 * 1", FixMul(0x10000, 0x10000), 0x10000},
        {"1.5 * -2", FixMul(0x18000, -0x20000), -0x30000},
        {"127.5 * plain -50", FixMul(F(127.5), -50), -6375},
        {"63.75 * plain 50 (3187.5 rounds away)", FixMul(F(63.75), 50), 3188},
        {"63.75 * plain -50", FixMul(F(63.75), -50), -3188},
        {"plain 1 / 3", FixDiv(1, 3), 21845},
        {"plain 2 / 3", FixDiv(2, 3), 43691},
        {"plain -1 / 3", FixDiv(-1, 3), -21845},
        {"plain 50 / 150", FixDiv(50, 150), 21845},
        {"plain -150 / -50", FixDiv(-150, -50), F(3)},
        {"-6375 / -100 = 63.75", FixDiv(-6375, -100), F(63.75)},
        {"255 / (1/3)", FixDiv(F(255), 21845), 50135805},
        {"1 / 0", FixDiv(1, 0), INT32_MAX},
        {"0 / 0", FixDiv(0, 0), INT32_MAX},
        {"-1 / 0", FixDiv(-1, 0), INT32_MIN},
        {"32767 * 2 saturates", FixMul(F(32767), F(2)), INT32_MAX},
        {"-32767 * 2 saturates", FixMul(F(-32767), F(2)), INT32_MIN},
        {"-32768 * 1 fits", FixMul(INT32_MIN, 0x10000), INT32_MIN},
        {"255 / 0.005 saturates", FixDiv(F(255), 329), INT32_MAX},
        {"round 0.5", FixRound(0x8000), 1},
        {"round 0.49998", FixRound(0x7FFF), 0},
        {"round -0.5", FixRound(-0x8000), -1},
        {"round 2.5", FixRound(0x28000), 3},
        {"round 191.25", FixRound(F(191.25)), 191},
        {"round max", FixRound(INT32_MAX), 32767},
        {"round min", FixRound(INT32_MIN), -32768},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

// The 64-bit forms agree with the 32-bit ones wherever those fit, and keep
// going where they saturate.
TEST(FixMath, WideFormsExtendTheRange)
{
    for (Fixed a : kValues) {
        for (Fixed b : kValues) {
            const int64_t m = FixMulWide(a, b);
            if (m > INT32_MIN && m < INT32_MAX) {
                EXPECT_EQ(m, FixMul(a, b)) << a << " * " << b;
            }
            if (b != 0) {
                const int64_t d = FixDivWide(a, b);
                if (d > INT32_MIN && d < INT32_MAX) {
                    EXPECT_EQ(d, FixDiv(a, b)) << a << " / " << b;
                }
            }
        }
    }
    EXPECT_EQ(FixMulWide(F(255), F(199)), int64_t(50745) << 16);
    EXPECT_EQ(FixDivWide(F(255), 329), 3328926020ll);  // 255 / (329 / 65536)
    EXPECT_EQ(FixRoundWide(int64_t(50745) << 16), 50745);
    EXPECT_EQ(FixRoundWide(-(int64_t(3) << 15)), -2);
}

}  // namespace
