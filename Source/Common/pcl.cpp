// PCL job header (first cut: unit of measure only; the full header follows).

#include "Common.h"
#include "pcl.h"

int pclMakeHeader(zel_raster *record, page_data *)
{
    if (!record || !record->ppd)
        return 1;
    record->pclUnit = 600;
    return 0;
}

int pclPaperNameToPaperID(char const *) { return 0; }
