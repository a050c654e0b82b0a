// The 1-bit form of the plane separation, dithered with the page's tables.
#pragma once

#include "zel_raster.h"

// rasterHeight rows of source (3 bytes per pixel) into 1-bit target rows,
// with the border when the PPD asks for it.
void PrintCMYK1Bit(zel_raster *record, const unsigned char *source, unsigned char *target);
// rowCount rows of the page, from page row firstRow on (source and target
// point at that row), into 1-bit rows; no border.
void PrintCMYK1BitRows(const zel_raster *record, const unsigned char *source,
                       unsigned char *target, uint32_t firstRow, uint32_t rowCount);
