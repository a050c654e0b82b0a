// zlrastergen: writes CUPS raster test pages.
//
//   zlrastergen [--width N] [--height N] [--dpi N | --xdpi N --ydpi N]
//               [--pattern white|black|random|gradient|text|photo|empty|duplicate|bars|frame|sample]
//               [--pages N] [--copies N] [--seed N] [--uncompressed]
//               [--letter] [--page-size NAME] [--pwg] [--gray]
//               [--frame L,T,W,H] [--crop L,T,W,H] OUTPUT
//
// --pattern frame with --frame L,T,W,H draws a one-pixel black frame on that
// rectangle (pixels from the top left corner) of a white page, the page's
// edge without --frame. --crop L,T,W,H writes only that part of the page
// (made at its full size first), as CUPS gives a filter the imageable area
// of the sheet; the header's PageSize stays the sheet's.
// --pattern sample makes pages a user recognises (heading, page number,
// picture, grey ramp, text inside the imageable area): the sample job's.
// --letter makes US Letter pages (8.5 x 11 inches) at the chosen resolution.
// --gray makes grey pages (PWG raster: sGray; CUPS raster: equal RGB bytes).
// --pwg writes PWG raster (sRGB); with --letter the page size name is
// na_letter_8.5x11in. OUTPUT "-" writes to standard output.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "RasterGen.h"

int main(int argc, char *argv[])
{
    rastergen::RasterPage spec;
    unsigned pages = 1;
    bool letter = false;
    rastergen::Format format = rastergen::Format::Compressed;
    const char *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "zlrastergen: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--width") spec.width = static_cast<uint32_t>(atol(value()));
        else if (a == "--height") spec.height = static_cast<uint32_t>(atol(value()));
        else if (a == "--dpi") spec.xdpi = spec.ydpi = static_cast<uint32_t>(atol(value()));
        else if (a == "--xdpi") spec.xdpi = static_cast<uint32_t>(atol(value()));
        else if (a == "--ydpi") spec.ydpi = static_cast<uint32_t>(atol(value()));
        else if (a == "--pages") pages = static_cast<unsigned>(atol(value()));
        else if (a == "--copies") spec.copies = static_cast<uint32_t>(atol(value()));
        else if (a == "--seed") spec.seed = static_cast<uint32_t>(atol(value()));
        else if (a == "--page-size") spec.pageSizeName = value();
        else if (a == "--uncompressed") format = rastergen::Format::Uncompressed;
        else if (a == "--pwg") format = rastergen::Format::Pwg;
        else if (a == "--gray") spec.gray = true;
        else if (a == "--letter") letter = true;
        else if (a == "--frame" || a == "--crop") {
            const char *text = value();
            rastergen::PixelBox box;
            char extra = 0;
            if (sscanf(text, "%u,%u,%u,%u%c", &box.left, &box.top, &box.width, &box.height,
                       &extra) != 4 || box.width == 0 || box.height == 0) {
                fprintf(stderr, "zlrastergen: %s needs LEFT,TOP,WIDTH,HEIGHT, not %s\n",
                        a.c_str(), text);
                return 2;
            }
            (a == "--frame" ? spec.frame : spec.crop) = box;
        }
        else if (a == "--pattern") {
            bool ok = false;
            spec.pattern = rastergen::patternFromName(value(), &ok);
            if (!ok) {
                fprintf(stderr, "zlrastergen: unknown pattern %s\n", argv[i]);
                return 2;
            }
        } else if (a[0] == '-' && a != "-") {
            fprintf(stderr, "zlrastergen: unknown option %s\n", a.c_str());
            return 2;
        } else output = argv[i];
    }
    if (!output) {
        fprintf(stderr, "usage: zlrastergen [options] OUTPUT\n");
        return 2;
    }
    if (letter) {
        spec.width = spec.xdpi * 17 / 2;
        spec.height = spec.ydpi * 11;
        if (spec.pageSizeName.empty())
            spec.pageSizeName = format == rastergen::Format::Pwg ? "na_letter_8.5x11in" : "Letter";
    }
    std::vector<rastergen::RasterPage> list;
    for (unsigned p = 0; p < pages; ++p) {
        list.push_back(spec);
        list.back().seed = spec.seed + p;
        list.back().pageNumber = p + 1;
    }
    bool ok = strcmp(output, "-") == 0 ? rastergen::writeRasterFd(STDOUT_FILENO, list, format)
                                       : rastergen::writeRaster(output, list, format);
    if (!ok) {
        fprintf(stderr, "zlrastergen: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
