// PCL page and raster commands: page header, raster band start and end,
// page footer. Each writer appends to the output it is handed; the band
// commands only read the record, so bands may be written concurrently.

#include "Lookups.h"
#include "OutputBuffer.h"
#include "pclPage.h"

// 1/6 inch in PCL units, the vertical cursor position of header and footer.
static int verticalOffset(const zel_raster *record) { return record->pclUnit / 6; }

int pclMakePageHeader(DataSink &out, zel_raster *record, page_data *)
{
    if (record->extendedPageCommands)
        out.write("\x1b(6J\x1b(s0p4099Tm", 15);
    out.format("%s", "\x1b*p0X");
    out.format("%s%d%s", "\x1b*p", verticalOffset(record), "Y");
    return 0;
}

// Size on paper in decipoints, computed in single precision.
static float decipoints(uint32_t pixels, uint32_t dpi)
{
    return static_cast<float>(pixels) * 720.0f / static_cast<float>(dpi);
}

int pclMakeRasterGraphicsModeStart(DataSink &out, page_data *, const zel_raster *record,
                                   uint32_t bandRows)
{
    // Method 2 in pixel units for colour rows; 1-bit rows (dither library
    // loaded) and grey rows are compressed in byte units.
    out.format("%s", sendsColourRows(record) ? "\x1b/b5M" : "\x1b*b5M");
    out.format("%s%d%s", "\x1b*r", record->outputWidth, "S");
    out.format("%s%u%s", "\x1b*r", bandRows, "T");
    const cups_page_header_t &header = record->page.header;
    out.format("%s%.1f%s", "\x1b*t",
               static_cast<double>(decipoints(static_cast<uint32_t>(record->outputWidth),
                                              header.HWResolution[0])),
               "H");
    out.format("%s%.1f%s", "\x1b*t",
               static_cast<double>(decipoints(bandRows, header.HWResolution[1])), "V");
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

int pclMakePageFooter(DataSink &out, zel_raster *record, page_data *)
{
    if (record->extendedPageCommands)
        out.format("%s", "\x1b%0BPM0;PM2\x1b%0A");
    out.format("%s", "\x1b*p0X");
    out.format("%s%d%s", "\x1b*p", verticalOffset(record), "Y");
    return 0;
}

// The filter's entry points: the same writers on the filter's one output.

int pclMakePageHeader(zel_raster *record, page_data *page)
{
    return pclMakePageHeader(stdOutput(), record, page);
}

int pclMakeRasterGraphicsModeStart(page_data *page, zel_raster *record)
{
    return pclMakeRasterGraphicsModeStart(stdOutput(), page, record, record->bandRows);
}

int pclMakeRasterGraphicsModeEnd(zel_raster *record)
{
    return pclMakeRasterGraphicsModeEnd(stdOutput(), record);
}

int pclMakePageFooter(zel_raster *record, page_data *page)
{
    return pclMakePageFooter(stdOutput(), record, page);
}
