// 16.16 fixed-point arithmetic: 16 integer bits (with the sign) and 16
// fraction bits in a 32-bit integer.
//
// All three routines round to the nearest value, halves away from zero.
// A result that does not fit saturates to 0x7FFFFFFF or 0x80000000 by its
// sign; division by zero gives 0x7FFFFFFF for a dividend >= 0 and
// 0x80000000 otherwise. FixRound saturates to the 16-bit range.
#pragma once

#include <cstdint>

typedef int32_t Fixed;

// Product of two fixed values. Two plain integers give a * b / 65536.
Fixed FixMul(Fixed a, Fixed b);
// Quotient of two fixed values. Two plain integers give their ratio.
Fixed FixDiv(Fixed a, Fixed b);
// Nearest integer of a fixed value.
short FixRound(Fixed x);

// The same without the 32-bit limit: 16.16 values in 64 bits, same rounding.
// Used where an intermediate value may leave the 32-bit range although the
// final result is small. FixDivWide of a zero divisor saturates like FixDiv.
int64_t FixMulWide(int64_t a, int64_t b);
int64_t FixDivWide(int64_t a, int64_t b);
int64_t FixRoundWide(int64_t x);
