// The filter's job driver; main() only calls it.
#pragma once

#include "zel_raster.h"

int ZLRasterToPCLMain(int argc, char *argv[]);

// Releases what option resolution and the pages leave in the record: the
// parsed job options, the Shift-JIS copies and the page's dither tables.
void releaseRecordMemory(zel_raster *record);
