#include "RasterGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <cups/raster.h>

namespace rastergen {

namespace {

struct Rng {
    uint64_t s;
    explicit Rng(uint32_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

void fillRow(const RasterPage &spec, uint32_t y, unsigned char *row, Rng &rng,
             const std::vector<unsigned char> &dupRow)
{
    const uint32_t w = spec.width;
    unsigned char *p = row;
    switch (spec.pattern) {
    case Pattern::White:
        memset(row, 255, w * 3);
        break;
    case Pattern::Frame: {
        memset(row, 255, w * 3);
        PixelBox f = spec.frame;
        if (f.width == 0 || f.height == 0)
            f = {0, 0, w, spec.height};
        if (y < f.top || y >= f.top + f.height)
            break;
        const bool edgeRow = y == f.top || y == f.top + f.height - 1;
        for (uint32_t x = f.left; x < f.left + f.width && x < w; ++x)
            if (edgeRow || x == f.left || x == f.left + f.width - 1)
                memset(row + 3 * x, 0, 3);
        break;
    }
    case Pattern::Black:
    case Pattern::Empty:
        memset(row, 0, w * 3);
        break;
    case Pattern::Random:
        for (uint32_t i = 0; i < w * 3; ++i)
            row[i] = static_cast<unsigned char>(rng.next());
        break;
    case Pattern::Duplicate:
        memcpy(row, dupRow.data(), w * 3);
        break;
    case Pattern::Gradient:
        for (uint32_t x = 0; x < w; ++x) {
            *p++ = static_cast<unsigned char>(x * 255 / (w > 1 ? w - 1 : 1));
            *p++ = static_cast<unsigned char>(y * 255 / (spec.height > 1 ? spec.height - 1 : 1));
            *p++ = static_cast<unsigned char>(255 - x * 255 / (w > 1 ? w - 1 : 1));
        }
        break;
    case Pattern::Bars:
        for (uint32_t x = 0; x < w; ++x) {
            static const unsigned char bars[7][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                                     {0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                                                     {128, 128, 128}};
            const unsigned char *c = bars[(x * 7) / w];
            *p++ = c[0];
            *p++ = c[1];
            *p++ = c[2];
        }
        break;
    case Pattern::Text: {
        // Lines of text: 12 pt lines at the page's resolution, glyph cells of
        // strokes, margins and paragraph gaps left white.
        memset(row, 255, w * 3);
        const uint32_t lineHeight = spec.ydpi / 6 ? spec.ydpi / 6 : 1;
        const uint32_t glyphHeight = lineHeight * 6 / 10;
        const uint32_t margin = spec.xdpi / 2;
        const uint32_t inLine = y % lineHeight;
        const uint32_t line = y / lineHeight;
        if (y < margin || y + margin >= spec.height || inLine >= glyphHeight || line % 9 == 8)
            break;
        const uint32_t cell = spec.xdpi / 12 ? spec.xdpi / 12 : 1;
        // Lines end ragged, never past the right margin.
        const uint32_t shorten = (line * 7919 % 5) * cell * 3;
        const uint32_t lineEnd = w > margin + shorten ? w - margin - shorten : 0;
        for (uint32_t x = margin; x < lineEnd; ++x) {
            uint32_t glyph = (x / cell) * 2654435761u ^ line * 40503u;
            uint32_t gx = x % cell;
            if ((glyph >> 7) % 6 == 0)
                continue;  // a space
            bool stroke = gx < cell / 6 || (inLine < glyphHeight / 8) ||
                          ((glyph >> 3) & 1 && inLine > glyphHeight / 2 - 2 && inLine < glyphHeight / 2 + 2) ||
                          ((glyph >> 4) & 1 && gx > cell * 4 / 6 && gx < cell * 5 / 6);
            if (stroke && gx < cell * 5 / 6)
                memset(row + x * 3, 0, 3);
        }
        break;
    }
    case Pattern::Photo:
        for (uint32_t x = 0; x < w; ++x) {
            double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / spec.height;
            double r = 128 + 100 * std::sin(6.0 * fx + 2.0 * fy);
            double g = 128 + 90 * std::sin(4.0 * fy + 1.0 + 3.0 * fx * fy);
            double b = 128 + 80 * std::cos(5.0 * (fx - fy));
            int n = static_cast<int>(rng.next() % 17) - 8;
            auto clip = [](double v) {
                return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            };
            *p++ = clip(r + n);
            *p++ = clip(g + n);
            *p++ = clip(b + n);
        }
        break;
    }
}

}  // namespace

std::vector<unsigned char> pageBytes(const RasterPage &spec)
{
    const size_t bpl = static_cast<size_t>(spec.width) * 3 + spec.extraBytesPerLine;
    std::vector<unsigned char> bytes(bpl * spec.height, 0);
    Rng rng(spec.seed);
    std::vector<unsigned char> dup(static_cast<size_t>(spec.width) * 3);
    for (auto &c : dup)
        c = static_cast<unsigned char>(rng.next() | 1);
    for (uint32_t y = 0; y < spec.height; ++y)
        fillRow(spec, y, bytes.data() + y * bpl, rng, dup);
    const PixelBox &c = spec.crop;
    if (c.width == 0 || c.height == 0)
        return bytes;
    // The part of the page inside the crop box (cut to the page).
    const uint32_t w = c.left < spec.width ? std::min(c.width, spec.width - c.left) : 0;
    const uint32_t h = c.top < spec.height ? std::min(c.height, spec.height - c.top) : 0;
    const size_t cutBpl = static_cast<size_t>(w) * 3 + spec.extraBytesPerLine;
    std::vector<unsigned char> cut(cutBpl * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        memcpy(cut.data() + y * cutBpl, bytes.data() + (c.top + y) * bpl + c.left * 3,
               static_cast<size_t>(w) * 3);
    return cut;
}

namespace {

// The page as it is written: cut to the crop box when there is one.
RasterPage writtenPage(const RasterPage &spec)
{
    RasterPage page = spec;
    const PixelBox &c = spec.crop;
    if (c.width != 0 && c.height != 0) {
        page.width = c.left < spec.width ? std::min(c.width, spec.width - c.left) : 0;
        page.height = c.top < spec.height ? std::min(c.height, spec.height - c.top) : 0;
    }
    return page;
}

}  // namespace

bool writeRasterFd(int fd, const std::vector<RasterPage> &pages, Format format)
{
    const cups_mode_t mode = format == Format::Pwg          ? CUPS_RASTER_WRITE_PWG
                             : format == Format::Compressed ? CUPS_RASTER_WRITE_COMPRESSED
                                                            : CUPS_RASTER_WRITE;
    cups_raster_t *ras = cupsRasterOpen(fd, mode);
    if (!ras)
        return false;
    bool ok = true;
    for (const RasterPage &full : pages) {
        const RasterPage spec = writtenPage(full);
        cups_page_header2_t h;
        memset(&h, 0, sizeof h);
        h.HWResolution[0] = spec.xdpi;
        h.HWResolution[1] = spec.ydpi;
        h.NumCopies = spec.copies;
        h.cupsWidth = spec.width;
        h.cupsHeight = spec.height;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = spec.bitsPerPixel;
        h.cupsBytesPerLine = spec.width * 3 + spec.extraBytesPerLine;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = format == Format::Pwg ? CUPS_CSPACE_SRGB : CUPS_CSPACE_RGB;
        h.cupsNumColors = 3;
        if (format == Format::Pwg) {
            strncpy(h.MediaClass, "PwgRaster", sizeof h.MediaClass - 1);
            h.cupsInteger[0] = static_cast<unsigned>(pages.size());  // TotalPageCount
        }
        // The sheet: the page before any cut.
        if (full.xdpi && full.ydpi) {
            h.PageSize[0] = static_cast<unsigned>(full.width * 72.0 / full.xdpi + 0.5);
            h.PageSize[1] = static_cast<unsigned>(full.height * 72.0 / full.ydpi + 0.5);
        }
        strncpy(h.cupsPageSizeName, spec.pageSizeName.c_str(), sizeof h.cupsPageSizeName - 1);
        std::vector<unsigned char> bytes = pageBytes(full);
        if (spec.gray) {
            const size_t bpl = h.cupsBytesPerLine;
            if (format == Format::Pwg) {
                h.cupsColorSpace = CUPS_CSPACE_SW;
                h.cupsNumColors = 1;
                h.cupsBitsPerPixel = 8;
                h.cupsBytesPerLine = spec.width;
            }
            std::vector<unsigned char> grey(static_cast<size_t>(h.cupsBytesPerLine) * spec.height);
            for (uint32_t y = 0; y < spec.height; ++y)
                for (uint32_t x = 0; x < spec.width; ++x) {
                    const unsigned char v = bytes[y * bpl + 3 * x];
                    if (format == Format::Pwg)
                        grey[y * spec.width + x] = v;
                    else
                        grey[y * bpl + 3 * x] = grey[y * bpl + 3 * x + 1] = grey[y * bpl + 3 * x + 2] = v;
                }
            bytes.swap(grey);
        }
        if (!cupsRasterWriteHeader2(ras, &h)) {
            ok = false;
            break;
        }
        if (!bytes.empty() &&
            cupsRasterWritePixels(ras, bytes.data(), static_cast<unsigned>(bytes.size())) !=
                bytes.size()) {
            ok = false;
            break;
        }
    }
    cupsRasterClose(ras);
    return ok;
}

bool writeRaster(const std::string &path, const std::vector<RasterPage> &pages, Format format)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeRasterFd(fd, pages, format);
    return close(fd) == 0 && ok;
}

Pattern patternFromName(const std::string &name, bool *ok)
{
    static const struct {
        const char *name;
        Pattern pattern;
    } names[] = {{"white", Pattern::White},       {"black", Pattern::Black},
                 {"random", Pattern::Random},     {"gradient", Pattern::Gradient},
                 {"text", Pattern::Text},         {"photo", Pattern::Photo},
                 {"empty", Pattern::Empty},       {"duplicate", Pattern::Duplicate},
                 {"bars", Pattern::Bars},         {"frame", Pattern::Frame}};
    for (const auto &n : names)
        if (name == n.name) {
            if (ok)
                *ok = true;
            return n.pattern;
        }
    if (ok)
        *ok = false;
    return Pattern::White;
}

}  // namespace rastergen
