// The 7 x 7 convolution of one output row, shared by the whole-image filter
// and the band-wise pass, so that both compute the same 32-bit sums.
//
// A window is given by seven row pointers, each pointing at the window's
// first column for output column 0: the value at window row dy and column dx
// of output column x is rows[dy][x + dx]. Sums are taken modulo 2^32 (unsigned
// arithmetic), which is what a 32-bit sum of the products is.
//
// Because every kernel is symmetric in both directions and about both
// diagonals, its 49 products fold into 10 coefficients times sums of the
// values that share a coefficient (the orbit sums below). The folded sum is
// the same 32-bit value as the plain one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CSC_sharp.h"

namespace csc_rows {

// The ten coefficients of a symmetric kernel, indexed like the orbit sums.
struct folded_kernel {
    uint32_t c[10];
};

// Orbit (a, b): the window positions whose distances from the centre are a
// rows and b columns, or b rows and a columns.
constexpr int kOrbitA[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
constexpr int kOrbitB[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};

// Sums of window rows 2 + 4, 1 + 5 and 0 + 6 for n window columns.
inline void pair_rows(const int32_t *const *rows, size_t n, uint32_t *__restrict s1,
                      uint32_t *__restrict s2, uint32_t *__restrict s3)
{
    const int32_t *__restrict r0 = rows[0];
    const int32_t *__restrict r1 = rows[1];
    const int32_t *__restrict r2 = rows[2];
    const int32_t *__restrict r4 = rows[4];
    const int32_t *__restrict r5 = rows[5];
    const int32_t *__restrict r6 = rows[6];
    for (size_t j = 0; j < n; ++j) {
        s1[j] = static_cast<uint32_t>(r2[j]) + static_cast<uint32_t>(r4[j]);
        s2[j] = static_cast<uint32_t>(r1[j]) + static_cast<uint32_t>(r5[j]);
        s3[j] = static_cast<uint32_t>(r0[j]) + static_cast<uint32_t>(r6[j]);
    }
}

// The ten orbit sums of the window centred on column j of the centre row
// r3, with s1, s2, s3 the row-pair sums.
struct orbits {
    uint32_t o[10];
};

inline orbits orbit_sums(const uint32_t *r3, const uint32_t *s1, const uint32_t *s2,
                         const uint32_t *s3, ptrdiff_t j)
{
    orbits t;
    t.o[0] = r3[j];
    t.o[1] = r3[j - 1] + r3[j + 1] + s1[j];
    t.o[2] = r3[j - 2] + r3[j + 2] + s2[j];
    t.o[3] = r3[j - 3] + r3[j + 3] + s3[j];
    t.o[4] = s1[j - 1] + s1[j + 1];
    t.o[5] = s1[j - 2] + s1[j + 2] + s2[j - 1] + s2[j + 1];
    t.o[6] = s1[j - 3] + s1[j + 3] + s3[j - 1] + s3[j + 1];
    t.o[7] = s2[j - 2] + s2[j + 2];
    t.o[8] = s2[j - 3] + s2[j + 3] + s3[j - 2] + s3[j + 2];
    t.o[9] = s3[j - 3] + s3[j + 3];
    return t;
}

inline uint32_t folded_sum(const orbits &t, const folded_kernel &f)
{
    uint32_t s = 0;
    for (int i = 0; i < 10; ++i)
        s += f.c[i] * t.o[i];
    return s;
}

// Quotient truncated toward zero. For a positive divisor the double quotient
// of two 32-bit integers is never close enough to the next integer to round
// onto it, so truncating it gives the integer quotient; the double form lets
// the loops below run in vector registers.
inline int32_t quotient(int32_t sum, int32_t divisor)
{
    return static_cast<int32_t>(static_cast<double>(sum) / static_cast<double>(divisor));
}

// Class of an edge value e: 3 when |c - 128| < threshold with c = e + 128
// limited to 0..255, else 2.
inline int32_t edge_class(int32_t e, int32_t threshold)
{
    e = e > 128 ? 128 : e;
    e = e < -129 ? -129 : e;
    int32_t c = e + 128;
    c = c > 255 ? 255 : c;
    c = c < 0 ? 0 : c;
    const int32_t d = c - 128;
    return (d < 0 ? -d : d) < threshold ? 3 : 2;
}

// The folded coefficients of a symmetric kernel table.
inline folded_kernel fold_table(const csc_kernel &table)
{
    folded_kernel f;
    for (int i = 0; i < 10; ++i)
        f.c[i] = static_cast<uint32_t>(table[3 + kOrbitA[i]][3 + kOrbitB[i]]);
    return f;
}

}  // namespace csc_rows
