// The filter's front end; main() only calls it.
#pragma once

#include "zel_raster.h"

int ZLRasterToPCLMain(int argc, char *argv[]);

// One raster page of record->raster to PCL on the filter's output, with the
// filter's context. 0: page handled (the job goes on); 1: the job ends.
int sendData(zel_raster *record);

// Releases what option resolution and the pages leave in the record: the
// parsed job options, the Shift-JIS copies and the page's dither tables.
void releaseRecordMemory(zel_raster *record);
