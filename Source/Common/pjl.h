// Job language: the PJL job frame and the PJL device environment with the
// colour-matching parameter download (the parameter files: ccm.h). The MJL
// wrapper around the PJL job is in mjl.h.
#pragma once

#include "zel_raster.h"

class DataSink;

// Each writer appends to the output it is handed; the forms without one
// write to the filter's one output (stdOutput()). They return 1 when an
// input they need is missing (or the paper source is out of range) and 0
// otherwise.
int pjlMakeJobStart(DataSink &out, zel_raster *record);
int pjlMakeEnterLanguagePCL(DataSink &out);
int pjlMakeJobEnd(DataSink &out, zel_raster *record);
int pjlMakeUel(DataSink &out);
int pjlMakeEnvironment(DataSink &out, zel_raster *record, page_data *page);

int pjlMakeJobStart(zel_raster *record);
int pjlMakeEnterLanguagePCL();
int pjlMakeJobEnd(zel_raster *record);
int pjlMakeUel();
int pjlMakeEnvironment(zel_raster *record, page_data *page);
