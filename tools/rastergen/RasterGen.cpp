/*
 * Draws test pages in memory as 8-bit RGB rows and writes them to a file or descriptor as a CUPS
 * raster stream. Each page is rendered row by row at its full size, then cut to its crop box,
 * reduced to grey when asked, and written as a header followed by its pixels. The header and the
 * pixel buffer are sized by separate code, so both have to apply the same crop and padding
 * arithmetic. One random generator, seeded per page, serves the whole page, so the same
 * description gives the same bytes as long as rows are drawn from top to bottom.
 */
#include "RasterGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <cups/raster.h>

namespace rastergen {

namespace {

// A 64-bit xorshift generator, kept local so that the pixels depend on the seed alone and not on a
// platform's random functions.
struct Rng {
    uint64_t s;
    // The added 1 gives seed 0 the state 1. A state of zero would stay zero through every shift
    // and xor.
    explicit Rng(uint32_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Returns bits 16 to 47 of the state; the cast drops the higher ones.
        return static_cast<uint32_t>(s >> 16);
    }
};

// A 5 x 7 pixel font: capitals, digits, space and a few signs; each glyph
// is seven rows of five bits, the leftmost pixel the highest bit.
const unsigned char *glyph(char c)
{
    static const struct {
        char c;
        unsigned char rows[7];
    } font[] = {
        {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
        {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
        {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
        {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
        {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
        {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
        {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
        {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
        {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
        {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
        {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
        {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
        {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
        {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
        {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
        {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
        {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
        {'.', {0, 0, 0, 0, 0, 12, 12}},      {',', {0, 0, 0, 0, 12, 4, 8}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {':', {0, 12, 12, 0, 12, 12, 0}},
        {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    // The search is exact, so lower-case letters are not found; the strings drawn here are in
    // capitals for that reason.
    for (const auto &g : font)
        if (g.c == c)
            return g.rows;
    // A character without a glyph is drawn as the last entry, the space, so new glyphs have to be
    // inserted before it.
    return font[sizeof font / sizeof font[0] - 1].rows;
}

// Text on row y: the string's glyphs, each pixel of the font a square of
// `scale` pixels, from (left, top); 6 font pixels a character, 8 a line.
void drawText(unsigned char *row, uint32_t w, uint32_t y, uint32_t left, uint32_t top,
              uint32_t scale, const std::string &text, const unsigned char colour[3])
{
    // The tests run in this order so that y - top cannot wrap below zero and the division never
    // sees a zero scale. Rows above or below the seven font rows draw nothing, so callers can
    // offer each string on every row.
    if (y < top || scale == 0 || (y - top) / scale >= 7)
        return;
    // The font row that y falls in, 0 to 6: with top 100 and scale 4, y 109 gives 9 / 4 = 2.
    const uint32_t fy = (y - top) / scale;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char bits = glyph(text[i])[fy];
        for (uint32_t fx = 0; fx < 5; ++fx) {
            if (!(bits & (16 >> fx)))
                continue;
            // With left 10 and scale 2, column 3 of the second character starts at 10 + (1 * 6 +
            // 3) * 2 = 28 and covers pixels 28 and 29.
            const uint32_t x0 = left + (static_cast<uint32_t>(i) * 6 + fx) * scale;
            // The test against w cuts a glyph at the right edge of the row, which would otherwise
            // be written past its end.
            for (uint32_t x = x0; x < x0 + scale && x < w; ++x)
                memcpy(row + 3 * x, colour, 3);
        }
    }
}

// Pattern::Sample, row y.
void sampleRow(const RasterPage &spec, uint32_t y, unsigned char *row)
{
    const uint32_t w = spec.width, h = spec.height;
    // The row starts white, so each early return below leaves the parts it did not draw as blank
    // paper.
    memset(row, 255, static_cast<size_t>(w) * 3);
    // The imageable area: 12 points (1/6 inch) in from every edge.
    const uint32_t mx = spec.xdpi / 6, my = spec.ydpi / 6;
    // A page too small to hold both margins stays white. Testing this first also keeps the
    // subtractions for the right and bottom edges from wrapping.
    if (w <= 2 * mx || h <= 2 * my || y < my || y >= h - my)
        return;
    const uint32_t right = w - mx, bottom = h - my;
    static const unsigned char black[3] = {0, 0, 0}, grey[3] = {160, 160, 160},
                               blue[3] = {20, 60, 150};
    // A hairline on the imageable area's edge.
    const uint32_t line = std::max<uint32_t>(1, spec.xdpi / 150);
    // At 600 dpi the edge line is 600 / 150 = 4 pixels thick, and below 300 dpi it is 1. Rows of
    // the top and bottom edge are finished here, since no content lies on them.
    if (y < my + line || y >= bottom - line) {
        for (uint32_t x = mx; x < right; ++x)
            memcpy(row + 3 * x, grey, 3);
        return;
    }
    for (uint32_t x = mx; x < mx + line; ++x)
        memcpy(row + 3 * x, grey, 3);
    for (uint32_t x = right - line; x < right; ++x)
        memcpy(row + 3 * x, grey, 3);
    // Inside: half-inch margins to the content.
    const uint32_t left = mx + spec.xdpi / 2, top = my + spec.ydpi / 2;
    const uint32_t contentRight = right - spec.xdpi / 2;
    const uint32_t contentWidth = contentRight > left ? contentRight - left : 0;
    const std::string number = std::to_string(spec.pageNumber);
    // The heading, and the page number large at the right.
    const uint32_t headScale = std::max<uint32_t>(1, spec.ydpi / 25);
    drawText(row, w, y, left, top, headScale, "SAMPLE PAGE", blue);
    const uint32_t numberScale = std::max<uint32_t>(1, spec.ydpi / 8);
    // Each digit counts as a full six-column cell: at 600 dpi the scale is 75, so "12" takes 2 * 6
    // * 75 = 900 pixels. The blank last column leaves the visible digit one font pixel short of
    // the content edge.
    const uint32_t numberWidth = static_cast<uint32_t>(number.size()) * 6 * numberScale;
    if (contentRight > numberWidth)
        drawText(row, w, y, contentRight - numberWidth, top, numberScale, number, black);
    const uint32_t textScale = std::max<uint32_t>(1, spec.ydpi / 100);
    char size[64];
    // The format uses only characters the font has. A page of 5100 by 6600 pixels at 600 dpi gives
    // "8.5 X 11.0 IN, 600 DPI".
    snprintf(size, sizeof size, "%.1f X %.1f IN, %u DPI", static_cast<double>(w) / spec.xdpi,
             static_cast<double>(h) / spec.ydpi, spec.xdpi);
    // Ten heading pixels down clears the seven rows of the heading and leaves a gap of three.
    drawText(row, w, y, left, top + 10 * headScale, textScale,
             "ZLRASTERTOPCL - PAGE " + number + " - " + size, black);
    // A photo-like picture: smooth colour fields, a sun, a horizon; each
    // page's differs.
    const uint32_t photoTop = top + spec.ydpi * 3 / 2;
    const uint32_t photoHeight = spec.ydpi * 3;
    // The picture is three inches high and starts one and a half inches below the top of the
    // content.
    if (y >= photoTop && y < photoTop + photoHeight) {
        const double fy = static_cast<double>(y - photoTop) / photoHeight;
        const double phase = 0.9 * spec.pageNumber;
        for (uint32_t x = left; x < contentRight; ++x) {
            const double fx = static_cast<double>(x - left) / (contentWidth ? contentWidth : 1);
            // The horizon is a fraction of the picture's height, between 0.57 and 0.67 from its
            // top; the page's phase shifts the wave sideways.
            const double horizon = 0.62 + 0.05 * std::sin(7.0 * fx + phase);
            double r, g, b;
            if (fy < horizon) {  // sky, lighter towards the horizon
                r = 90 + 120 * fy;
                g = 140 + 90 * fy;
                b = 230 - 20 * fy;
            } else {  // fields
                r = 60 + 50 * std::sin(9.0 * fx + phase);
                g = 130 + 40 * std::cos(5.0 * fy + fx);
                b = 40;
            }
            // The sun: a disc of 0.35 inch, further right on every page.
            const double sunX = left + contentWidth * (0.15 + 0.1 * (spec.pageNumber % 8));
            const double sunY = photoTop + photoHeight * 0.25;
            // Distances are taken in inches with each axis's own resolution, so the sun stays
            // round when xdpi and ydpi differ. Its horizontal place repeats after eight pages:
            // page 9 has it where page 1 does, a quarter of the way across.
            const double dx = (x - sunX) / spec.xdpi, dy = (y - sunY) / spec.ydpi;
            if (dx * dx + dy * dy < 0.35 * 0.35) {
                r = 255;
                g = 220;
                b = 90;
            }
            // Quantised to steps of 8, as a picture of few colours: it
            // compresses as a printed photo's flat areas do.
            auto clip = [](double v) {
                // The value is limited to 0..255 before the conversion, then its low three bits
                // are cleared: 218 becomes 216, and 255 becomes 248, the brightest value in the
                // picture.
                const int q = static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v) & ~7;
                return static_cast<unsigned char>(q);
            };
            row[3 * x] = clip(r);
            row[3 * x + 1] = clip(g);
            row[3 * x + 2] = clip(b);
        }
        return;
    }
    // A grey ramp of 11 steps, black to white, under the picture.
    const uint32_t rampTop = photoTop + photoHeight + spec.ydpi / 4;
    if (y >= rampTop && y < rampTop + spec.ydpi / 2) {
        for (uint32_t x = left; x < contentRight; ++x) {
            // The 64-bit factor keeps the product from overflowing. With a content width of 1100,
            // x - left from 0 to 99 is step 0 and from 1000 to 1099 is step 10.
            const uint32_t step = static_cast<uint32_t>((x - left) * 11ull / (contentWidth ? contentWidth : 1));
            // Steps 0, 1, 5 and 10 give 0, 25, 127 and 255, so the last step is full white.
            const unsigned char v = static_cast<unsigned char>(std::min<uint32_t>(step, 10) * 255 / 10);
            memset(row + 3 * x, v, 3);
        }
        return;
    }
    // Lines of text below.
    static const char *const kLines[] = {
        "THIS PAGE SHOWS THE PAGE ORDER, TEXT AND PLACEMENT.",
        "THE GREY LINE IS THE EDGE OF THE IMAGEABLE AREA,",
        "12 POINTS IN FROM EVERY EDGE OF THE SHEET.",
        "THE RAMP GOES FROM BLACK TO WHITE IN 11 STEPS.",
    };
    // One inch below the top of the ramp, which is half an inch high, so half an inch stays white
    // between them.
    const uint32_t textTop = rampTop + spec.ydpi;
    // Twelve font pixels a line: seven for the glyph and five of gap, or 72 pixels in all at 600
    // dpi.
    const uint32_t lineHeight = 12 * textScale;
    for (size_t i = 0; i < sizeof kLines / sizeof kLines[0]; ++i)
        drawText(row, w, y, left, textTop + static_cast<uint32_t>(i) * lineHeight, textScale, kLines[i], black);
}

// Writes exactly width * 3 bytes and leaves any padding after them alone. Random and Photo take
// numbers from the shared generator, so their rows depend on the rows drawn before; the other
// patterns depend only on y and the page description.
void fillRow(const RasterPage &spec, uint32_t y, unsigned char *row, Rng &rng,
             const std::vector<unsigned char> &dupRow)
{
    const uint32_t w = spec.width;
    unsigned char *p = row;
    switch (spec.pattern) {
    case Pattern::White:
        memset(row, 255, w * 3);
        break;
    case Pattern::Sample:
        sampleRow(spec, y, row);
        break;
    case Pattern::Frame: {
        memset(row, 255, w * 3);
        PixelBox f = spec.frame;
        // A box without width or height stands for the whole page.
        if (f.width == 0 || f.height == 0)
            f = {0, 0, w, spec.height};
        if (y < f.top || y >= f.top + f.height)
            break;
        const bool edgeRow = y == f.top || y == f.top + f.height - 1;
        // The outline is one pixel thick. A box reaching past the right edge is cut there and so
        // loses its right side.
        for (uint32_t x = f.left; x < f.left + f.width && x < w; ++x)
            if (edgeRow || x == f.left || x == f.left + f.width - 1)
                memset(row + 3 * x, 0, 3);
        break;
    }
    // Both patterns give the same zero bytes here.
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
        // Red rises and blue falls from left to right, green rises from top to bottom. Dividing by
        // the size minus one brings the last column or row to exactly 255, and the fallback to 1
        // avoids dividing by zero on a page one pixel wide or high.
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
            // As x is below w, the index stays within 0 to 6. At width 700, x 99 is still bar 0
            // and x 100 begins bar 1.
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
        // A sixth of an inch, at least 1 because the row number is divided by it. At 600 dpi a
        // line is 100 rows, of which the upper 60 hold glyphs.
        const uint32_t lineHeight = spec.ydpi / 6 ? spec.ydpi / 6 : 1;
        const uint32_t glyphHeight = lineHeight * 6 / 10;
        const uint32_t margin = spec.xdpi / 2;
        const uint32_t inLine = y % lineHeight;
        const uint32_t line = y / lineHeight;
        // Adding the margin to y rather than taking it from the height avoids wrapping on short
        // pages. Every ninth line (8, 17, ...) stays white as a paragraph gap.
        if (y < margin || y + margin >= spec.height || inLine >= glyphHeight || line % 9 == 8)
            break;
        const uint32_t cell = spec.xdpi / 12 ? spec.xdpi / 12 : 1;
        // Lines end ragged, never past the right margin.
        const uint32_t shorten = (line * 7919 % 5) * cell * 3;
        const uint32_t lineEnd = w > margin + shorten ? w - margin - shorten : 0;
        for (uint32_t x = margin; x < lineEnd; ++x) {
            // A hash of the cell column and line number, relying on unsigned wrap-around. It is
            // the same for all pixels of a cell, which keeps strokes connected from row to row
            // without using the generator.
            uint32_t glyph = (x / cell) * 2654435761u ^ line * 40503u;
            uint32_t gx = x % cell;
            if ((glyph >> 7) % 6 == 0)
                continue;  // a space
            // Every glyph has a left stem and a top bar; hash bit 3 adds a middle bar and bit 4 a
            // right stem. In a 50-pixel cell with 60 glyph rows these are columns 0 to 7, rows 0
            // to 6, rows 29 to 31 and columns 34 to 40.
            bool stroke = gx < cell / 6 || (inLine < glyphHeight / 8) ||
                          ((glyph >> 3) & 1 && inLine > glyphHeight / 2 - 2 && inLine < glyphHeight / 2 + 2) ||
                          ((glyph >> 4) & 1 && gx > cell * 4 / 6 && gx < cell * 5 / 6);
            // The last sixth of the cell is kept white, so the bars of neighbouring glyphs do not
            // join.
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
            // Noise from -8 to 8, one draw per pixel and the same for all three channels, so it
            // changes brightness rather than hue and makes neighbouring pixels differ.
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

// Returns the rows packed one after another, each with its padding. The full page is drawn even
// when there is a crop box, so a cropped page is an exact section of the uncropped one.
std::vector<unsigned char> pageBytes(const RasterPage &spec)
{
    const size_t bpl = static_cast<size_t>(spec.width) * 3 + spec.extraBytesPerLine;
    // Zero-filled because the row drawing never touches the padding bytes.
    std::vector<unsigned char> bytes(bpl * spec.height, 0);
    Rng rng(spec.seed);
    std::vector<unsigned char> dup(static_cast<size_t>(spec.width) * 3);
    // Setting the lowest bit keeps every byte of the repeated row non-zero. These draws happen for
    // every pattern, so skipping them would change the pixels of Random and Photo pages with the
    // same seed.
    for (auto &c : dup)
        c = static_cast<unsigned char>(rng.next() | 1);
    for (uint32_t y = 0; y < spec.height; ++y)
        fillRow(spec, y, bytes.data() + y * bpl, rng, dup);
    const PixelBox &c = spec.crop;
    if (c.width == 0 || c.height == 0)
        return bytes;
    // The part of the page inside the crop box (cut to the page).
    const uint32_t w = c.left < spec.width ? std::min(c.width, spec.width - c.left) : 0;
    // A box starting 10 rows before the end of the page and 20 high is cut to 10; one starting
    // beyond the page gives 0, and the result is then empty.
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
    // The same conditions and cuts as in pageBytes; if they differed, the header would announce
    // another size than the buffer has.
    if (c.width != 0 && c.height != 0) {
        page.width = c.left < spec.width ? std::min(c.width, spec.width - c.left) : 0;
        page.height = c.top < spec.height ? std::min(c.height, spec.height - c.top) : 0;
    }
    return page;
}

}  // namespace

// Writes all pages to an open descriptor and stops at the first failure. The descriptor stays open
// and belongs to the caller.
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
        // Fields not set below have to be zero, and the strncpy calls rely on it for their
        // terminating null.
        memset(&h, 0, sizeof h);
        h.HWResolution[0] = spec.xdpi;
        h.HWResolution[1] = spec.ydpi;
        h.NumCopies = spec.copies;
        h.cupsWidth = spec.width;
        h.cupsHeight = spec.height;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = spec.bitsPerPixel;
        // Has to equal the row length pageBytes uses, padding included.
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
            // Page size in points, rounded to the nearest: 4961 pixels at 600 dpi are 595.32
            // points, stored as 595. Without a resolution it stays zero.
            h.PageSize[0] = static_cast<unsigned>(full.width * 72.0 / full.xdpi + 0.5);
            h.PageSize[1] = static_cast<unsigned>(full.height * 72.0 / full.ydpi + 0.5);
        }
        strncpy(h.cupsPageSizeName, spec.pageSizeName.c_str(), sizeof h.cupsPageSizeName - 1);
        // Takes the uncut page, because pageBytes applies the crop box itself; passing the cut
        // description would crop twice.
        std::vector<unsigned char> bytes = pageBytes(full);
        if (spec.gray) {
            // The length of the RGB source rows, saved before the PWG branch replaces the header's
            // value.
            const size_t bpl = h.cupsBytesPerLine;
            // PWG grey becomes one byte per pixel without padding. The other formats stay RGB with
            // three equal channels, so their header and row length do not change.
            if (format == Format::Pwg) {
                h.cupsColorSpace = CUPS_CSPACE_SW;
                h.cupsNumColors = 1;
                h.cupsBitsPerPixel = 8;
                h.cupsBytesPerLine = spec.width;
            }
            std::vector<unsigned char> grey(static_cast<size_t>(h.cupsBytesPerLine) * spec.height);
            for (uint32_t y = 0; y < spec.height; ++y)
                for (uint32_t x = 0; x < spec.width; ++x) {
                    // The red channel alone serves as the grey value; green and blue are not
                    // weighed in.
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
        // An empty buffer is not passed on, and a short count from the library is treated as a
        // failure.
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
    // The close comes first in the condition so that it also runs after a failed write. Its own
    // result counts too, since a write error may be reported only then.
    return close(fd) == 0 && ok;
}

// Names match exactly, in lower case. An unknown name returns White just as "white" does, so only
// *ok tells them apart; ok may be null.
Pattern patternFromName(const std::string &name, bool *ok)
{
    static const struct {
        const char *name;
        Pattern pattern;
    } names[] = {{"white", Pattern::White},       {"black", Pattern::Black},
                 {"random", Pattern::Random},     {"gradient", Pattern::Gradient},
                 {"text", Pattern::Text},         {"photo", Pattern::Photo},
                 {"empty", Pattern::Empty},       {"duplicate", Pattern::Duplicate},
                 {"bars", Pattern::Bars},         {"frame", Pattern::Frame},
                 {"sample", Pattern::Sample}};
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
