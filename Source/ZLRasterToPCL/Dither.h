// The 1-bit form of the plane separation, dithered with the page's tables.
#pragma once

#include "zel_raster.h"

// rasterHeight rows of source (3 bytes per pixel) into 1-bit target rows.
void PrintCMYK1Bit(zel_raster *record, const unsigned char *source, unsigned char *target);
