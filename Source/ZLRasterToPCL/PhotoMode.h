// The photo bridge: a page buffer through the photo enhancement (photo/) as
// a 24-bit bitmap and back in place; and the 1-bit to 2-bit row expansion.
// The page pipeline enhances band by band through the photo library's band
// interface instead (CSC_band.h).
#pragma once

#include "zel_raster.h"

// Photo enhancement of each page buffer in place; false gives the page up.
bool PhotoMode(zel_raster *record);

// Repeats every bit of count source bytes twice (1-bit rows to 2-bit rows).
void Expand1BitImage(unsigned char *source, unsigned char *target, long count);
