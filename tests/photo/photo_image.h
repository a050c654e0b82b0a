// Photo-like test images and bitmaps for the photo-library tests and the
// benchmark: smooth shading, texture, noise, hard edges and paper white.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "CSC_img_proc.h"

namespace photo_test {

// Top-down B, G, R bytes, width x height pixels, no padding.
inline std::vector<uint8_t> photo_like(int width, int height, uint32_t seed = 1)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
    uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) & 31) - 16;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int fx = width > 1 ? x * 255 / (width - 1) : 0;
            const int fy = height > 1 ? y * 255 / (height - 1) : 0;
            // Sky-blue top, warm bottom, a diagonal ramp and a checker texture.
            int b = 200 - fy / 2 + ((x / 7 + y / 5) % 2) * 12;
            int g = 90 + (fx + fy) / 3;
            int r = 40 + fy * 3 / 4 + (fx * fy) / 512;
            const int n = noise();
            b += n;
            g += n / 2;
            r -= n / 3;
            // A dark block with hard edges, and a patch of paper white.
            if (x > width / 5 && x < width / 3 && y > height / 4 && y < height / 2) {
                b = 20 + n;
                g = 25 + n;
                r = 30 + n;
            }
            if (x > width * 2 / 3 && y > height * 2 / 3 && y < height * 5 / 6) {
                b = g = r = 255;
            }
            uint8_t *p = &px[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
            p[1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
            p[2] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
        }
    }
    return px;
}

inline size_t stride24(int width)
{
    return (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
}

// A header of the given geometry (header size 40, one plane).
inline tagBITMAPINFO header(int width, int height, uint16_t bits = 24,
                            uint32_t compression = CSC_BI_RGB)
{
    tagBITMAPINFO h;
    memset(&h, 0, sizeof h);
    h.bmiHeader.biSize = 40;
    h.bmiHeader.biWidth = width;
    h.bmiHeader.biHeight = height;
    h.bmiHeader.biPlanes = 1;
    h.bmiHeader.biBitCount = bits;
    h.bmiHeader.biCompression = compression;
    return h;
}

// 24-bit rows of top-down pixels; with positive height the rows are stored
// bottom row first. Pad bytes are set to pad.
inline std::vector<uint8_t> rows24(const std::vector<uint8_t> &topDown, int width, int height,
                                   bool bottomUp, uint8_t pad = 0)
{
    const size_t stride = stride24(width);
    std::vector<uint8_t> rows(stride * height, pad);
    for (int y = 0; y < height; ++y) {
        const int memoryRow = bottomUp ? height - 1 - y : y;
        memcpy(&rows[memoryRow * stride], &topDown[static_cast<size_t>(y) * width * 3],
               static_cast<size_t>(width) * 3);
    }
    return rows;
}

// FNV-1a of a byte block.
inline uint64_t fnv1a(const uint8_t *data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace photo_test
