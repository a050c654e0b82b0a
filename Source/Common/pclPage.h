// The PCL page and raster commands: page header, raster band start and end,
// page footer.
#pragma once

#include <cstdint>

#include "zel_raster.h"

class DataSink;

// Each writer appends to the output it is handed; the forms without one
// write to the filter's one output (stdOutput()). The band commands only
// read the record and take the band's row count as a parameter, so that
// bands can be written concurrently; the form without an output uses the
// record's bandRows.
int pclMakePageHeader(DataSink &out, zel_raster *record, page_data *page);
int pclMakeRasterGraphicsModeStart(DataSink &out, page_data *page, const zel_raster *record,
                                   uint32_t bandRows);
int pclMakeRasterGraphicsModeEnd(DataSink &out, const zel_raster *record);
int pclMakePageFooter(DataSink &out, zel_raster *record, page_data *page);

int pclMakePageHeader(zel_raster *record, page_data *page);
int pclMakeRasterGraphicsModeStart(page_data *page, zel_raster *record);
int pclMakeRasterGraphicsModeEnd(zel_raster *record);
int pclMakePageFooter(zel_raster *record, page_data *page);
