// Job inspector: lists the structure of a printer data stream written by
// ZLRasterToPCL and renders its pages as PNG pictures. The program
// zlpcl-inspect is a thin command line over these functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pcldecode.h"

namespace zlinspect {

// ---------------------------------------------------------------------------
// Secrets. The authentication job carries an account and its password, or an
// access ID, in "@PJL ZELACCESSCONTROL ..." lines; a plug-in may write its own
// lines between "@PJL ZELUSERREQUIREMENT ..." and "@PJL ZELMFPJOB ...". Every
// value after "=" in such a line is shown as "****" (inside its quotes when it
// is quoted), whatever its length.

// True for a line that is a credential line by itself.
bool isAccessControlLine(std::string_view line);
// The line with every value after "=" replaced by "****".
std::string maskValues(std::string_view line);
// The PJL lines of a job as they may be shown: credential lines and the lines
// inside an authentication block masked, the others unchanged.
std::vector<std::string> shownPjlLines(const std::vector<std::string> &lines);

// ---------------------------------------------------------------------------
// Listing.

// Writes the job's structure: every universal exit, PJL line and PCL command
// with its offset and value, every raster band with its rows, blocks, bytes
// and method-5 record counts, per-page totals and the job's totals.
// streamBytes is the size of the stream that was parsed.
void listJob(const zlpcl::Job &job, size_t streamBytes, std::ostream &out);

// ---------------------------------------------------------------------------
// Pictures.

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};
using Palette = std::array<Rgb, 256>;

// Index i is the colour i, i, i: the grey palette of the job header, and what
// a page sees before any palette entry was set.
Palette greyPalette();
// The palette in force at the start of every page of the job (one entry per
// page of job.pages): entries "\x1b*v<r>a<g>b<b>c<i>I" set so far, reset to
// greyPalette() by "\x1bE".
std::vector<Palette> pagePalettes(const zlpcl::Job &job);

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

// A decoded page as it prints: colour rows as RGB, grey rows through the
// palette, 1-bit rows as black dots (bit set, most significant bit first) on
// white. False, with *error set, when the page's row form is unknown.
bool renderPage(const zlpcl::Page &page, const Palette &palette, Image *image,
                std::string *error);

// 8-bit RGB PNG files.
bool writePng(const std::string &path, const Image &image, std::string *error);
bool readPng(const std::string &path, Image *image, std::string *error);

// The file of page n (from 1): prefix + "-" + n + ".png".
std::string pagePath(const std::string &prefix, size_t n);

// Renders every page to pagePath(prefix, n); the paths written go to *paths.
// Stops at the first page that cannot be rendered or written.
bool renderJob(const zlpcl::Job &job, const std::string &prefix,
               std::vector<std::string> *paths, std::string *error);

}  // namespace zlinspect
