// Reduction, enlargement and difference planes.

#include "CSC_scale.h"

#include <cstring>

namespace {

// Columns are handled in blocks whose source positions are computed once
// per block, each directly from its column number.
constexpr int32_t kBlock = 512;

inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrap_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Channel conversions of the resize: integer and byte results are truncated
// toward zero.
template <typename Channel>
inline Channel to_channel(float v)
{
    return static_cast<Channel>(static_cast<int32_t>(v));
}

template <>
inline float to_channel<float>(float v)
{
    return v;
}

// Bilinear resize of planes whose elements are Channels values of Channel.
//
// For destination (x, y) with source position (ix + ax, iy + ay) the value is
// (1 - ay) x top + ay x bottom, top and bottom being (1 - ax) x S(ix) + ax x
// S(ix + 1) on source rows iy and iy + 1. Destination rows that share a
// source row share its top and bottom values, so each block of columns keeps
// the horizontal values of the two source rows it last used; the arithmetic
// and its order are the same as for a value computed on its own.
template <typename Channel, int Channels>
void bilinear(const Channel *src, int32_t sw, int32_t sh, Channel *dst, int32_t dw, int32_t dh)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    const size_t sRow = static_cast<size_t>(sw) * Channels;
    const size_t dRow = static_cast<size_t>(dw) * Channels;
    if (sw == dw && sh == dh) {
        memcpy(dst, src, sRow * static_cast<size_t>(sh) * sizeof(Channel));
        return;
    }
    const float rx = static_cast<float>(dw) / static_cast<float>(sw);
    const float ry = static_cast<float>(dh) / static_cast<float>(sh);

    int32_t colA[kBlock];   // channel offset of S(ix)
    int32_t colB[kBlock];   // channel offset of S(ix + 1)
    float ax[kBlock];
    float bx[kBlock];       // 1 - ax
    float upper[kBlock * Channels];   // horizontal values of source row iy
    float lower[kBlock * Channels];   // and of source row iy + 1

    for (int32_t x0 = 0; x0 < dw; x0 += kBlock) {
        const int32_t n = dw - x0 < kBlock ? dw - x0 : kBlock;
        // Columns [0, inner) interpolate; the rest fall on the last source
        // column and copy it.
        int32_t inner = n;
        for (int32_t i = 0; i < n; ++i) {
            const float fx = static_cast<float>(x0 + i) / rx;
            int32_t ix = static_cast<int32_t>(fx);
            const float a = fx - static_cast<float>(ix);
            ix = ix < sw ? ix : sw - 1;
            if (ix + 1 >= sw && inner == n)
                inner = i;
            colA[i] = ix * Channels;
            colB[i] = (ix + 1 < sw ? ix + 1 : ix) * Channels;
            ax[i] = a;
            bx[i] = 1.0f - a;
        }
        auto horizontal = [&](const Channel *row, float *values) {
            for (int32_t i = 0; i < inner; ++i)
                for (int c = 0; c < Channels; ++c)
                    values[i * Channels + c] = bx[i] * static_cast<float>(row[colA[i] + c]) +
                                               ax[i] * static_cast<float>(row[colB[i] + c]);
        };
        int32_t cached = -1;   // source row whose values are in upper
        for (int32_t y = 0; y < dh; ++y) {
            const float fy = static_cast<float>(y) / ry;
            int32_t iy = static_cast<int32_t>(fy);
            const float ay = fy - static_cast<float>(iy);
            const float by = 1.0f - ay;
            iy = iy < sh ? iy : sh - 1;
            const Channel *row0 = src + static_cast<size_t>(iy) * sRow;
            Channel *out = dst + static_cast<size_t>(y) * dRow + static_cast<size_t>(x0) * Channels;
            if (iy + 1 >= sh) {
                // The last source row: every value is copied.
                for (int32_t i = 0; i < n; ++i)
                    for (int c = 0; c < Channels; ++c)
                        out[i * Channels + c] = row0[colA[i] + c];
                continue;
            }
            if (iy != cached) {
                if (iy == cached + 1 && cached >= 0)
                    memcpy(upper, lower, sizeof(float) * static_cast<size_t>(inner) * Channels);
                else
                    horizontal(row0, upper);
                horizontal(row0 + sRow, lower);
                cached = iy;
            }
            const int32_t values = inner * Channels;
            for (int32_t i = 0; i < values; ++i)
                out[i] = to_channel<Channel>(by * upper[i] + ay * lower[i]);
            for (int32_t i = inner; i < n; ++i)
                for (int c = 0; c < Channels; ++c)
                    out[i * Channels + c] = row0[colA[i] + c];
        }
    }
}

}  // namespace

int scale_int(const int32_t *src, int32_t srcWidth, int32_t srcHeight, int32_t *dst,
              int32_t dstWidth, int32_t dstHeight)
{
    bilinear<int32_t, 1>(src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
    return 0;
}

int scale_float(const float *src, int32_t srcWidth, int32_t srcHeight, float *dst,
                int32_t dstWidth, int32_t dstHeight)
{
    bilinear<float, 1>(src, srcWidth, srcHeight, dst, dstWidth, dstHeight);
    return 0;
}

int scale_BGR(const _bgr *src, int32_t srcWidth, int32_t srcHeight, _bgr *dst,
              int32_t dstWidth, int32_t dstHeight)
{
    bilinear<uint8_t, 3>(reinterpret_cast<const uint8_t *>(src), srcWidth, srcHeight,
                         reinterpret_cast<uint8_t *>(dst), dstWidth, dstHeight);
    return 0;
}

int scale_BGR_CHAR(const _bgr_char *src, int32_t srcWidth, int32_t srcHeight, _bgr_char *dst,
                   int32_t dstWidth, int32_t dstHeight)
{
    bilinear<int8_t, 3>(reinterpret_cast<const int8_t *>(src), srcWidth, srcHeight,
                        reinterpret_cast<int8_t *>(dst), dstWidth, dstHeight);
    return 0;
}

int scale_int_fix_05(const int32_t *src, int32_t srcWidth, int32_t srcHeight,
                     int32_t *dstMargin, int32_t dstWidth, int32_t dstHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;
    const int32_t stepX = srcWidth != dstWidth ? 2 : 1;
    const int32_t stepY = srcHeight != dstHeight ? 2 : 1;
    const size_t marginStride = static_cast<size_t>(dstWidth) + 6;
    // Samples stay inside the source.
    const int32_t columns = (srcWidth + stepX - 1) / stepX < dstWidth
                                ? (srcWidth + stepX - 1) / stepX
                                : dstWidth;
    for (int32_t j = 0; j < dstHeight; ++j) {
        const int64_t sy = static_cast<int64_t>(stepY) * j;
        if (sy >= srcHeight)
            break;
        const int32_t *__restrict in = src + static_cast<size_t>(sy) * static_cast<size_t>(srcWidth);
        int32_t *__restrict out = dstMargin + (static_cast<size_t>(j) + 3) * marginStride + 3;
        if (stepX == 1) {
            memcpy(out, in, static_cast<size_t>(columns) * sizeof(int32_t));
        } else {
            for (int32_t i = 0; i < columns; ++i)
                out[i] = in[2 * i];
        }
    }
    return 0;
}

int calc_dif_int(const int32_t *baseMargin, const int32_t *processed, int32_t *difference,
                 int32_t width, int32_t height)
{
    const size_t marginStride = static_cast<size_t>(width) + 6;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t *__restrict base = baseMargin + (static_cast<size_t>(y) + 3) * marginStride + 3;
        const int32_t *__restrict proc = processed + static_cast<size_t>(y) * width;
        int32_t *__restrict dif = difference + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x)
            dif[x] = wrap_sub(proc[x], base[x]);
    }
    return 0;
}

int calc_orgsize_int(const int32_t *base, const int32_t *difference, int32_t *output,
                     int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i)
        output[i] = wrap_add(base[i], difference[i]);
    return 0;
}

int calc_dif_float(const float *base, const float *processed, float *difference, int32_t width,
                   int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i)
        difference[i] = processed[i] - base[i];
    return 0;
}

int calc_orgsize_float(const float *base, const float *difference, float *output, int32_t width,
                       int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i)
        output[i] = base[i] + difference[i];
    return 0;
}

int calc_dif_scale(const _bgr *base, const _bgr *processed, _bgr_char *difference,
                   int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(base);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(processed);
    int8_t *d = reinterpret_cast<int8_t *>(difference);
    for (size_t i = 0; i < count; ++i)
        d[i] = static_cast<int8_t>(static_cast<uint8_t>(p[i] - b[i]));
    return 0;
}

int calc_orgsize_dst(const _bgr *base, const _bgr_char *difference, _bgr *output, int32_t width,
                     int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(base);
    const int8_t *d = reinterpret_cast<const int8_t *>(difference);
    uint8_t *o = reinterpret_cast<uint8_t *>(output);
    for (size_t i = 0; i < count; ++i) {
        int32_t v = b[i] + d[i];
        v = v > 255 ? 255 : v;
        v = v < 0 ? 0 : v;
        o[i] = static_cast<uint8_t>(v);
    }
    return 0;
}
