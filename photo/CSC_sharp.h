// Sharpness filter: kernel tables, filter records, edge classes and the
// sharpened image.
//
// All arithmetic is integer (32-bit sums); kernels and divisors are
// constant tables. Every kernel is 7 x 7 and symmetric in both directions
// and about both diagonals.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"

constexpr int CSC_KERNEL_SIZE = 7;

// Edge-class record of one call.
struct _Sharp_EdgeInfo {
    int32_t width;
    int32_t height;
    int32_t *edgeClass;           // width x height class values
    int32_t edgeClassAllocated;   // 0 until edgeClass has been allocated
};

// One kernel with its divisors.
struct _GaussFilter {
    int32_t maxMax;       // family divisor used when sharpening
    int32_t coef;         // the kernel's own divisor
    int32_t halfWidth;    // 4: the kernel spans 2 x half - 1 values
    int32_t halfHeight;
    int32_t *kernel[CSC_KERNEL_SIZE];   // row pointers, 7 values each
};

// Strength numbers of Make_GaussFilter.
constexpr int32_t CSC_STRENGTH_NONE = 0;
constexpr int32_t CSC_STRENGTH_SOFT = 1;
constexpr int32_t CSC_STRENGTH_MEDIUM = 2;
constexpr int32_t CSC_STRENGTH_HARD = 3;
constexpr int32_t CSC_STRENGTH_EDGE = 10;

typedef int32_t csc_kernel[CSC_KERNEL_SIZE][CSC_KERNEL_SIZE];

// Edge-strength kernel.
extern const csc_kernel _edge_filter;
extern const int32_t _edge_filter_coef;

// The family in use (family 1, variant 0).
extern const csc_kernel _filter_1_0_NONE;
extern const csc_kernel _filter_1_0_SOFT;
extern const csc_kernel _filter_1_0_MEDIUM;
extern const csc_kernel _filter_1_0_HARD;
extern const int32_t _filter_1_0_NONE_coef;
extern const int32_t _filter_1_0_SOFT_coef;
extern const int32_t _filter_1_0_MEDIUM_coef;
extern const int32_t _filter_1_0_HARD_coef;
extern const int32_t _filter_1_0_max_max;

// Three further families; each holds the HARD kernel in all four strengths.
extern const csc_kernel _filter_0_0_NONE;
extern const csc_kernel _filter_0_0_SOFT;
extern const csc_kernel _filter_0_0_MEDIUM;
extern const csc_kernel _filter_0_0_HARD;
extern const int32_t _filter_0_0_NONE_coef;
extern const int32_t _filter_0_0_SOFT_coef;
extern const int32_t _filter_0_0_MEDIUM_coef;
extern const int32_t _filter_0_0_HARD_coef;
extern const int32_t _filter_0_0_max_max;

extern const csc_kernel _filter_0_1_NONE;
extern const csc_kernel _filter_0_1_SOFT;
extern const csc_kernel _filter_0_1_MEDIUM;
extern const csc_kernel _filter_0_1_HARD;
extern const int32_t _filter_0_1_NONE_coef;
extern const int32_t _filter_0_1_SOFT_coef;
extern const int32_t _filter_0_1_MEDIUM_coef;
extern const int32_t _filter_0_1_HARD_coef;
extern const int32_t _filter_0_1_max_max;

extern const csc_kernel _filter_1_1_NONE;
extern const csc_kernel _filter_1_1_SOFT;
extern const csc_kernel _filter_1_1_MEDIUM;
extern const csc_kernel _filter_1_1_HARD;
extern const int32_t _filter_1_1_NONE_coef;
extern const int32_t _filter_1_1_SOFT_coef;
extern const int32_t _filter_1_1_MEDIUM_coef;
extern const int32_t _filter_1_1_HARD_coef;
extern const int32_t _filter_1_1_max_max;

// Allocates the seven kernel rows (the strength does not change the set-up).
// 0, or 1 when an allocation fails (nothing is left allocated then).
int Init_GaussFilter(_GaussFilter *filter, int32_t strength);
// Releases the kernel rows.
void Free_GaussFilter(_GaussFilter *filter);
// Fills the kernel and divisors: strength 10 is the edge kernel, 0..3 pick
// NONE, SOFT, MEDIUM or HARD of the family and variant. 0, or 1 for a
// strength, variant or family that has no table.
int Make_GaussFilter(_GaussFilter *filter, int32_t strength, int32_t variant, int32_t family);

// Edge classes (3 strong filter, 2 medium filter). The margin variant reads
// a margin plane; the other replaces window coordinates outside the image by
// the nearest inside. 0, or 1 when the class map cannot be allocated.
int Sharp_Calc_EdgeStrength_Margin(const _Sharp_ImageInfo *info, const _GaussFilter *edgeFilter,
                                   _Sharp_EdgeInfo *edgeInfo, const int32_t *thresholds);
int Sharp_Calc_EdgeStrength(const _Sharp_ImageInfo *info, const _GaussFilter *edgeFilter,
                            _Sharp_EdgeInfo *edgeInfo, const int32_t *thresholds);

// The sharpened image into info->output, with the filter of each pixel's
// class out of the four filters. White (255 and above) is kept. 0, or 1 when
// a working row cannot be allocated.
int Sharp_Make_SharpImage_Margin(const _Sharp_ImageInfo *info, const _Sharp_EdgeInfo *edgeInfo,
                                 const int32_t *thresholds, const _GaussFilter *filters);
int Sharp_Make_SharpImage(const _Sharp_ImageInfo *info, const _Sharp_EdgeInfo *edgeInfo,
                          const int32_t *thresholds, const _GaussFilter *filters);
