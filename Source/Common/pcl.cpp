// PCL job header: reset, copies, duplex, tray, media, unit and resolution,
// page size, orientation, monochrome mode, raster defaults, colour
// configuration, the grey palette and the presentation mode. Also decides
// the PCL unit that the page commands position with.

#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "Common.h"
#include "pcl.h"

namespace {

void put(DataSink &out, const char *text) { out.format("%s", text); }

// Single bytes (a zero byte is one byte).
void putBytes(DataSink &out, std::initializer_list<unsigned char> bytes)
{
    for (unsigned char b : bytes)
        out.put(b);
}

void putPaperSource(DataSink &out, const zel_raster *r)
{
    const bool envelope = r->paperSize == 77 || r->paperSize == 78 || r->paperSize == 79;
    const char *manual = envelope ? "\x1b&l3H" : "\x1b&l2H";
    switch (r->paperSource) {
    case 0:
        put(out, "\x1b&l7H");
        break;
    case 1:
    case 7:
    case 8:
        put(out, "\x1b&l1H");
        break;
    case 2:
        put(out, "\x1b&l5H");
        break;
    case 3:
        put(out, "\x1b&l6H");
        break;
    case 4:
        put(out, manual);
        break;
    case 5:
        put(out, "\x1b&l20H");
        break;
    case 6:
        put(out, "\x1b&l4H");
        break;
    case 9:
        put(out, r->hasManualFeed && r->manualFeed == 1 ? manual : "\x1b&l4H");
        break;
    case 10:
        put(out, "\x1b&l21H");
        break;
    case 11:
        put(out, "\x1b&l22H");
        break;
    default:
        break;
    }
}

// Media type in the alphanumeric-ID form: the count before "W" is the bytes
// after it, the operation byte "d" and the name.
void putMediaType(DataSink &out, const zel_raster *r)
{
    const char *name = nullptr;
    const int32_t code = r->mediaType;
    switch (code) {
    case 0:
        name = "";
        break;
    case 1:
        name = "Plain";
        break;
    case 2:
        name = "Recycled";
        break;
    case 3:
        name = "Letterhead";
        break;
    case 4:
        name = "Bond";
        break;
    case 5:
        name = "Card Stock";
        break;
    case 6:
        name = "Rough";
        break;
    case 7:
        name = "Transparency";
        break;
    case 8:
    case 15:
    case 16:
        name = "Labels";
        break;
    case 17:
        name = "Glossy";
        break;
    default:
        if (code >= 91 && code <= 99) {
            name = "Plain";
        } else if ((code >= 10 && code <= 14) || (code >= 18 && code <= 32)) {
            if (!r->supportPCLMediaTypeUserType) {
                name = "";
            } else {
                // UserType1..5 are 10..14, UserType6..20 are 18..32.
                int n = code <= 14 ? code - 9 : code - 12;
                std::string userType = "UserType" + std::to_string(n);
                out.format("%s%zu%s%s", "\x1b&n", userType.size() + 1, "Wd", userType.c_str());
                return;
            }
        }
        break;
    }
    if (name)
        out.format("%s%zu%s%s", "\x1b&n", strlen(name) + 1, "Wd", name);
}

// Unit of measure and raster resolution; sets the record's PCL unit.
void putResolution(DataSink &out, zel_raster *r)
{
    r->pclUnit = 600;
    switch (r->resolutionCode) {
    case 0:
    case 1:
    case 8:
    case 10:
    case 13:
    case 14:
        put(out, "\x1b&u600D");
        put(out, "\x1b*t600R");
        break;
    case 7:
        put(out, "\x1b&u600D");
        put(out, "\x1b/t1200R");
        break;
    case 12:
        put(out, "\x1b&u1200D");
        put(out, "\x1b*t1200R");
        r->pclUnit = 1200;
        break;
    default:
        break;
    }
}

void putColourConfiguration(DataSink &out, const zel_raster *r)
{
    switch (r->colorControl) {
    case 0:
    case 1:
        put(out, "\x1b*v6W");
        putBytes(out, {0x02, 0x03, 0x08, 0x08, 0x08, 0x08});
        put(out, "\x1b*o3W");
        putBytes(out, {0x06, 0x04, 0x06});
        break;
    case 2:
        put(out, "\x1b*v6W");
        putBytes(out, {0x00, 0x03, 0x08, 0x08, 0x08, 0x08});
        break;
    case 3:
        put(out, "\x1b*v6W");
        putBytes(out, {0x00, 0x01, 0x08, 0x08, 0x08, 0x08});
        put(out, "\x1b*o3W");
        putBytes(out, {0x06, 0x04, 0x06});
        break;
    default:
        break;
    }
    // Brightness and contrast as their low bytes (two's complement); the
    // Auto mode sends 0 for both.
    unsigned char brightness = 0;
    unsigned char contrast = 0;
    if (r->colorControl == 1 || r->colorControl == 2 || r->colorControl == 3) {
        brightness = static_cast<unsigned char>(r->brightness & 0xFF);
        contrast = static_cast<unsigned char>(r->contrast & 0xFF);
    } else if (r->colorControl != 0) {
        return;
    }
    put(out, "\x1b*o3W");
    putBytes(out, {0x06, 0x00, brightness});
    put(out, "\x1b*o3W");
    putBytes(out, {0x06, 0x01, contrast});
}

// Index i maps to the grey i, i, i; only the first entry is escaped and only
// the last ends in "I".
void putGrayPalette(DataSink &out)
{
    put(out, "\x1b&p0S");
    put(out, "\x1b*v0a0b0c0i");
    for (int i = 1; i <= 254; ++i)
        out.format("*v%da%db%dc%di", i, i, i, i);
    put(out, "*v255a255b255c255I");
}

}  // namespace

int pclMakeHeader(DataSink &out, zel_raster *r, page_data *)
{
    if (!r || !r->ppd)
        return 1;

    put(out, "\x1b" "E");

    // Copies the printer makes; collated copies go through the PJL quantity
    // or the job driver.
    int copies = (r->deviceCopies && !r->collateRequested) ? r->copies : 1;
    put(out, "\x1b&l");
    out.format("%dX", copies);

    if (r->hasDuplex)
        put(out, r->duplexMode == 3 ? "\x1b&l2S" : r->duplexMode == 2 ? "\x1b&l1S" : "\x1b&l0S");

    putPaperSource(out, r);

    if (r->hasLongEdgeFeed && r->paperSource == 9)
        put(out, r->longEdgeFeedActive == 1 ? "\x1b/l2O" : "\x1b/l1O");

    putMediaType(out, r);
    putResolution(out, r);

    // B6HALF goes as the custom size; its dimensions are in the PJL
    // environment.
    int size = r->paperSize == 65520 ? 101 : r->paperSize;
    out.format("%s%d%s", "\x1b&l", size, "A");

    switch (r->paperOrientation) {
    case 4:
        put(out, "\x1b&l3O");
        break;
    case 3:
        put(out, "\x1b&l2O");
        break;
    case 2:
        put(out, "\x1b&l1O");
        break;
    default:
        put(out, "\x1b&l0O");
        break;
    }

    put(out, r->colorControl == 3 ? "\x1b&b1M" : "\x1b&b0M");

    put(out, "\x1b*v1N");
    put(out, "\x1b*v1O");
    put(out, "\x1b*l204O");
    put(out, "\x1b&l0E");

    // Dithered pages are sent as 1-bit rows in the printer's own monochrome
    // form: a colour configuration or a grey palette would describe rows of
    // another form.
    if (r->hasColorControl && !r->ditherLibrary)
        putColourConfiguration(out, r);

    if (r->colorControl == 3 && !r->ditherLibrary)
        putGrayPalette(out);

    put(out, "\x1b*r0F");
    return 0;
}

int pclMakeHeader(zel_raster *record, page_data *page)
{
    return pclMakeHeader(stdOutput(), record, page);
}

int pclPaperNameToPaperID(char const *name)
{
    struct Row {
        const char *name;
        int number;
    };
    static const Row kRows[] = {
        {"Letter", 2},         {"Legal", 3},           {"Legal14", 3},
        {"A4", 26},            {"Executive", 1},       {"Legal13", 9},
        {"Com10", 81},         {"Monarch", 80},        {"C5", 91},
        {"C6", 125},           {"DL", 90},             {"B5", 45},
        {"Postcard", 71},      {"DoublePostcard", 72}, {"Env1", 77},
        {"Env2", 78},          {"Env3", 79},           {"EnvFree", 76},
        {"Com9", 127},         {"A5", 25},             {"A6", 24},
        {"C4", 126},           {"Statement", 139},     {"PRC16K184x260", 89},
        {"PRC16K195x270", 34}, {"PRC16K197x273", 17},  {"A3", 27},
        {"B4", 46},            {"B6", 44},             {"Tabloid", 6},
        {"EnvKaku2", 135},     {"EnvKaku3", 136},      {"ZLEnvYou0", 138},
        {"PRC8K260x368", 35},  {"PRC8K270x390", 33},   {"PRC8K273x394", 19},
        {"EnvChou40", 140},    {"B6HALF", 65520},      {"3x5", 132},
        {"4x6", 74},           {"5x7", 122},           {"8.5_SQ", 142},
        {"Folio", 143},        {"B7", 43},             {"B8", 42},
    };
    if (!name)
        return 0;
    for (const Row &row : kRows)
        if (strcasecmp(row.name, name) == 0)
            return row.number;
    return 0;
}
