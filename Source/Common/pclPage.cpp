// PCL page and raster commands: page header, raster band start and end,
// page footer.

#include "Common.h"
#include "pcl.h"

// 1/6 inch in PCL units, the vertical cursor position of header and footer.
static int verticalOffset(const zel_raster *record) { return record->pclUnit / 6; }

int pclMakePageHeader(zel_raster *record, page_data *)
{
    char buffer[1024];
    if (record->extendedPageCommands)
        writeToStdOutBin("\x1b(6J\x1b(s0p4099Tm", 15);
    writeToStdOutStr(buffer, sizeof buffer, "%s", "\x1b*p0X");
    writeToStdOutStr(buffer, sizeof buffer, "%s%d%s", "\x1b*p", verticalOffset(record), "Y");
    return 0;
}

// Size on paper in decipoints, computed in single precision.
static float decipoints(uint32_t pixels, uint32_t dpi)
{
    return static_cast<float>(pixels) * 720.0f / static_cast<float>(dpi);
}

int pclMakeRasterGraphicsModeStart(page_data *, zel_raster *record)
{
    char buffer[1024];
    // Method 2 in pixel units for colour rows; 1-bit rows (dither library
    // loaded) and grey rows are compressed in byte units.
    writeToStdOutStr(buffer, sizeof buffer, "%s", sendsColourRows(record) ? "\x1b/b5M" : "\x1b*b5M");
    writeToStdOutStr(buffer, sizeof buffer, "%s%d%s", "\x1b*r", record->outputWidth, "S");
    writeToStdOutStr(buffer, sizeof buffer, "%s%u%s", "\x1b*r", record->bandRows, "T");
    const cups_page_header_t &header = record->page.header;
    writeToStdOutStr(buffer, sizeof buffer, "%s%.1f%s", "\x1b*t",
                     static_cast<double>(decipoints(static_cast<uint32_t>(record->outputWidth),
                                                    header.HWResolution[0])),
                     "H");
    writeToStdOutStr(buffer, sizeof buffer, "%s%.1f%s", "\x1b*t",
                     static_cast<double>(decipoints(record->bandRows, header.HWResolution[1])),
                     "V");
    writeToStdOutStr(buffer, sizeof buffer, "%s", "\x1b*r3A");
    return 0;
}

int pclMakeRasterGraphicsModeEnd(zel_raster *record)
{
    char buffer[1024];
    writeToStdOutStr(buffer, sizeof buffer, "%s", "\x1b*rC");
    if (record->extendedPageCommands)
        writeToStdOutStr(buffer, sizeof buffer, "%s", "\x1b*l0O\x1b*l204O");
    return 0;
}

int pclMakePageFooter(zel_raster *record, page_data *)
{
    char buffer[1024];
    if (record->extendedPageCommands)
        writeToStdOutStr(buffer, sizeof buffer, "%s", "\x1b%0BPM0;PM2\x1b%0A");
    writeToStdOutStr(buffer, sizeof buffer, "%s", "\x1b*p0X");
    writeToStdOutStr(buffer, sizeof buffer, "%s%d%s", "\x1b*p", verticalOffset(record), "Y");
    return 0;
}
