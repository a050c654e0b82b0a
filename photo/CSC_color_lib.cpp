// Luminance and chrominance conversion of pixels and planes.

#include "CSC_color_lib.h"

#include <cstddef>

namespace {

// Pixels are converted in short runs: the bytes are spread into separate
// channel arrays first, so that the arithmetic runs over plain arrays.
constexpr size_t kRun = 256;

}  // namespace

// Keeps the fraction of the luminance, unlike RGB_to_YCbCr_proc, which truncates it to an integer.
int Clib_bgr_to_ybr(const float *bgr, float *ybr)
{
    clib_forward(bgr[0], bgr[1], bgr[2], &ybr[0], &ybr[1], &ybr[2]);
    return 0;
}

// The results are whole numbers stored as floats, since clib_backward rounds and limits them
// before they are converted.
int Clib_ybr_to_bgr(const float *ybr, float *bgr)
{
    int32_t b, g, r;
    clib_backward(ybr[0], ybr[1], ybr[2], &b, &g, &r);
    bgr[0] = static_cast<float>(b);
    bgr[1] = static_cast<float>(g);
    bgr[2] = static_cast<float>(r);
    return 0;
}

// The square root is left out, so limits must be squared too: a chroma limit of 20 is compared as
// 400.
float Clib_calc_chroma2(float cb, float cr)
{
    return cb * cb + cr * cr;
}

// Treats the image as one sequence of width x height pixels, so a run may cross the end of a row.
// This needs pixels and planes packed without row padding.
CSC_VECTOR_CLONES
int RGB_to_YCbCr_proc(const _bgr *pixels, int32_t *planeY, float *planeCb, float *planeCr,
                      int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(pixels);
    uint8_t cb_[kRun], cg_[kRun], cr_[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        // The last run takes what is left: 600 pixels are converted as 256, 256 and 88.
        const size_t n = count - start < kRun ? count - start : kRun;
        const uint8_t *p = bytes + start * 3;
        for (size_t i = 0; i < n; ++i) {
            cb_[i] = p[3 * i];
            cg_[i] = p[3 * i + 1];
            cr_[i] = p[3 * i + 2];
        }
        // __restrict promises the compiler that the three planes do not overlap, so callers must
        // pass separate buffers.
        int32_t *__restrict yOut = planeY + start;
        float *__restrict cbOut = planeCb + start;
        float *__restrict crOut = planeCr + start;
        for (size_t i = 0; i < n; ++i) {
            float y, cb, cr;
            clib_forward(cb_[i], cg_[i], cr_[i], &y, &cb, &cr);
            // y has already been rounded to a float. The weights add up to 1, so for white that
            // rounding restores 255 if the double sum falls a hair short, and the truncation keeps
            // it. Pure red gives 76.2195 and is stored as 76.
            yOut[i] = static_cast<int32_t>(y);
            cbOut[i] = cb;
            crOut[i] = cr;
        }
    }
    return 0;
}

// Luminance outside 0..255 is allowed in planeY, since the limiting happens per channel after the
// conversion. The planes need the same packed layout as in RGB_to_YCbCr_proc.
CSC_VECTOR_CLONES
int YCbCr_to_RGB_proc(_bgr *pixels, const int32_t *planeY, const float *planeCb,
                      const float *planeCr, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(pixels);
    uint8_t ob[kRun], og[kRun], orr[kRun];
    for (size_t start = 0; start < count; start += kRun) {
        const size_t n = count - start < kRun ? count - start : kRun;
        const int32_t *__restrict yIn = planeY + start;
        const float *__restrict cbIn = planeCb + start;
        const float *__restrict crIn = planeCr + start;
        for (size_t i = 0; i < n; ++i) {
            int32_t b, g, r;
            // The luminance goes through a float, as in Clib_ybr_to_bgr.
            clib_backward(static_cast<float>(yIn[i]), cbIn[i], crIn[i], &b, &g, &r);
            // The narrowing loses nothing, because clib_backward has limited the channels to
            // 0..255.
            ob[i] = static_cast<uint8_t>(b);
            og[i] = static_cast<uint8_t>(g);
            orr[i] = static_cast<uint8_t>(r);
        }
        uint8_t *p = bytes + start * 3;
        for (size_t i = 0; i < n; ++i) {
            p[3 * i] = ob[i];
            p[3 * i + 1] = og[i];
            p[3 * i + 2] = orr[i];
        }
    }
    return 0;
}
