// Band-wise photo enhancement.
//
// The whole-image pass, in the library's top-down image rows t (memory row
// height - 1 - t for a positive height, t otherwise):
//
//   Y, Cb, Cr        per pixel of image row t
//   M(k)             working row k: Y of image row stepY x k, every stepX-th
//                    column, limited to 0..255; margins repeat the border
//   T(k)             the tone curve of M(k), margins included
//   D(j)             sharpened T around working row j (T rows j - 3 .. j + 3,
//                    the rows beyond the working plane repeating its first
//                    or last row) minus M(j)
//   F(t)             D enlarged: rows iy and iy + 1 of image row t, or D(t)
//                    itself when nothing was reduced
//   out(t)           back conversion of Y + F(t) with Cb, Cr
//
// A band computes, for its image rows in order, the D rows they read and
// for those the T rows, each once: T rows in a ring of seven keyed by the
// working row, D rows (with their horizontal interpolation) in a ring of
// two. Both advance with the image row and are never read again once left
// behind; the T row of image row stepY x k is made while an image row at
// most stepY x k is being computed, which is why an output row may replace
// its own input row: nothing reads it after the row's own enhancement. Every value is computed with the same expressions as the whole-image
// functions (the conversions of CSC_color_lib.h, the folded sums of
// CSC_sharp_rows.h, the float positions and weights of the bilinear
// enlargement), so the bits are the same.

#include "CSC_band.h"

#include <cstring>

#include "CSC_bitmap.h"
#include "CSC_bitmap2.h"
#include "CSC_color_lib.h"
#include "CSC_lightness_sigmoid.h"
#include "CSC_sharp.h"
#include "CSC_sharp_main.h"
#include "CSC_sharp_rows.h"

namespace {

using namespace csc_rows;

constexpr int kToneRing = 7;   // T rows of one 7 x 7 window
constexpr int kDiffRing = 2;   // D rows of one bilinear row

// Pixels are converted in short runs spread into channel arrays, so that
// the arithmetic runs over plain arrays.
constexpr size_t kRun = 256;

// The sharpening in use: family 1, variant 0, the fourth segment threshold.
struct band_kernels {
    folded_kernel edge;
    folded_kernel hard;
    folded_kernel medium;
    int32_t edgeCoef;
    int32_t divisor;
    int32_t threshold;
};

band_kernels make_kernels()
{
    band_kernels k;
    k.edge = fold_table(_edge_filter);
    k.hard = fold_table(_filter_1_0_HARD);
    k.medium = fold_table(_filter_1_0_MEDIUM);
    k.edgeCoef = _edge_filter_coef;
    k.divisor = _filter_1_0_max_max;
    int32_t thresholds[4];
    Sharp_Calc_SegmentThread(thresholds);
    k.threshold = thresholds[3];
    return k;
}

inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t clamp_index(int64_t v, int32_t count)
{
    return static_cast<int32_t>(v < 0 ? 0 : (v >= count ? count - 1 : v));
}

// Layout of a scratch block for a plan, in elements.
struct scratch_layout {
    size_t tone;      // kToneRing rows of workWidth + 6
    size_t base;      // kToneRing rows of workWidth
    size_t sums;      // four rows of workWidth + 6
    size_t diff;      // kDiffRing rows of workWidth
    size_t horiz;     // kDiffRing rows of width
    size_t full;      // one row of width
    size_t pixels;    // two rows of width x 3 bytes
    size_t bytes;
};

bool layout_for(const VRM_band_plan *plan, scratch_layout *l)
{
    const size_t w = static_cast<size_t>(plan->width);
    const size_t ww = static_cast<size_t>(plan->workWidth);
    // About 110 bytes per pixel of width at most.
    if (w > SIZE_MAX / 128)
        return false;
    l->tone = kToneRing * (ww + 6);
    l->base = kToneRing * ww;
    l->sums = 4 * (ww + 6);
    l->diff = kDiffRing * ww;
    l->horiz = kDiffRing * w;
    l->full = w;
    l->pixels = 2 * 3 * w;
    l->bytes = sizeof(int32_t) * (l->tone + l->base + l->sums + l->diff + l->horiz + l->full) +
               l->pixels;
    return true;
}

// Rows of the scratch and the ring keys of one band.
struct band_rows {
    int32_t *tone[kToneRing];
    int32_t *base[kToneRing];
    int32_t toneKey[kToneRing];
    uint32_t *s1;
    uint32_t *s2;
    uint32_t *s3;
    uint32_t *centre;
    int32_t *diff[kDiffRing];
    float *horiz[kDiffRing];
    int32_t diffKey[kDiffRing];
    int32_t *full;
    _bgr *pixelsIn;
    _bgr *pixelsOut;
};

void carve(const VRM_band_plan *plan, const scratch_layout &l, void *block, band_rows *r)
{
    const size_t w = static_cast<size_t>(plan->width);
    const size_t ww = static_cast<size_t>(plan->workWidth);
    int32_t *p = static_cast<int32_t *>(block);
    for (int i = 0; i < kToneRing; ++i) {
        r->tone[i] = p + i * (ww + 6);
        r->toneKey[i] = -1;
    }
    p += l.tone;
    for (int i = 0; i < kToneRing; ++i)
        r->base[i] = p + i * ww;
    p += l.base;
    uint32_t *u = reinterpret_cast<uint32_t *>(p);
    r->s1 = u;
    r->s2 = u + (ww + 6);
    r->s3 = u + 2 * (ww + 6);
    r->centre = u + 3 * (ww + 6);
    p += l.sums;
    for (int i = 0; i < kDiffRing; ++i) {
        r->diff[i] = p + i * ww;
        r->diffKey[i] = -1;
    }
    p += l.diff;
    float *f = reinterpret_cast<float *>(p);
    for (int i = 0; i < kDiffRing; ++i)
        r->horiz[i] = f + i * w;
    p += l.horiz;
    r->full = p;
    p += l.full;
    uint8_t *b = reinterpret_cast<uint8_t *>(p);
    r->pixelsIn = reinterpret_cast<_bgr *>(b);
    r->pixelsOut = reinterpret_cast<_bgr *>(b + 3 * w);
}

// ---------------------------------------------------------------------------
// Rows of the whole-image pass.

inline int32_t memory_row(const VRM_band_plan *plan, int32_t t)
{
    return plan->bottomUp ? plan->height - 1 - t : t;
}

struct row_position {
    int32_t iy;   // first working row, limited to the plane
    float ay;     // weight of the second
    float by;     // 1 - ay
};

// The source row of image row t in the bilinear enlargement.
inline row_position position(const VRM_band_plan *plan, int32_t t)
{
    const float fy = static_cast<float>(t) / plan->ry;
    int32_t iy = static_cast<int32_t>(fy);
    row_position p;
    p.ay = fy - static_cast<float>(iy);
    p.by = 1.0f - p.ay;
    p.iy = iy < plan->workHeight ? iy : plan->workHeight - 1;
    return p;
}

// The D rows [lo, hi] that image row t reads.
inline void difference_rows(const VRM_band_plan *plan, int32_t t, int32_t *lo, int32_t *hi)
{
    if (plan->sameSize) {
        *lo = *hi = t;
        return;
    }
    const row_position p = position(plan, t);
    *lo = p.iy;
    *hi = p.iy + 1 < plan->workHeight ? p.iy + 1 : p.iy;
}

// Image rows [a, b] that image rows [t0, t1) read.
void image_rows(const VRM_band_plan *plan, int32_t t0, int32_t t1, int32_t *a, int32_t *b)
{
    int32_t lo, hi, unused;
    difference_rows(plan, t0, &lo, &unused);
    difference_rows(plan, t1 - 1, &unused, &hi);
    const int32_t kLo = clamp_index(static_cast<int64_t>(lo) - 3, plan->workHeight);
    const int32_t kHi = clamp_index(static_cast<int64_t>(hi) + 3, plan->workHeight);
    const int64_t sLo = static_cast<int64_t>(plan->stepY) * kLo;
    const int64_t sHi = static_cast<int64_t>(plan->stepY) * kHi;
    *a = static_cast<int32_t>(sLo < t0 ? sLo : t0);
    *b = clamp_index(sHi > t1 - 1 ? sHi : t1 - 1, plan->height);
}

void needed(const VRM_band_plan *plan, int32_t y0, int32_t y1, int32_t *first, int32_t *end)
{
    const int32_t t0 = plan->bottomUp ? plan->height - y1 : y0;
    const int32_t t1 = plan->bottomUp ? plan->height - y0 : y1;
    int32_t a, b;
    image_rows(plan, t0, t1, &a, &b);
    *first = plan->bottomUp ? plan->height - 1 - b : a;
    *end = plan->bottomUp ? plan->height - a : b + 1;
}

// ---------------------------------------------------------------------------
// Row kernels.

// Working row of the reduction: the luminance of every step-th pixel,
// limited to 0..255 into base, and its tone-curve values into the image area
// of tone, whose margins repeat the first and last value.
CSC_VECTOR_CLONES
void tone_row(const _bgr *pixels, int32_t width, int32_t step, int32_t columns,
              int32_t *__restrict base, int32_t *__restrict tone)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(pixels);
    int32_t count = (width + step - 1) / step;
    count = count < columns ? count : columns;
    const size_t pitch = static_cast<size_t>(step) * 3;
    uint8_t cb_[kRun], cg_[kRun], cr_[kRun];
    for (int32_t start = 0; start < count; start += static_cast<int32_t>(kRun)) {
        const size_t n = static_cast<size_t>(count - start) < kRun ? static_cast<size_t>(count - start)
                                                                   : kRun;
        const uint8_t *p = bytes + pitch * static_cast<size_t>(start);
        for (size_t i = 0; i < n; ++i) {
            cb_[i] = p[pitch * i];
            cg_[i] = p[pitch * i + 1];
            cr_[i] = p[pitch * i + 2];
        }
        int32_t *__restrict out = base + start;
        for (size_t i = 0; i < n; ++i) {
            float y, cb, cr;
            clib_forward(cb_[i], cg_[i], cr_[i], &y, &cb, &cr);
            int32_t v = static_cast<int32_t>(y);
            v = v < 0 ? 0 : v;
            v = v > 255 ? 255 : v;
            out[i] = v;
        }
    }
    // Columns the reduction leaves unwritten hold 0.
    for (int32_t i = count; i < columns; ++i)
        base[i] = 0;
    for (int32_t i = 0; i < columns; ++i)
        tone[3 + i] = _table[base[i]];
    for (int i = 0; i < 3; ++i) {
        tone[i] = tone[3];
        tone[columns + 3 + i] = tone[columns + 2];
    }
}

// D of one working row from the seven T rows of its window and its M row.
CSC_VECTOR_CLONES
void sharpen_row(const int32_t *const *window, size_t columns, const band_kernels &k,
                 band_rows &r, const int32_t *__restrict base, int32_t *__restrict diff)
{
    const size_t n = columns + 6;
    pair_rows(window, n, r.s1, r.s2, r.s3);
    uint32_t *__restrict c = r.centre;
    for (size_t j = 0; j < n; ++j)
        c[j] = static_cast<uint32_t>(window[3][j]);
    const uint32_t *s1 = r.s1 + 3;
    const uint32_t *s2 = r.s2 + 3;
    const uint32_t *s3 = r.s3 + 3;
    const uint32_t *c3 = c + 3;
    const int32_t *centre = window[3] + 3;
    for (size_t x = 0; x < columns; ++x) {
        const orbits t = orbit_sums(c3, s1, s2, s3, static_cast<ptrdiff_t>(x));
        const int32_t edge = static_cast<int32_t>(folded_sum(t, k.edge));
        const int32_t cls = edge_class(quotient(edge, k.edgeCoef), k.threshold);
        const uint32_t sumHard = folded_sum(t, k.hard);
        const uint32_t sumMedium = folded_sum(t, k.medium);
        const uint32_t hardMask = 0u - static_cast<uint32_t>(cls == 3);
        const int32_t sum = static_cast<int32_t>((sumHard & hardMask) | (sumMedium & ~hardMask));
        const uint32_t v = static_cast<uint32_t>(centre[x]);
        const uint32_t sharp = v + static_cast<uint32_t>(quotient(sum, k.divisor));
        const uint32_t whiteMask = 0u - static_cast<uint32_t>(centre[x] >= 255);
        const uint32_t out = (v & whiteMask) | (sharp & ~whiteMask);
        diff[x] = static_cast<int32_t>(out - static_cast<uint32_t>(base[x]));
    }
}

// The horizontal half of the enlargement of one D row.
CSC_VECTOR_CLONES
void horizontal_row(const VRM_band_plan *plan, const int32_t *__restrict diff,
                    float *__restrict horiz)
{
    const int32_t *colA = plan->colA;
    const int32_t *colB = plan->colB;
    const float *ax = plan->ax;
    const float *bx = plan->bx;
    for (int32_t i = 0; i < plan->inner; ++i)
        horiz[i] = bx[i] * static_cast<float>(diff[colA[i]]) +
                   ax[i] * static_cast<float>(diff[colB[i]]);
}

// F of one image row.
CSC_VECTOR_CLONES
void full_row(const VRM_band_plan *plan, const row_position &p, const int32_t *upperDiff,
              const float *upper, const float *lower, int32_t *__restrict full)
{
    const int32_t w = plan->width;
    const int32_t *colA = plan->colA;
    if (p.iy + 1 >= plan->workHeight) {
        // The last working row: every value is copied.
        for (int32_t i = 0; i < w; ++i)
            full[i] = upperDiff[colA[i]];
        return;
    }
    const float ay = p.ay;
    const float by = p.by;
    for (int32_t i = 0; i < plan->inner; ++i)
        full[i] = static_cast<int32_t>(by * upper[i] + ay * lower[i]);
    for (int32_t i = plan->inner; i < w; ++i)
        full[i] = upperDiff[colA[i]];
}

// The enhanced pixels of one image row: Y + F converted back with the
// pixel's own Cb and Cr.
CSC_VECTOR_CLONES
void enhance_row(const _bgr *in, const int32_t *__restrict full, _bgr *out, size_t count)
{
    const uint8_t *src = reinterpret_cast<const uint8_t *>(in);
    uint8_t *dst = reinterpret_cast<uint8_t *>(out);
    uint8_t ib[kRun], ig[kRun], ir[kRun], ob[kRun], og[kRun], orr[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        const size_t n = count - start < kRun ? count - start : kRun;
        const uint8_t *p = src + start * 3;
        for (size_t i = 0; i < n; ++i) {
            ib[i] = p[3 * i];
            ig[i] = p[3 * i + 1];
            ir[i] = p[3 * i + 2];
        }
        const int32_t *__restrict f = full + start;
        for (size_t i = 0; i < n; ++i) {
            float y, cb, cr;
            clib_forward(ib[i], ig[i], ir[i], &y, &cb, &cr);
            const int32_t yOut = wrap_add(static_cast<int32_t>(y), f[i]);
            int32_t b, g, r;
            // The luminance goes through a float, as in the whole-image pass.
            clib_backward(static_cast<float>(yOut), cb, cr, &b, &g, &r);
            ob[i] = static_cast<uint8_t>(b);
            og[i] = static_cast<uint8_t>(g);
            orr[i] = static_cast<uint8_t>(r);
        }
        uint8_t *q = dst + start * 3;
        for (size_t i = 0; i < n; ++i) {
            q[3 * i] = ob[i];
            q[3 * i + 1] = og[i];
            q[3 * i + 2] = orr[i];
        }
    }
}

// ---------------------------------------------------------------------------
// Bitmap rows.

typedef void (*src_copier)(const uint8_t *, _bgr *, int32_t, const BMIColorsParam *, int32_t);
typedef void (*dst_copier)(uint8_t *, const _bgr *, int32_t, const BMIColorsParam *, int32_t);

// 24-bit rows with compression 0 are _bgr pixels already.
inline bool direct_format(const VRM_band_plan *plan)
{
    return plan->bitCount == 24 && plan->compression != CSC_BI_BGR;
}

src_copier reader(const VRM_band_plan *plan)
{
    if (plan->bitCount == 24)
        return plan->compression == CSC_BI_BGR ? CopySrcBitsCount24_BI_BGR
                                               : CopySrcBitsCount24_BI_RGB;
    return plan->compression == CSC_BI_BITFIELDS ? CopySrcBitsCount32 : CopySrcBitsCount32_BGR888;
}

dst_copier writer(const VRM_band_plan *plan)
{
    if (plan->bitCount == 24)
        return plan->compression == CSC_BI_BGR ? CopyDstBitsCount24_BI_BGR
                                               : CopyDstBitsCount24_BI_RGB;
    return plan->compression == CSC_BI_BITFIELDS ? CopyDstBitsCount32 : CopyDstBitsCount32_RGB888;
}

// One band's view of the input rows.
struct band_input {
    const VRM_band_plan *plan;
    const void *const *rows;
    int32_t first;
    _bgr *convert;   // row buffer for formats that are not _bgr pixels
};

// The pixels of image row t.
const _bgr *pixel_row(const band_input &in, int32_t t)
{
    const uint8_t *row = static_cast<const uint8_t *>(in.rows[memory_row(in.plan, t) - in.first]);
    if (direct_format(in.plan))
        return reinterpret_cast<const _bgr *>(row);
    reader(in.plan)(row, in.convert, in.plan->width, &in.plan->channels, 1);
    return in.convert;
}

// ---------------------------------------------------------------------------
// One band.

class band_pass {
public:
    band_pass(const VRM_band_plan *plan, band_rows &rows, const band_input &input)
        : plan_(plan), r_(rows), in_(input), kernels_(make_kernels())
    {
    }

    void run(int32_t t0, int32_t t1, uint8_t *out, size_t outStride, int32_t y0)
    {
        const dst_copier write = writer(plan_);
        const bool direct = direct_format(plan_);
        for (int32_t t = t0; t < t1; ++t) {
            int32_t lo, hi;
            difference_rows(plan_, t, &lo, &hi);
            const int diffLo = ensure_difference(lo);
            const int diffHi = ensure_difference(hi);
            const int32_t *full = r_.diff[diffLo];
            if (!plan_->sameSize) {
                full_row(plan_, position(plan_, t), r_.diff[diffLo], r_.horiz[diffLo],
                         r_.horiz[diffHi], r_.full);
                full = r_.full;
            }
            const _bgr *pixels = pixel_row(in_, t);
            uint8_t *dst = out + static_cast<size_t>(memory_row(plan_, t) - y0) * outStride;
            if (direct) {
                enhance_row(pixels, full, reinterpret_cast<_bgr *>(dst),
                            static_cast<size_t>(plan_->width));
            } else {
                enhance_row(pixels, full, r_.pixelsOut, static_cast<size_t>(plan_->width));
                write(dst, r_.pixelsOut, plan_->width, &plan_->channels, 1);
            }
        }
    }

private:
    // The ring slot holding T and M of working row k.
    int ensure_tone(int32_t k)
    {
        const int slot = k % kToneRing;
        if (r_.toneKey[slot] == k)
            return slot;
        const _bgr *pixels = pixel_row(in_, static_cast<int32_t>(static_cast<int64_t>(plan_->stepY) * k));
        tone_row(pixels, plan_->width, plan_->stepX, plan_->workWidth, r_.base[slot],
                 r_.tone[slot]);
        r_.toneKey[slot] = k;
        return slot;
    }

    // The ring slot holding D of working row j (and its horizontal values).
    int ensure_difference(int32_t j)
    {
        const int slot = j % kDiffRing;
        if (r_.diffKey[slot] == j)
            return slot;
        const int32_t *window[7];
        int centreSlot = 0;
        for (int d = 0; d < 7; ++d) {
            const int s = ensure_tone(clamp_index(static_cast<int64_t>(j) - 3 + d, plan_->workHeight));
            window[d] = r_.tone[s];
            if (d == 3)
                centreSlot = s;
        }
        sharpen_row(window, static_cast<size_t>(plan_->workWidth), kernels_, r_, r_.base[centreSlot],
                    r_.diff[slot]);
        if (!plan_->sameSize)
            horizontal_row(plan_, r_.diff[slot], r_.horiz[slot]);
        r_.diffKey[slot] = j;
        return slot;
    }

    const VRM_band_plan *plan_;
    band_rows &r_;
    const band_input &in_;
    const band_kernels kernels_;
};

int reserve(VRM_band_scratch *scratch, const VRM_band_plan *plan, scratch_layout *layout)
{
    if (!layout_for(plan, layout))
        return VRM_BAND_NO_MEMORY;
    if (scratch->block && scratch->bytes >= layout->bytes)
        return VRM_BAND_OK;
    void *block = csc_alloc(layout->bytes, 1);
    if (!block)
        return VRM_BAND_NO_MEMORY;
    csc_free(scratch->block);
    scratch->block = block;
    scratch->bytes = layout->bytes;
    return VRM_BAND_OK;
}

bool plan_usable(const VRM_band_plan *plan)
{
    return plan && plan->width >= 0 && plan->height >= 0 &&
           (plan->width == 0 || plan->height == 0 ||
            (plan->colA && plan->colB && plan->ax && plan->bx));
}

}  // namespace

extern "C" {

int VRM_band_plan_init(VRM_band_plan *plan, const tagBITMAPINFO *header)
{
    if (!plan || !header)
        return VRM_BAND_REJECTED;
    memset(plan, 0, sizeof *plan);
    // The same check as the whole-image call, which also needs pixel
    // pointers: the plan reads no pixels.
    const uint8_t present = 0;
    if (input_data_check(header, &present, &present, 1) != 0)
        return VRM_BAND_REJECTED;
    const int64_t width = bitmap_width(header);
    const int64_t height = bitmap_height(header);
    if (width > INT32_MAX || height > INT32_MAX)
        return VRM_BAND_REJECTED;

    const tagBITMAPINFOHEADER &h = header->bmiHeader;
    plan->width = static_cast<int32_t>(width);
    plan->height = static_cast<int32_t>(height);
    plan->bottomUp = h.biHeight > 0 ? 1 : 0;
    plan->bitCount = h.biBitCount;
    plan->compression = h.biCompression;
    if (h.biCompression == CSC_BI_BITFIELDS) {
        bitmap_masks(header, &plan->channels.dwMaskR, &plan->channels.dwMaskG,
                     &plan->channels.dwMaskB);
        if (CalMaskBitShift_1(&plan->channels) != 0)
            return VRM_BAND_REJECTED;
    }
    csc_working_size(plan->width, plan->height, &plan->workWidth, &plan->workHeight);
    const int32_t w = plan->width;
    const int32_t hh = plan->height;
    const int32_t ww = plan->workWidth;
    const int32_t wh = plan->workHeight;
    // The steps and ratios of the reduction and of the enlargement.
    plan->stepX = w != ww ? 2 : 1;
    plan->stepY = hh != wh ? 2 : 1;
    plan->sameSize = w == ww && hh == wh ? 1 : 0;
    if (w == 0 || hh == 0)
        return VRM_BAND_OK;
    plan->rx = static_cast<float>(w) / static_cast<float>(ww);
    plan->ry = static_cast<float>(hh) / static_cast<float>(wh);

    void *block = csc_alloc(static_cast<size_t>(w), 2 * sizeof(int32_t) + 2 * sizeof(float));
    if (!block)
        return VRM_BAND_NO_MEMORY;
    plan->colA = static_cast<int32_t *>(block);
    plan->colB = plan->colA + w;
    plan->ax = reinterpret_cast<float *>(plan->colB + w);
    plan->bx = plan->ax + w;
    plan->inner = w;
    for (int32_t i = 0; i < w; ++i) {
        const float fx = static_cast<float>(i) / plan->rx;
        int32_t ix = static_cast<int32_t>(fx);
        const float a = fx - static_cast<float>(ix);
        ix = ix < ww ? ix : ww - 1;
        if (ix + 1 >= ww && plan->inner == w)
            plan->inner = i;
        plan->colA[i] = ix;
        plan->colB[i] = ix + 1 < ww ? ix + 1 : ix;
        plan->ax[i] = a;
        plan->bx[i] = 1.0f - a;
    }
    // First and last needed rows depend on one end of the band each.
    for (int32_t y = 0; y < hh; ++y) {
        int32_t first, end;
        needed(plan, y, y + 1, &first, &end);
        const int32_t before = y - first;
        const int32_t after = end - (y + 1);
        plan->overlap = before > plan->overlap ? before : plan->overlap;
        plan->overlap = after > plan->overlap ? after : plan->overlap;
    }
    return VRM_BAND_OK;
}

void VRM_band_plan_free(VRM_band_plan *plan)
{
    if (!plan)
        return;
    csc_free(plan->colA);
    plan->colA = nullptr;
    plan->colB = nullptr;
    plan->ax = nullptr;
    plan->bx = nullptr;
}

int VRM_band_rows_needed(const VRM_band_plan *plan, int32_t y0, int32_t y1, int32_t *first,
                         int32_t *end)
{
    if (!plan_usable(plan) || !first || !end || y0 < 0 || y1 < y0 || y1 > plan->height)
        return VRM_BAND_REJECTED;
    if (y0 == y1) {
        *first = *end = y0;
        return VRM_BAND_OK;
    }
    needed(plan, y0, y1, first, end);
    return VRM_BAND_OK;
}

size_t VRM_band_scratch_bytes(const VRM_band_plan *plan)
{
    scratch_layout layout;
    if (!plan_usable(plan) || plan->width == 0 || plan->height == 0 || !layout_for(plan, &layout))
        return 0;
    return layout.bytes;
}

int VRM_band_scratch_reserve(VRM_band_scratch *scratch, const VRM_band_plan *plan)
{
    if (!scratch || !plan_usable(plan))
        return VRM_BAND_REJECTED;
    scratch_layout layout;
    return reserve(scratch, plan, &layout);
}

void VRM_band_scratch_free(VRM_band_scratch *scratch)
{
    if (!scratch)
        return;
    csc_free(scratch->block);
    scratch->block = nullptr;
    scratch->bytes = 0;
}

int VRM_band_proc(const VRM_band_plan *plan, VRM_band_scratch *scratch, int32_t y0, int32_t y1,
                  const void *const *rows, void *out, size_t outStride)
{
    if (!plan_usable(plan) || !scratch || y0 < 0 || y1 < y0 || y1 > plan->height)
        return VRM_BAND_REJECTED;
    if (y0 == y1 || plan->width == 0)
        return VRM_BAND_OK;
    if (!rows || !out)
        return VRM_BAND_REJECTED;
    int32_t first, end;
    needed(plan, y0, y1, &first, &end);
    for (int32_t i = 0; i < end - first; ++i)
        if (!rows[i])
            return VRM_BAND_REJECTED;
    scratch_layout layout;
    const int reserved = reserve(scratch, plan, &layout);
    if (reserved != VRM_BAND_OK)
        return reserved;

    band_rows r;
    carve(plan, layout, scratch->block, &r);
    band_input input = {plan, rows, first, r.pixelsIn};
    band_pass pass(plan, r, input);
    const int32_t t0 = plan->bottomUp ? plan->height - y1 : y0;
    const int32_t t1 = plan->bottomUp ? plan->height - y0 : y1;
    pass.run(t0, t1, static_cast<uint8_t *>(out), outStride, y0);
    return VRM_BAND_OK;
}

}  // extern "C"
