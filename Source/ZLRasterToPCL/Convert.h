// Row conversion, below the page pipeline: the header check that sets the
// page geometry, the conversion of raster rows into the output form
// (colour, grey or, with the dither library, 1-bit rows) and the border.
#pragma once

#include <cstdint>
#include <string>

#include "zel_raster.h"

// Checks the page header in record->page and sets the page geometry; false
// (the reason in *why) when the page cannot be rendered as it claims.
bool setGeometry(zel_raster *record, std::string *why = nullptr);
// rowCount rows of the page from row firstRow on: raster rows at source
// (rasterBytesPerLine apart) into output rows at target (planeBytesPerLine
// apart). Colour rows may be converted in place (source == target). No
// border.
void convertRows(zel_raster *record, const unsigned char *source, unsigned char *target,
                 uint32_t firstRow, uint32_t rowCount);
// The border's clearing for output rows [firstRow, endRow) of the page,
// held at band (row firstRow first), including what later rows clear back
// into them.
void applyBorderRows(const zel_raster *record, unsigned char *band, uint32_t firstRow,
                     uint32_t endRow);
// The same for rows of a given form: bytes per pixel 3 or 1, or 0 for 1-bit rows.
void applyBorderRowsOf(const zel_raster *record, unsigned char *band, uint32_t firstRow,
                       uint32_t endRow, int bytesPerPixel);
// rasterHeight rows of source (3 bytes per pixel) into 1-bit target rows
// (Dither.h), with the border when the PPD asks for it.
void PrintCMYK1Bit(zel_raster *record, const unsigned char *source, unsigned char *target);
