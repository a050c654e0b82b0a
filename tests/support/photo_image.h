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

// Kinds of page content, each made a row at a time: the value of a pixel
// depends only on its position and the seed.
enum class content { flat, gradient, noise, text, photo };

inline const char *content_name(content c)
{
    switch (c) {
    case content::flat: return "flat";
    case content::gradient: return "gradient";
    case content::noise: return "noise";
    case content::text: return "text";
    case content::photo: return "photo";
    }
    return "?";
}

inline uint32_t mix(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

inline uint8_t byte_of(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Top-down row y of a width x height image: width B, G, R pixels.
inline void content_row(content kind, int width, int height, int y, uint32_t seed, uint8_t *out)
{
    const int fy = height > 1 ? static_cast<int>(static_cast<int64_t>(y) * 255 / (height - 1)) : 0;
    for (int x = 0; x < width; ++x) {
        const int fx = width > 1 ? static_cast<int>(static_cast<int64_t>(x) * 255 / (width - 1)) : 0;
        const uint32_t r = mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed);
        int b = 0, g = 0, red = 0;
        switch (kind) {
        case content::flat:
            // One grey or tint per seed (seed 24: grey 40, 27: grey 250,
            // 25: a warm tint).
            b = 40 + static_cast<int>(seed % 4) * 70;
            g = seed % 3 == 0 ? b : 160;
            red = seed % 5 == 0 ? 255 : b;
            break;
        case content::gradient:
            b = fx;
            g = fy;
            red = (fx + fy) / 2;
            break;
        case content::noise:
            b = static_cast<int>(r & 0xFF);
            g = static_cast<int>((r >> 8) & 0xFF);
            red = static_cast<int>((r >> 16) & 0xFF);
            break;
        case content::text: {
            // Lines of glyphs of 5 x 7 cells on paper white; every third
            // line in colour.
            b = g = red = 255;
            const int line = y / 40, inLine = y % 40;
            if (inLine >= 6 && inLine < 34) {
                const int cellY = (inLine - 6) / 4;
                const int glyph = x / 24, inGlyph = x % 24;
                if (inGlyph < 20) {
                    const uint32_t bits = mix(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), seed);
                    if ((bits >> ((cellY * 5 + inGlyph / 4) % 32)) & 1) {
                        b = g = red = 0;
                        if (line % 3 == 2) {
                            b = 200;
                            red = 30;
                        }
                    }
                }
            }
            break;
        }
        case content::photo: {
            // Sky-blue top, warm bottom, a diagonal ramp and a checker
            // texture; a dark block with hard edges and a patch of white.
            const int n = static_cast<int>((r >> 24) & 31) - 16;
            b = 200 - fy / 2 + ((x / 7 + y / 5) % 2) * 12 + n;
            g = 90 + (fx + fy) / 3 + n / 2;
            red = 40 + fy * 3 / 4 + (fx * fy) / 512 - n / 3;
            if (x > width / 5 && x < width / 3 && y > height / 4 && y < height / 2) {
                b = 20 + n;
                g = 25 + n;
                red = 30 + n;
            }
            if (x > width * 2 / 3 && y > height * 2 / 3 && y < height * 5 / 6)
                b = g = red = 255;
            break;
        }
        }
        out[3 * x] = byte_of(b);
        out[3 * x + 1] = byte_of(g);
        out[3 * x + 2] = byte_of(red);
    }
}

// A whole top-down image of the given content.
inline std::vector<uint8_t> content_image(content kind, int width, int height, uint32_t seed)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        content_row(kind, width, height, y, seed, &px[static_cast<size_t>(y) * width * 3]);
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
        memcpy(&rows[static_cast<size_t>(memoryRow) * stride], &topDown[static_cast<size_t>(y) * width * 3],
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
