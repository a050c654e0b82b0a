// The PCL job header: reset, copies, duplex, tray, media, unit and
// resolution, page size, orientation, colour configuration and the grey
// palette. The per-page and per-band commands are in pclPage.h.
#pragma once

#include "zel_raster.h"

class DataSink;

// Appends the job header to out (the form without an output writes to the
// filter's one output, stdOutput()). 1 when the record or its PPD is
// missing, 0 otherwise. Sets the record's PCL unit, which the page commands
// position with.
int pclMakeHeader(DataSink &out, zel_raster *record, page_data *page);
int pclMakeHeader(zel_raster *record, page_data *page);

// The PCL paper-size number of a paper name (any case), or 0. The names are
// those of the paper tables, some in an older spelling; nothing in the
// filter calls it.
int pclPaperNameToPaperID(char const *name);
