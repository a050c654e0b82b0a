// TEMPORARY: sink-taking writer overloads until the writers take a DataSink.
#pragma once
#include "Output.h"
#include "zel_raster.h"
// In all but the two raster graphics mode functions, out only selects the overload: the work and
// the result are those of the function without a sink.
int pjlMakeJobStart(DataSink &out, zel_raster *record);
int pjlMakeEnterLanguagePCL(DataSink &out);
int pjlMakeJobEnd(DataSink &out, zel_raster *record);
int pjlMakeUel(DataSink &out);
int pjlMakeEnvironment(DataSink &out, zel_raster *record, page_data *page);
int mjlMakeJobStart(DataSink &out, zel_raster *record);
int mjlMakeJobEnd(DataSink &out, zel_raster *record);
int pclMakeHeader(DataSink &out, zel_raster *record, page_data *page);
int pclMakePageHeader(DataSink &out, zel_raster *record, page_data *page);
// Writes to out itself and returns 0. bandRows is this band's height, so a shorter last band needs
// its own value.
int pclMakeRasterGraphicsModeStart(DataSink &out, page_data *page, const zel_raster *record, uint32_t bandRows);
int pclMakeRasterGraphicsModeEnd(DataSink &out, const zel_raster *record);
int pclMakePageFooter(DataSink &out, zel_raster *record, page_data *page);
