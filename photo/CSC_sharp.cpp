// Sharpness filter: kernel tables, filter records, edge classes and the
// sharpened image.

#include "CSC_sharp.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "CSC_sharp_rows.h"

// ---------------------------------------------------------------------------
// Kernel tables.

const csc_kernel _edge_filter = {
    {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -2, -35, -2, -1, -1},
    {-1, -2, -8259, -76082, -8259, -2, -1},
    {-1, -35, -76082, 814873, -76082, -35, -1},
    {-1, -2, -8259, -76082, -8259, -2, -1},
    {-1, -1, -2, -35, -2, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1},
};
// Twice the sum of the kernel's positive entries, here 2 x 814873. With pixels in 0..255 the
// largest response is 255 x 814873 / 1629746 = 127, and the 32-bit sum stays well inside its
// range.
const int32_t _edge_filter_coef = 1629746;

// Shared entries for the HARD kernel of family 1, variant 0 and for all strengths of the other
// families. Keep it symmetric under both mirrors and the transpose, because kernel_symmetric tests
// that before the folded sums may be used.
#define CSC_HARD_KERNEL                                           \
    {                                                             \
        {-1, -1, -2, -7, -2, -1, -1},                             \
        {-1, -25, -923, -2835, -923, -25, -1},                    \
        {-2, -923, -17793, -15609, -17793, -923, -2},             \
        {-7, -2835, -15609, 160962, -15609, -2835, -7},           \
        {-2, -923, -17793, -15609, -17793, -923, -2},             \
        {-1, -25, -923, -2835, -923, -25, -1},                    \
        {-1, -1, -2, -7, -2, -1, -1},                             \
    }

// An all-zero kernel: its sum is 0, so a pixel of class 0 leaves sharp_row unchanged.
const csc_kernel _filter_1_0_NONE = {};
const csc_kernel _filter_1_0_SOFT = {
    {-1, -19, -141, -272, -141, -19, -1},
    {-19, -517, -2978, -4756, -2978, -517, -19},
    {-141, -2978, -6005, 5100, -6005, -2978, -141},
    {-272, -4756, 5100, 50929, 5100, -4756, -272},
    {-141, -2978, -6005, 5100, -6005, -2978, -141},
    {-19, -517, -2978, -4756, -2978, -517, -19},
    {-1, -19, -141, -272, -141, -19, -1},
};
const csc_kernel _filter_1_0_MEDIUM = {
    {-1, -2, -30, -74, -30, -2, -1},
    {-2, -178, -2169, -4520, -2169, -178, -2},
    {-30, -2169, -11749, -640, -11749, -2169, -30},
    {-74, -4520, -640, 86883, -640, -4520, -74},
    {-30, -2169, -11749, -640, -11749, -2169, -30},
    {-2, -178, -2169, -4520, -2169, -178, -2},
    {-1, -2, -30, -74, -30, -2, -1},
};
const csc_kernel _filter_1_0_HARD = CSC_HARD_KERNEL;
// Zero is usable here because sharpening divides by the family divisor and not by this value. As
// an edge filter such a record is refused, since edge_strength returns 1 for a zero coef.
const int32_t _filter_1_0_NONE_coef = 0;
// Twice the positive entries again: 50929 + 4 x 5100 = 71329, doubled 142658.
const int32_t _filter_1_0_SOFT_coef = 142658;
const int32_t _filter_1_0_MEDIUM_coef = 173766;
const int32_t _filter_1_0_HARD_coef = 321924;
// Equals the centre entry of the HARD kernel. Sharpening divides the sums of all four strengths by
// this one value, so SOFT and MEDIUM, with their smaller centres, add proportionally less than
// HARD.
const int32_t _filter_1_0_max_max = 160962;

const csc_kernel _filter_0_0_NONE = CSC_HARD_KERNEL;
const csc_kernel _filter_0_0_SOFT = CSC_HARD_KERNEL;
const csc_kernel _filter_0_0_MEDIUM = CSC_HARD_KERNEL;
const csc_kernel _filter_0_0_HARD = CSC_HARD_KERNEL;
const int32_t _filter_0_0_NONE_coef = 321924;
const int32_t _filter_0_0_SOFT_coef = 321924;
const int32_t _filter_0_0_MEDIUM_coef = 321924;
const int32_t _filter_0_0_HARD_coef = 321924;
const int32_t _filter_0_0_max_max = 160962;

const csc_kernel _filter_0_1_NONE = CSC_HARD_KERNEL;
const csc_kernel _filter_0_1_SOFT = CSC_HARD_KERNEL;
const csc_kernel _filter_0_1_MEDIUM = CSC_HARD_KERNEL;
const csc_kernel _filter_0_1_HARD = CSC_HARD_KERNEL;
const int32_t _filter_0_1_NONE_coef = 321924;
const int32_t _filter_0_1_SOFT_coef = 321924;
const int32_t _filter_0_1_MEDIUM_coef = 321924;
const int32_t _filter_0_1_HARD_coef = 321924;
const int32_t _filter_0_1_max_max = 160962;

const csc_kernel _filter_1_1_NONE = CSC_HARD_KERNEL;
const csc_kernel _filter_1_1_SOFT = CSC_HARD_KERNEL;
const csc_kernel _filter_1_1_MEDIUM = CSC_HARD_KERNEL;
const csc_kernel _filter_1_1_HARD = CSC_HARD_KERNEL;
const int32_t _filter_1_1_NONE_coef = 321924;
const int32_t _filter_1_1_SOFT_coef = 321924;
const int32_t _filter_1_1_MEDIUM_coef = 321924;
const int32_t _filter_1_1_HARD_coef = 321924;
const int32_t _filter_1_1_max_max = 160962;

#undef CSC_HARD_KERNEL

namespace {

// Groups one family and variant so that a strength number can index it directly. The order inside
// both arrays must therefore match CSC_STRENGTH_NONE to CSC_STRENGTH_HARD, 0 to 3.
struct family_tables {
    const csc_kernel *kernel[4];   // NONE, SOFT, MEDIUM, HARD
    const int32_t *coef[4];
    const int32_t *maxMax;
};

// Indexed by family digit, then variant digit.
const family_tables kFamilies[2][2] = {
    {
        {{&_filter_0_0_NONE, &_filter_0_0_SOFT, &_filter_0_0_MEDIUM, &_filter_0_0_HARD},
         {&_filter_0_0_NONE_coef, &_filter_0_0_SOFT_coef, &_filter_0_0_MEDIUM_coef,
          &_filter_0_0_HARD_coef},
         &_filter_0_0_max_max},
        {{&_filter_0_1_NONE, &_filter_0_1_SOFT, &_filter_0_1_MEDIUM, &_filter_0_1_HARD},
         {&_filter_0_1_NONE_coef, &_filter_0_1_SOFT_coef, &_filter_0_1_MEDIUM_coef,
          &_filter_0_1_HARD_coef},
         &_filter_0_1_max_max},
    },
    {
        {{&_filter_1_0_NONE, &_filter_1_0_SOFT, &_filter_1_0_MEDIUM, &_filter_1_0_HARD},
         {&_filter_1_0_NONE_coef, &_filter_1_0_SOFT_coef, &_filter_1_0_MEDIUM_coef,
          &_filter_1_0_HARD_coef},
         &_filter_1_0_max_max},
        {{&_filter_1_1_NONE, &_filter_1_1_SOFT, &_filter_1_1_MEDIUM, &_filter_1_1_HARD},
         {&_filter_1_1_NONE_coef, &_filter_1_1_SOFT_coef, &_filter_1_1_MEDIUM_coef,
          &_filter_1_1_HARD_coef},
         &_filter_1_1_max_max},
    },
};

constexpr int K = CSC_KERNEL_SIZE;

// ---------------------------------------------------------------------------
// Convolution over one output row (the folded sums are in CSC_sharp_rows.h).

using namespace csc_rows;

// Decides whether the folded sums may replace the 49 products. Both mirrors and the transpose are
// compared, which together force all entries at offsets (±a, ±b) and (±b, ±a) from the centre to
// be equal. A missing row counts as not symmetric.
bool kernel_symmetric(const _GaussFilter *filter)
{
    for (int dy = 0; dy < K; ++dy) {
        if (!filter->kernel[dy])
            return false;
    }
    for (int dy = 0; dy < K; ++dy) {
        for (int dx = 0; dx < K; ++dx) {
            const int32_t v = filter->kernel[dy][dx];
            if (v != filter->kernel[K - 1 - dy][dx] || v != filter->kernel[dy][K - 1 - dx] ||
                v != filter->kernel[dx][dy])
                return false;
        }
    }
    return true;
}

// Takes one representative entry for each group of equal entries. Offsets 0 <= a <= b <= 3 from
// the centre at [3][3] give 4 + 3 + 2 + 1 = 10 groups for the 49 positions. The result stands for
// the kernel only if kernel_symmetric accepted it.
folded_kernel fold_kernel(const _GaussFilter *filter)
{
    folded_kernel f;
    for (int i = 0; i < 10; ++i)
        f.c[i] = static_cast<uint32_t>(filter->kernel[3 + kOrbitA[i]][3 + kOrbitB[i]]);
    return f;
}

// The plain 49-product sum, for kernels that are not symmetric.
inline int32_t plain_sum(const int32_t *const *rows, size_t x, const _GaussFilter *filter)
{
    // Products and sum are unsigned so that an overflow wraps modulo 2^32; with signed values it
    // would be undefined behaviour. The cast at the end brings back the sign.
    uint32_t s = 0;
    for (int dy = 0; dy < K; ++dy)
        for (int dx = 0; dx < K; ++dx)
            s += static_cast<uint32_t>(filter->kernel[dy][dx]) *
                 static_cast<uint32_t>(rows[dy][x + dx]);
    return static_cast<int32_t>(s);
}

// Integer quotient for any non-zero divisor.
inline int32_t quotient_any(int32_t sum, int32_t divisor)
{
    // INT32_MIN / -1 does not fit in 32 bits and is undefined, so -1 is handled by an unsigned
    // negation that wraps. Other divisors truncate toward zero, for example -7 / 2 = -3. Callers
    // reject a zero divisor beforehand.
    if (divisor == -1)
        return static_cast<int32_t>(0u - static_cast<uint32_t>(sum));
    return sum / divisor;
}

// Scratch rows of one call: three row-pair sums, the centre row, and seven
// padded rows for the border-replicating variants.
struct scratch {
    // These pointers all point into block, which the destructor releases. Pass the struct by
    // reference: a copy would release the same block a second time.
    uint32_t *s1 = nullptr;
    uint32_t *s2 = nullptr;
    uint32_t *s3 = nullptr;
    uint32_t *centre = nullptr;
    int32_t *padded = nullptr;
    void *block = nullptr;

    bool init(size_t columns, bool withPadded)
    {
        // One allocation holds everything. For an image 10 wide, columns is 16, so the sums take
        // 64 elements and the seven padded rows another 112.
        const size_t sums = 4 * columns;
        const size_t pad = withPadded ? K * columns : 0;
        block = csc_alloc(sums + pad, sizeof(uint32_t));
        if (!block)
            return false;
        uint32_t *p = static_cast<uint32_t *>(block);
        s1 = p;
        s2 = p + columns;
        s3 = p + 2 * columns;
        centre = p + 3 * columns;
        // Stays null for margin planes, whose window rows are read straight from the source.
        padded = withPadded ? reinterpret_cast<int32_t *>(p + sums) : nullptr;
        return true;
    }
    ~scratch() { csc_free(block); }
};

// Edge classes of one output row.
CSC_VECTOR_CLONES
void edge_row(const int32_t *const *rows, size_t width, const _GaussFilter *filter, bool folded,
              int32_t threshold, scratch &work, int32_t *__restrict classes)
{
    const int32_t coef = filter->coef;
    // The folded path needs a symmetric kernel and a positive divisor. Anything else takes the
    // plain loop below, which handles any non-zero divisor.
    if (folded && coef > 0) {
        const folded_kernel f = fold_kernel(filter);
        // The window of pixel x covers columns x to x + 6, so width pixels need width + 6 columns.
        const size_t n = width + 6;
        pair_rows(rows, n, work.s1, work.s2, work.s3);
        uint32_t *__restrict r3 = work.centre;
        for (size_t j = 0; j < n; ++j)
            r3[j] = static_cast<uint32_t>(rows[3][j]);
        // Shifting by the three border columns lets index x mean the window centre, with x - 3 to
        // x + 3 still inside the scratch rows.
        const uint32_t *s1 = work.s1 + 3;
        const uint32_t *s2 = work.s2 + 3;
        const uint32_t *s3 = work.s3 + 3;
        const uint32_t *c3 = r3 + 3;
        for (size_t x = 0; x < width; ++x) {
            const int32_t sum = static_cast<int32_t>(folded_sum(orbit_sums(c3, s1, s2, s3, x), f));
            classes[x] = edge_class(quotient(sum, coef), threshold);
        }
        return;
    }
    for (size_t x = 0; x < width; ++x)
        classes[x] = edge_class(quotient_any(plain_sum(rows, x, filter), coef), threshold);
}

// Sharpened values of one output row.
CSC_VECTOR_CLONES
void sharp_row(const int32_t *const *rows, size_t width, const int32_t *classes,
               const _GaussFilter *filters, bool folded, scratch &work, int32_t *__restrict out)
{
    // The divisor comes from filters[0] whatever the class of the pixel, so all four records
    // should be made from the same family and variant.
    const int32_t divisor = filters[0].maxMax;
    const int32_t *centre = rows[3] + 3;
    // The fast path computes just the MEDIUM and HARD sums, so a single pixel of another class
    // sends the whole row to the general loop. The test runs through without an early exit.
    bool strongOrMedium = true;
    for (size_t x = 0; x < width; ++x)
        strongOrMedium &= classes[x] == 2 || classes[x] == 3;
    if (folded && divisor > 0 && strongOrMedium) {
        const folded_kernel hard = fold_kernel(&filters[3]);
        const folded_kernel medium = fold_kernel(&filters[2]);
        const size_t n = width + 6;
        pair_rows(rows, n, work.s1, work.s2, work.s3);
        uint32_t *__restrict r3 = work.centre;
        for (size_t j = 0; j < n; ++j)
            r3[j] = static_cast<uint32_t>(rows[3][j]);
        const uint32_t *s1 = work.s1 + 3;
        const uint32_t *s2 = work.s2 + 3;
        const uint32_t *s3 = work.s3 + 3;
        const uint32_t *c3 = r3 + 3;
        for (size_t x = 0; x < width; ++x) {
            // Both sums, then a choice by masks: no branch in the loop.
            const orbits t = orbit_sums(c3, s1, s2, s3, x);
            const uint32_t sumHard = folded_sum(t, hard);
            const uint32_t sumMedium = folded_sum(t, medium);
            // All ones for class 3 and zero for class 2, so exactly one of the two sums survives
            // the OR below.
            const uint32_t hardMask = 0u - static_cast<uint32_t>(classes[x] == 3);
            const int32_t sum = static_cast<int32_t>((sumHard & hardMask) | (sumMedium & ~hardMask));
            const uint32_t v = static_cast<uint32_t>(centre[x]);
            // The quotient is added to the pixel, not put in its place. A lone pixel of 100 among
            // zeros with the HARD kernel gives 100 x 160962 / 160962 = 100 and so becomes 200.
            // Nothing is clamped here; results can lie outside 0..255.
            const uint32_t sharp = v + static_cast<uint32_t>(quotient(sum, divisor));
            const uint32_t whiteMask = 0u - static_cast<uint32_t>(centre[x] >= 255);
            out[x] = static_cast<int32_t>((v & whiteMask) | (sharp & ~whiteMask));
        }
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        const int32_t v = centre[x];
        const int32_t k = classes[x];
        // White pixels and classes without a filter are copied. The class test must come before
        // filters[k] is indexed.
        if (v >= 255 || k < 0 || k > 3) {
            out[x] = v;
            continue;
        }
        const int32_t q = quotient_any(plain_sum(rows, x, &filters[k]), divisor);
        out[x] = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(q));
    }
}

// Window rows of output row y of a margin plane.
void margin_rows(const _Sharp_ImageInfo *info, int32_t y, const int32_t **rows)
{
    // The source must hold height + 6 rows of width + 6 values. Starting at plane row y puts image
    // row y in the middle of the window: for a width of 10 the stride is 16, and pixel (0, 0) lies
    // at 3 x 16 + 3 = 51.
    const size_t stride = static_cast<size_t>(info->width) + 6;
    for (int k = 0; k < K; ++k)
        rows[k] = info->source + (static_cast<size_t>(y) + k) * stride;
}

// Window rows of output row y of a plane without margins: the rows of the
// window are copied with their coordinates limited to the image, the first
// and last value repeated three times outward.
void padded_rows(const _Sharp_ImageInfo *info, int32_t y, int32_t *padded, const int32_t **rows)
{
    const int32_t w = info->width;
    const int32_t h = info->height;
    const size_t stride = static_cast<size_t>(w) + 6;
    for (int k = 0; k < K; ++k) {
        // For a height of 5, output row 0 reads source rows 0, 0, 0, 0, 1, 2, 3 and output row 4
        // reads 1, 2, 3, 4, 4, 4, 4.
        int32_t sy = y - 3 + k;
        sy = sy < 0 ? 0 : (sy >= h ? h - 1 : sy);
        const int32_t *src = info->source + static_cast<size_t>(sy) * static_cast<size_t>(w);
        int32_t *dst = padded + k * stride;
        // The copy has the same layout as a margin plane row: three border values, w image values,
        // three border values. The row functions thus need no case of their own for planes without
        // margins.
        for (int i = 0; i < 3; ++i) {
            dst[i] = src[0];
            dst[w + 3 + i] = src[w - 1];
        }
        memcpy(dst + 3, src, static_cast<size_t>(w) * sizeof(int32_t));
        rows[k] = dst;
    }
}

// An empty image is not an error: both callers return 0 for it without touching any pixel.
bool image_usable(const _Sharp_ImageInfo *info)
{
    return info && info->source && info->width > 0 && info->height > 0;
}

// Common body of both edge-class functions. It prepares the class map, then lets margin_rows or
// padded_rows set up seven row pointers per output row and hands them to edge_row. The map it
// leaves in edgeInfo is the input of sharp_image.
int edge_strength(const _Sharp_ImageInfo *info, const _GaussFilter *edgeFilter,
                  _Sharp_EdgeInfo *edgeInfo, const int32_t *thresholds, bool margin)
{
    if (!info || !edgeFilter || !edgeInfo || !thresholds)
        return 1;
    for (int dy = 0; dy < K; ++dy)
        if (!edgeFilter->kernel[dy])
            return 1;
    // The size is recorded even for an empty image, which then returns 0 with no map allocated.
    edgeInfo->width = info->width;
    edgeInfo->height = info->height;
    if (!image_usable(info))
        return 0;
    const size_t width = static_cast<size_t>(info->width);
    // An existing map is reused without comparing sizes, so a record may be used again just for
    // images with no more pixels than the map was allocated for. The flag is set after a
    // successful allocation and tells later calls that edgeClass is valid.
    if (!edgeInfo->edgeClassAllocated) {
        edgeInfo->edgeClass = static_cast<int32_t *>(
            csc_alloc(width * static_cast<size_t>(info->height), sizeof(int32_t)));
        if (!edgeInfo->edgeClass)
            return 1;
        edgeInfo->edgeClassAllocated = 1;
    }
    // Refused before any division. The map allocated above stays in the record on this and the
    // next failure, so its owner must still release it.
    if (edgeFilter->coef == 0)
        return 1;
    scratch work;
    if (!work.init(width + 6, !margin))
        return 1;
    const bool folded = kernel_symmetric(edgeFilter);
    // Of the thresholds, entry 3 is the one used, so the array must have at least four elements.
    const int32_t threshold = thresholds[3];
    const int32_t *rows[K];
    for (int32_t y = 0; y < info->height; ++y) {
        if (margin)
            margin_rows(info, y, rows);
        else
            padded_rows(info, y, work.padded, rows);
        edge_row(rows, width, edgeFilter, folded, threshold, work,
                 edgeInfo->edgeClass + static_cast<size_t>(y) * width);
    }
    return 0;
}

// Common body of both sharpening functions; it needs the class map that edge_strength filled for
// the same image. Output must not overlap source, because the windows of later rows still read the
// unsharpened values of earlier ones.
int sharp_image(const _Sharp_ImageInfo *info, const _Sharp_EdgeInfo *edgeInfo,
                const _GaussFilter *filters, bool margin)
{
    if (!info || !edgeInfo || !filters)
        return 1;
    if (!image_usable(info))
        return 0;
    // The map is indexed with the image width as its stride, so its recorded size must match
    // exactly. A zero maxMax means filters[0] was not filled from a family table.
    if (!info->output || !edgeInfo->edgeClass || edgeInfo->width != info->width ||
        edgeInfo->height != info->height || filters[0].maxMax == 0)
        return 1;
    for (int k = 0; k < 4; ++k)
        for (int dy = 0; dy < K; ++dy)
            if (!filters[k].kernel[dy])
                return 1;
    const size_t width = static_cast<size_t>(info->width);
    scratch work;
    if (!work.init(width + 6, !margin))
        return 1;
    // Filters 0 and 1 need no test, since the folded path in sharp_row uses just 2 and 3.
    const bool folded = kernel_symmetric(&filters[2]) && kernel_symmetric(&filters[3]);
    const int32_t *rows[K];
    for (int32_t y = 0; y < info->height; ++y) {
        if (margin)
            margin_rows(info, y, rows);
        else
            padded_rows(info, y, work.padded, rows);
        const size_t offset = static_cast<size_t>(y) * width;
        sharp_row(rows, width, edgeInfo->edgeClass + offset, filters, folded, work,
                  info->output + offset);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filter records.

int Init_GaussFilter(_GaussFilter *filter, int32_t)
{
    // Clearing first makes every row pointer null, so Free_GaussFilter can clean up after a
    // partial allocation. It also overwrites existing pointers: release a filter that already
    // holds rows before initialising it again.
    memset(filter, 0, sizeof *filter);
    filter->halfWidth = 4;
    filter->halfHeight = 4;
    for (int dy = 0; dy < K; ++dy) {
        filter->kernel[dy] = static_cast<int32_t *>(csc_alloc(K, sizeof(int32_t)));
        if (!filter->kernel[dy]) {
            Free_GaussFilter(filter);
            return 1;
        }
    }
    return 0;
}

void Free_GaussFilter(_GaussFilter *filter)
{
    for (int dy = 0; dy < K; ++dy) {
        csc_free(filter->kernel[dy]);
        // Null rows mark the filter as empty; Make_GaussFilter then returns 1 until
        // Init_GaussFilter has run again.
        filter->kernel[dy] = nullptr;
    }
}

// Copies a constant table into the filter's own rows, so Init_GaussFilter must have run before. A
// filter can be filled repeatedly without new allocations, and a failing call leaves it unchanged.
int Make_GaussFilter(_GaussFilter *filter, int32_t strength, int32_t variant, int32_t family)
{
    for (int dy = 0; dy < K; ++dy)
        if (!filter->kernel[dy])
            return 1;
    const csc_kernel *table = nullptr;
    // The edge kernel belongs to no family: variant and family are ignored, and maxMax keeps its
    // previous value, 0 after Init_GaussFilter.
    if (strength == CSC_STRENGTH_EDGE) {
        table = &_edge_filter;
        filter->coef = _edge_filter_coef;
    } else {
        if (strength < CSC_STRENGTH_NONE || strength > CSC_STRENGTH_HARD || variant < 0 ||
            variant > 1 || family < 0 || family > 1)
            return 1;
        // The table is indexed family first, while the parameters name the variant first.
        const family_tables &f = kFamilies[family][variant];
        table = f.kernel[strength];
        filter->maxMax = *f.maxMax;
        filter->coef = *f.coef[strength];
    }
    for (int dy = 0; dy < K; ++dy)
        memcpy(filter->kernel[dy], (*table)[dy], sizeof(int32_t) * K);
    return 0;
}

// ---------------------------------------------------------------------------
// Edge classes and the sharpened image.

int Sharp_Calc_EdgeStrength_Margin(const _Sharp_ImageInfo *info, const _GaussFilter *edgeFilter,
                                   _Sharp_EdgeInfo *edgeInfo, const int32_t *thresholds)
{
    // The last argument says whether source already carries the three-value border.
    return edge_strength(info, edgeFilter, edgeInfo, thresholds, true);
}

int Sharp_Calc_EdgeStrength(const _Sharp_ImageInfo *info, const _GaussFilter *edgeFilter,
                            _Sharp_EdgeInfo *edgeInfo, const int32_t *thresholds)
{
    return edge_strength(info, edgeFilter, edgeInfo, thresholds, false);
}

int Sharp_Make_SharpImage_Margin(const _Sharp_ImageInfo *info, const _Sharp_EdgeInfo *edgeInfo,
                                 const int32_t *, const _GaussFilter *filters)
{
    // The thresholds are ignored here; they already took effect when the classes were computed.
    return sharp_image(info, edgeInfo, filters, true);
}

int Sharp_Make_SharpImage(const _Sharp_ImageInfo *info, const _Sharp_EdgeInfo *edgeInfo,
                          const int32_t *, const _GaussFilter *filters)
{
    return sharp_image(info, edgeInfo, filters, false);
}
