// TEMPORARY: sink-taking writer overloads until the writers take a DataSink.
#include <cstdio>
#include "Common.h"
#include "WriterShims.h"
#include "pcl.h"
#include "pjl.h"

// There are 720 decipoints to an inch: 5100 pixels at 600 dpi give 6120.
static float decipointsShim(uint32_t pixels, uint32_t dpi)
{
    return static_cast<float>(pixels) * 720.0f / static_cast<float>(dpi);
}
// The overloads down to pclMakePageFooter leave the sink unused and pass on the result of the
// function of the same name without one. The missing sink argument selects that function, so the
// call does not recurse.
int pjlMakeJobStart(DataSink &, zel_raster *r) { return pjlMakeJobStart(r); }
int pjlMakeEnterLanguagePCL(DataSink &) { return pjlMakeEnterLanguagePCL(); }
int pjlMakeJobEnd(DataSink &, zel_raster *r) { return pjlMakeJobEnd(r); }
int pjlMakeUel(DataSink &) { return pjlMakeUel(); }
int pjlMakeEnvironment(DataSink &, zel_raster *r, page_data *p) { return pjlMakeEnvironment(r, p); }
int mjlMakeJobStart(DataSink &, zel_raster *r) { return mjlMakeJobStart(r); }
int mjlMakeJobEnd(DataSink &, zel_raster *r) { return mjlMakeJobEnd(r); }
int pclMakeHeader(DataSink &, zel_raster *r, page_data *p) { return pclMakeHeader(r, p); }
int pclMakePageHeader(DataSink &, zel_raster *r, page_data *p) { return pclMakePageHeader(r, p); }
int pclMakePageFooter(DataSink &, zel_raster *r, page_data *p) { return pclMakePageFooter(r, p); }
int pclMakeRasterGraphicsModeStart(DataSink &out, page_data *, const zel_raster *record, uint32_t bandRows)
{
    out.format("%s", sendsColourRows(record) ? "\x1b/b5M" : "\x1b*b5M");
    out.format("%s%d%s", "\x1b*r", record->outputWidth, "S");
    out.format("%s%u%s", "\x1b*r", bandRows, "T");
    const cups_page_header_t &header = record->page.header;
    out.format("%s%.1f%s", "\x1b*t",
               static_cast<double>(decipointsShim(static_cast<uint32_t>(record->outputWidth), header.HWResolution[0])), "H");
    out.format("%s%.1f%s", "\x1b*t", static_cast<double>(decipointsShim(bandRows, header.HWResolution[1])), "V");
    out.format("%s", "\x1b*r3A");
    return 0;
}
int pclMakeRasterGraphicsModeEnd(DataSink &out, const zel_raster *record)
{
    out.format("%s", "\x1b*rC");
    if (record->extendedPageCommands)
        out.format("%s", "\x1b*l0O\x1b*l204O");
    return 0;
}
