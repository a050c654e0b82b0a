// The dither library and the 1-bit rows dithered with its tables.
//
// The dither library is a shared library that the PPD names; it exports five
// tables of six entries each (one table per resolution). For every page one
// entry is chosen by the job's resolution, dither pattern and size; its gamma
// table gets the job's brightness and contrast curves, and its thresholds are
// converted through the result, so that a row is dithered with a plain
// compare of each pixel's darkness.
#pragma once

#include <cstdint>

#include "zel_raster.h"

// Loads the library of record->ditherLibraryPath (a full path, from a file no
// other account can change) and its five tables: 0, or 1 after an error
// message in the record's context. releaseLibraries closes it.
int loadLibraries(zel_raster *record);
void releaseLibraries(zel_raster *record);

// The page's dither tables in the record (gammaTable, ditherMatrix,
// ditherCellSize) for its resolution, pattern, size, brightness and contrast:
// 0, 1 after an error message, or the out-of-memory code.
int InitDitherTable(zel_raster *record, unsigned long unused);

// The curves: 256-entry tables for a value between min and max, the identity
// at center.
void CreateBrightnessGammaFinction(unsigned char *table, short max, short center, short min,
                                   short value);
void CreateContrastGammaFinction(unsigned char *table, short max, short center, short min,
                                 short value);
// table[i] = table[curve[i]].
void AppendGammaFunction(unsigned char *table, unsigned char *curve);
// Each threshold t of the matrix becomes the smallest k with gamma[k] >= t.
void AppendGammaToDitherPattern(unsigned char *matrix, unsigned char *gamma, long size);
void CopyGammaFunction(unsigned char *source, unsigned char *target);

// rowCount rows of the page, from page row firstRow on (source and target
// point at that row), into 1-bit rows; no border.
void PrintCMYK1BitRows(const zel_raster *record, const unsigned char *source,
                       unsigned char *target, uint32_t firstRow, uint32_t rowCount);
