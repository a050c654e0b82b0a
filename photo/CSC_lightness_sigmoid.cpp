// The lightness pass: tone curve and sharpening of the luminance at the
// working size, carried back to full size as a difference.

#include "CSC_lightness_sigmoid.h"

#include <cstring>

#include "CSC_color_lib.h"
#include "CSC_scale.h"
#include "CSC_sharp_main.h"

// Monotone, 0, 128, 129, 254 and 255 fixed; darker below the middle and
// lighter above it.
const int32_t _table[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,
    2,   2,   2,   2,   3,   3,   3,   4,   4,   4,   5,   5,   6,   6,   7,   7,
    8,   8,   9,   9,   10,  10,  11,  11,  12,  13,  13,  14,  15,  15,  16,  17,
    18,  18,  19,  20,  21,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  45,  46,  47,  48,
    50,  51,  52,  53,  55,  56,  57,  59,  60,  61,  63,  64,  66,  67,  69,  70,
    72,  73,  75,  76,  78,  79,  81,  82,  84,  86,  87,  89,  91,  92,  94,  96,
    98,  99,  101, 103, 105, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126,
    128, 129, 131, 133, 135, 137, 139, 141, 143, 145, 146, 148, 150, 151, 153, 155,
    156, 158, 160, 161, 163, 164, 166, 167, 169, 170, 172, 173, 175, 176, 178, 179,
    180, 182, 183, 184, 185, 187, 188, 189, 190, 192, 193, 194, 195, 196, 198, 199,
    200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
    216, 217, 218, 219, 219, 220, 221, 222, 223, 224, 224, 225, 226, 227, 228, 228,
    229, 230, 231, 231, 232, 233, 234, 234, 235, 236, 236, 237, 238, 238, 239, 240,
    240, 241, 241, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 248, 248, 249,
    249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 253, 254, 254, 254, 254, 255,
};

namespace {

// Taking the pointer by reference clears the record's own field, so later code that tests it finds
// null and not a freed block.
template <typename T>
void release(T *&block)
{
    csc_free(block);
    block = nullptr;
}

// Moves the image area of a margin plane to the front of the plane, as a
// plane without margins (row stride width). Each row moves to a lower
// address, so copying rows in order is safe.
void compact_margin_plane(int32_t *plane, int32_t width, int32_t height)
{
    // A margin plane has 3 extra values on each side, hence width + 6 per row, and its image area
    // starts at row 3, column 3.
    const size_t stride = static_cast<size_t>(width) + 6;
    for (int32_t y = 0; y < height; ++y)
        memmove(plane + static_cast<size_t>(y) * width, plane + (static_cast<size_t>(y) + 3) * stride + 3,
                static_cast<size_t>(width) * sizeof(int32_t));
}

// Mode 2: the luminance is sharpened at the working size on margin planes.
int pass_luminance_work(_img_data *img, int32_t select, int32_t sharpen)
{
    // Only the luminance is reduced. Its change is computed at the working size, enlarged and
    // added to the full-size luminance, so fine detail is not lost to the reduction. A failure
    // returns 1 with the buffers still in the record.
    _y_work *work = img->yWork;
    if (!work || !work->marginY || !work->toneY || !work->workDifference ||
        !work->fullDifference || !img->inPixels || !img->outPixels || !img->planeY ||
        !img->planeCb || !img->planeCr || !img->planeYOut)
        return 1;
    const int32_t w = img->width;
    const int32_t h = img->height;
    const int32_t ww = img->workWidth;
    const int32_t wh = img->workHeight;

    RGB_to_YCbCr_proc(img->inPixels, img->planeY, img->planeCb, img->planeCr, w, h);
    scale_int_fix_05(img->planeY, w, h, work->marginY, ww, wh);
    // The reduction writes the image area only, so the margins must be filled before the tone
    // curve, which in this mode covers the whole plane, margins included.
    fill_margin(work->marginY, ww, wh);
    // This also clamps marginY in place, so the difference taken below is measured from values
    // within 0..255.
    lightness_sigmoid_proc(0, work->marginY, work->toneY, ww, wh, 0, 2);
    if (sharpen == 1) {
        // toneY is both source and destination: it goes in as a margin plane and comes back with
        // the sharpened image packed at its front, without margins.
        if (sharpness_proc(select, work->toneY, work->toneY, nullptr, img->sharpInfo, ww, wh, 0,
                           2) != 0)
            return 1;
    }
    // With a non-zero select, sharpness_proc leaves a mode 2 plane untouched, so toneY still has
    // its margins then, just as when sharpening is off. calc_dif_int needs it packed; packing an
    // already sharpened plane would scramble it.
    if (sharpen != 1 || select != 0) {
        // Not sharpened: the tone-mapped values alone make the difference.
        compact_margin_plane(work->toneY, ww, wh);
    }
    // The base is read with margins and the processed plane without. A luminance of 64 that the
    // curve maps to 32 gives -32, and 192 mapped to 216 gives +24.
    calc_dif_int(work->marginY, work->toneY, work->workDifference, ww, wh);
    // Every buffer is released as soon as the pass is done with it, which
    // keeps the peak memory of a page down.
    release(work->marginY);
    release(work->toneY);
    scale_int(work->workDifference, ww, wh, work->fullDifference, w, h);
    release(work->workDifference);
    // The sum is not limited here: a full-size value of 10 under a difference of -32 becomes -22.
    calc_orgsize_int(img->planeY, work->fullDifference, img->planeYOut, w, h);
    release(img->planeY);
    release(work->fullDifference);
    YCbCr_to_RGB_proc(img->outPixels, img->planeYOut, img->planeCb, img->planeCr, w, h);
    release(img->planeYOut);
    release(img->planeCb);
    release(img->planeCr);
    // The four planes of the work record have been released and nulled by this point.
    free_mem_y(img);
    return 0;
}

// Modes 0 and 1: planes without margins, border-replicating filters.
int pass_plain(_img_data *img, int32_t select, int32_t sharpen)
{
    _bgr *in;
    _bgr *out;
    int32_t *planeY;
    int32_t *planeYOut;
    float *planeCb;
    float *planeCr;
    int32_t w;
    int32_t h;
    // Mode 1 runs the same steps on the working-size buffers of rgbWork and leaves its result in
    // procPixels; enlarging it is not done here. Mode 0 works directly on the full-size image.
    if (img->mode == 1) {
        _rgb_work *work = img->rgbWork;
        if (!work)
            return 1;
        in = work->workPixels;
        out = work->procPixels;
        planeY = work->planeY;
        planeYOut = work->planeYOut;
        planeCb = work->planeCb;
        planeCr = work->planeCr;
        w = img->workWidth;
        h = img->workHeight;
    } else {
        in = img->inPixels;
        out = img->outPixels;
        planeY = img->planeY;
        planeYOut = img->planeYOut;
        planeCb = img->planeCb;
        planeCr = img->planeCr;
        w = img->width;
        h = img->height;
    }
    if (!in || !out || !planeY || !planeYOut || !planeCb || !planeCr)
        return 1;

    RGB_to_YCbCr_proc(in, planeY, planeCb, planeCr, w, h);
    // Source and destination are the same plane, so planeY holds tone-mapped values from here on.
    lightness_sigmoid_proc(0, planeY, planeY, w, h, 0, img->mode);
    if (sharpen == 1) {
        // A non-zero select makes this call a plain copy, so planeYOut is filled on this path too.
        if (sharpness_proc(select, planeY, planeYOut, nullptr, img->sharpInfo, w, h, 0,
                           img->mode) != 0)
            return 1;
    } else if (w > 0 && h > 0) {
        memcpy(planeYOut, planeY, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(int32_t));
    }
    YCbCr_to_RGB_proc(out, planeYOut, planeCb, planeCr, w, h);
    // Mode 0 is finished with the record's own planes. In mode 1 the planes used belong to rgbWork
    // and stay allocated.
    if (img->mode == 0) {
        release(img->planeY);
        release(img->planeYOut);
        release(img->planeCb);
        release(img->planeCr);
    }
    return 0;
}

}  // namespace

int fill_margin(int32_t *plane, int32_t workWidth, int32_t workHeight)
{
    if (!plane || workWidth <= 0 || workHeight <= 0)
        return 0;
    const size_t stride = static_cast<size_t>(workWidth) + 6;
    for (int32_t y = 0; y < workHeight; ++y) {
        int32_t *row = plane + (static_cast<size_t>(y) + 3) * stride;
        // For a workWidth of 4 the stride is 10: the image occupies columns 3 to 6, and columns 0
        // to 2 and 7 to 9 receive the border values.
        const int32_t first = row[3];
        const int32_t last = row[workWidth + 2];
        for (int i = 0; i < 3; ++i) {
            row[i] = first;
            row[workWidth + 3 + i] = last;
        }
    }
    // The side margins must be complete before this step: whole rows are copied up and down, and
    // that is what fills the corners.
    const int32_t *top = plane + 3 * stride;
    const int32_t *bottom = plane + (static_cast<size_t>(workHeight) + 2) * stride;
    for (int i = 0; i < 3; ++i) {
        memcpy(plane + static_cast<size_t>(i) * stride, top, stride * sizeof(int32_t));
        memcpy(plane + (static_cast<size_t>(workHeight) + 3 + i) * stride, bottom,
               stride * sizeof(int32_t));
    }
    return 0;
}

int lightness_sigmoid_proc(int32_t, int32_t *src, int32_t *dst, int32_t width, int32_t height,
                           int32_t, int32_t mode)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return 0;
    const size_t count = mode == 2
                             ? (static_cast<size_t>(width) + 6) * (static_cast<size_t>(height) + 6)
                             : static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        int32_t v = src[i];
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
        // The clamped value is stored before the curve value, so when src and dst are the same
        // plane the curve value is the one that remains.
        src[i] = v;
        dst[i] = _table[v];
    }
    return 0;
}

int sharpness_proc(int32_t select, int32_t *src, int32_t *dst, float *, _Sharp_ImageInfo *info,
                   int32_t width, int32_t height, int32_t familySelect, int32_t mode)
{
    if (!src || !dst)
        return 1;
    if (select != 0) {
        if (mode != 2 && width > 0 && height > 0 && src != dst)
            memmove(dst, src, static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(int32_t));
        return 0;
    }
    _Sharp_ImageInfo local = {};
    // Without a caller's record a local one serves for the duration of the call.
    if (!info)
        info = &local;
    info->width = width;
    info->height = height;
    info->source = src;
    if (mode != 2) {
        // Planes without margins: the filter writes the destination itself.
        info->output = dst;
        const int result = Sharp_Main(info, nullptr, familySelect, mode);
        // The record must not keep a pointer to the caller's plane, which it does not own.
        info->output = nullptr;
        return result;
    }
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The filter writes to a separate buffer here, because dst may be the very margin plane it is
    // reading. A buffer already present in the record is used as it is.
    if (!info->output) {
        info->output = static_cast<int32_t *>(csc_alloc(count, sizeof(int32_t)));
        if (!info->output)
            return 1;
    }
    const int result = Sharp_Main(info, nullptr, familySelect, mode);
    // On failure dst keeps its previous contents. The output buffer is freed either way, including
    // one that was in the record beforehand.
    if (result == 0)
        memcpy(dst, info->output, count * sizeof(int32_t));
    csc_free(info->output);
    info->output = nullptr;
    return result;
}

int lightness_sigmoid(_img_data *img, int32_t select, int32_t sharpen)
{
    if (!img)
        return 1;
    // A record still at mode -1 falls to the default and is refused.
    switch (img->mode) {
    case 2:
        return pass_luminance_work(img, select, sharpen);
    case 0:
    case 1:
        return pass_plain(img, select, sharpen);
    default:
        return 1;
    }
}

double set_gamma_Y(int32_t value)
{
    // The line falls as the value rises: it gives 2.0 at 128 and about 1.70 at 192. Values below
    // 128 are held at 2.0, and 255, which would give about 1.20, is raised to 1.4.
    double gamma = 2.604724409448819 - 0.0047244094488188984 * value;
    if (gamma > 2.0)
        gamma = 2.0;
    if (gamma < 1.4)
        gamma = 1.4;
    return gamma;
}
