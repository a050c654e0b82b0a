// Page description: the PCL job header and the per-page and per-band commands.
#pragma once

#include <cstdint>

#include "zel_raster.h"

class DataSink;

// Each writer appends to the output it is handed; the forms without one
// write to the filter's one output (stdOutput()).

// 1 when the record or its PPD is missing, 0 otherwise. Sets the record's
// PCL unit.
int pclMakeHeader(DataSink &out, zel_raster *record, page_data *page);
int pclMakeHeader(zel_raster *record, page_data *page);
int pclPaperNameToPaperID(char const *name);

int pclMakePageHeader(DataSink &out, zel_raster *record, page_data *page);
// The band's row count is a parameter, so that bands can be written
// concurrently from a read-only record; the form without an output uses the
// record's bandRows.
int pclMakeRasterGraphicsModeStart(DataSink &out, page_data *page, const zel_raster *record,
                                   uint32_t bandRows);
int pclMakeRasterGraphicsModeEnd(DataSink &out, const zel_raster *record);
int pclMakePageFooter(DataSink &out, zel_raster *record, page_data *page);

int pclMakePageHeader(zel_raster *record, page_data *page);
int pclMakeRasterGraphicsModeStart(page_data *page, zel_raster *record);
int pclMakeRasterGraphicsModeEnd(zel_raster *record);
int pclMakePageFooter(zel_raster *record, page_data *page);
