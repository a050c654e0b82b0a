// The page's rows and geometry, and the filter's page entry point: the
// header check that sets the page geometry, the conversion of raster rows
// into the output form (colour, grey or, with the dither library, 1-bit
// rows), the border, and sendData, which reads one page from the raster
// stream through the page pipeline. Also the job's cancel flag.
#pragma once

#include <string>
#include <csignal>
#include <cstdint>

#include "zel_raster.h"

// Set by SIGTERM (CUPS cancels a job so): the page in progress stops after
// its current band and is closed, and the job ends with its trailers.
extern volatile sig_atomic_t gJobCanceled;
void installCancelHandler();

// One raster page to PCL. 0: page handled (the job goes on); 1: the job ends.
int sendData(zel_raster *record);

// Rows of the page buffer into the output row form (colour, grey or 1-bit),
// with the border when the PPD asks for it.
int PrintCMYK(zel_raster *record, char *source, unsigned char *target);

// Checks the page header in record->page and sets the page geometry; false
// after an "ERROR: " line when the page cannot be rendered as it claims.
bool setGeometry(zel_raster *record, long pageNumber, std::string *why = nullptr);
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
