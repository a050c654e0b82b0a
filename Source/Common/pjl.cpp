// PJL job frame and device environment (first cut: the seam only).

#include "Common.h"
#include "pjl.h"

int pjlMakeJobStart(zel_raster *record) { return (!record || !record->ppd) ? 1 : 0; }

int pjlMakeEnterLanguagePCL()
{
    char buffer[1024];
    writeToStdOutStr(buffer, sizeof buffer, "%s", "@PJL ENTER LANGUAGE=PCL\n");
    return 0;
}

int pjlMakeJobEnd(zel_raster *record)
{
    if (!record)
        return 1;
    record->deviceCopyCount = record->deviceCopyCount ? record->deviceCopyCount : 1;
    return 0;
}

int pjlMakeUel() { return 0; }

int pjlMakeEnvironment(zel_raster *record, page_data *page)
{
    if (!record || !page || record->paperSource > 11)
        return 1;
    record->deviceCopyCount = 1;
    return 0;
}
