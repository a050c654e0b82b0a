// Writes real CUPS raster streams with libcups's writer: test pages of many
// kinds for the tests, the benchmarks and the sample job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rastergen {

enum class Pattern {
    White,     // every pixel 255
    Black,     // every pixel 0
    Random,    // seeded random bytes
    Gradient,  // horizontal ramps per channel
    Text,      // black glyph-like strokes on white, with blank lines
    Photo,     // smooth colour fields with noise
    Empty,     // all-zero rows
    Duplicate, // one random row repeated
    Bars,      // colour bars: red, green, blue, cyan, magenta, yellow, grey
    Frame,     // white, with a one-pixel black frame on RasterPage::frame
    Sample,    // a page a user recognises: inside the imageable area (12 points
               // in from every edge, as the sample PPD gives it) a heading,
               // the page number large, a photo-like picture, a grey ramp
               // and lines of text; each page's picture differs
};

// A rectangle of a page, in pixels from its top left corner.
struct PixelBox {
    uint32_t left = 0, top = 0, width = 0, height = 0;
};

// One page to write: its size, resolution and header values, and what its
// pixels show.
struct RasterPage {
    uint32_t width = 200;        // pixels
    uint32_t height = 100;       // rows
    uint32_t xdpi = 600;
    uint32_t ydpi = 600;
    uint32_t copies = 1;         // NumCopies of the header
    uint32_t extraBytesPerLine = 0;  // padding after width x 3 bytes
    uint32_t bitsPerPixel = 24;  // what the header claims
    Pattern pattern = Pattern::Gradient;
    uint32_t seed = 1;
    uint32_t pageNumber = 1;     // Pattern::Sample: the number it shows
    std::string pageSizeName;    // cupsPageSizeName, empty for none
    // Grey pages: every pixel the pattern's red value; PWG raster writes it
    // as one sGray byte, the CUPS raster as three equal RGB bytes.
    bool gray = false;
    // Pattern::Frame: the rectangle whose edge pixels are black; empty for
    // the page's edge.
    PixelBox frame;
    // When not empty: only this part of the page is written (the page is
    // made at its full size, then cut), as CUPS gives a filter the
    // imageable area of a sheet.
    PixelBox crop;
};

enum class Format {
    Compressed,    // "RaS2"
    Uncompressed,  // "RaS3"
    Pwg,           // PWG raster ("RaS2" with the PWG header): sRGB, the page size
                   // name a PWG media name (cupsPageSizeName)
};

// Pixel rows of a page (bytesPerLine x height), exactly as written.
std::vector<unsigned char> pageBytes(const RasterPage &spec);

// Writes the pages to path; false on failure.
bool writeRaster(const std::string &path, const std::vector<RasterPage> &pages,
                 Format format = Format::Compressed);
// Same, to an open descriptor.
bool writeRasterFd(int fd, const std::vector<RasterPage> &pages, Format format = Format::Compressed);

Pattern patternFromName(const std::string &name, bool *ok);

}  // namespace rastergen
