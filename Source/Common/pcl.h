// Page description: the PCL job header and the per-page and per-band commands.
#pragma once

#include "zel_raster.h"

int pclMakeHeader(zel_raster *record, page_data *page);
int pclPaperNameToPaperID(char const *name);

int pclMakePageHeader(zel_raster *record, page_data *page);
int pclMakeRasterGraphicsModeStart(page_data *page, zel_raster *record);
int pclMakeRasterGraphicsModeEnd(zel_raster *record);
int pclMakePageFooter(zel_raster *record, page_data *page);
