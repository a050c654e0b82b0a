// PCL job header: reset, copies, duplex, tray, media, unit and resolution,
// page size, orientation, monochrome mode, raster defaults, colour
// configuration, the grey palette and the presentation mode. Also decides
// the PCL unit that the page commands position with.

#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "OutputBuffer.h"
#include "Tables.h"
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
    const bool envelope = r->paperSize == PaperNumber::EnvChou3 ||
                          r->paperSize == PaperNumber::EnvChou4 ||
                          r->paperSize == PaperNumber::EnvYou4;
    const char *manual = envelope ? "\x1b&l3H" : "\x1b&l2H";
    switch (r->paperSource) {
    case PaperSource::Auto:
        put(out, "\x1b&l7H");
        break;
    case PaperSource::Tray1:
    case PaperSource::PaperFeeder:
    case PaperSource::NormalTray:
        put(out, "\x1b&l1H");
        break;
    case PaperSource::Tray2:
        put(out, "\x1b&l5H");
        break;
    case PaperSource::MPF:
        put(out, "\x1b&l6H");
        break;
    case PaperSource::ManualFeed:
        put(out, manual);
        break;
    case PaperSource::Tray3:
        put(out, "\x1b&l20H");
        break;
    case PaperSource::FrontTray:
        put(out, "\x1b&l4H");
        break;
    case PaperSource::MPT:
        put(out, r->hasManualFeed && r->manualFeed == Boolean::True ? manual : "\x1b&l4H");
        break;
    case PaperSource::Tray4:
        put(out, "\x1b&l21H");
        break;
    case PaperSource::Tray5:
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
    case MediaType::PrinterDefault:
        name = "";
        break;
    case MediaType::Plain:
        name = "Plain";
        break;
    case MediaType::Recycled:
        name = "Recycled";
        break;
    case MediaType::Letterhead:
        name = "Letterhead";
        break;
    case MediaType::Bond:
        name = "Bond";
        break;
    case MediaType::Cardstock:
        name = "Card Stock";
        break;
    case MediaType::Rough:
        name = "Rough";
        break;
    case MediaType::Transparency:
        name = "Transparency";
        break;
    case MediaType::Labels:
    case MediaType::Labels1:
    case MediaType::Labels2:
        name = "Labels";
        break;
    case MediaType::Glossy:
        name = "Glossy";
        break;
    default:
        // The weights print as plain paper.
        if (code >= MediaType::Light && code <= MediaType::UltraHeavy3) {
            name = "Plain";
        } else if ((code >= MediaType::UserType1 && code <= MediaType::UserType5) ||
                   (code >= MediaType::UserType6 && code <= MediaType::UserType20)) {
            if (!r->supportPCLMediaTypeUserType) {
                name = "";
            } else {
                // The user types are numbered on across their two runs of codes.
                int n = code <= MediaType::UserType5 ? code - MediaType::UserType1 + 1
                                                     : code - MediaType::UserType6 + 6;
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
    case PrintQuality::Dpi300x300:
    case PrintQuality::Dpi600x600:
    case PrintQuality::DpiQ600xQ600:
    case PrintQuality::Dpi600x2400:
    case PrintQuality::Dpi600x600Multi:
    case PrintQuality::Dpi400x400:
        put(out, "\x1b&u600D");
        put(out, "\x1b*t600R");
        break;
    case PrintQuality::Dpi600x1200:
        put(out, "\x1b&u600D");
        put(out, "\x1b/t1200R");
        break;
    case PrintQuality::Dpi1200x1200:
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
    case ColorControl::Auto:
    case ColorControl::Office:
        put(out, "\x1b*v6W");
        putBytes(out, {0x02, 0x03, 0x08, 0x08, 0x08, 0x08});
        put(out, "\x1b*o3W");
        putBytes(out, {0x06, 0x04, 0x06});
        break;
    case ColorControl::NoPrCm:
        put(out, "\x1b*v6W");
        putBytes(out, {0x00, 0x03, 0x08, 0x08, 0x08, 0x08});
        break;
    case ColorControl::Gray:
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
    if (r->colorControl == ColorControl::Office || r->colorControl == ColorControl::NoPrCm ||
        r->colorControl == ColorControl::Gray) {
        brightness = static_cast<unsigned char>(r->brightness & 0xFF);
        contrast = static_cast<unsigned char>(r->contrast & 0xFF);
    } else if (r->colorControl != ColorControl::Auto) {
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
        put(out, r->duplexMode == Duplex::Tumble     ? "\x1b&l2S"
                 : r->duplexMode == Duplex::NoTumble ? "\x1b&l1S"
                                                     : "\x1b&l0S");

    putPaperSource(out, r);

    if (r->hasLongEdgeFeed && r->paperSource == PaperSource::MPT)
        put(out, r->longEdgeFeedActive == 1 ? "\x1b/l2O" : "\x1b/l1O");

    putMediaType(out, r);
    putResolution(out, r);

    // B6HALF goes as the custom size; its dimensions are in the PJL
    // environment.
    int size = r->paperSize == PaperNumber::B6Half ? PaperNumber::Custom : r->paperSize;
    out.format("%s%d%s", "\x1b&l", size, "A");

    switch (r->paperOrientation) {
    case PageOrientation::ReverseLandscape:
        put(out, "\x1b&l3O");
        break;
    case PageOrientation::ReversePortrait:
        put(out, "\x1b&l2O");
        break;
    case PageOrientation::Landscape:
        put(out, "\x1b&l1O");
        break;
    default:
        put(out, "\x1b&l0O");
        break;
    }

    put(out, r->colorControl == ColorControl::Gray ? "\x1b&b1M" : "\x1b&b0M");

    put(out, "\x1b*v1N");
    put(out, "\x1b*v1O");
    put(out, "\x1b*l204O");
    put(out, "\x1b&l0E");

    // Dithered pages are sent as 1-bit rows in the printer's own monochrome
    // form: a colour configuration or a grey palette would describe rows of
    // another form.
    if (r->hasColorControl && !r->ditherLibrary)
        putColourConfiguration(out, r);

    if (r->colorControl == ColorControl::Gray && !r->ditherLibrary)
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
    // The names of gPaperNumberTable, some of them in the older spelling
    // (Com10, Monarch, C5, ...), and "Legal14" as another name of Legal.
    using namespace PaperNumber;
    static const Row kRows[] = {
        {"Letter", Letter},
        {"Legal", Legal},
        {"Legal14", Legal},
        {"A4", A4},
        {"Executive", Executive},
        {"Legal13", FanFoldGermanLegal},
        {"Com10", Env10},
        {"Monarch", EnvMonarch},
        {"C5", EnvC5},
        {"C6", EnvC6},
        {"DL", EnvDL},
        {"B5", B5},
        {"Postcard", Postcard},
        {"DoublePostcard", DoublePostcard},
        {"Env1", EnvChou3},
        {"Env2", EnvChou4},
        {"Env3", EnvYou4},
        {"EnvFree", Envelope4Rotated},
        {"Com9", Env9},
        {"A5", A5},
        {"A6", A6},
        {"C4", EnvC4},
        {"Statement", Statement},
        {"PRC16K184x260", PRC16K184x260},
        {"PRC16K195x270", PRC16K195x270},
        {"PRC16K197x273", PRC16K197x273},
        {"A3", A3},
        {"B4", B4},
        {"B6", B6},
        {"Tabloid", Tabloid},
        {"EnvKaku2", EnvKaku2},
        {"EnvKaku3", EnvKaku3},
        {"ZLEnvYou0", ZLEnvYou0},
        {"PRC8K260x368", PRC8K260x368},
        {"PRC8K270x390", PRC8K270x390},
        {"PRC8K273x394", PRC8K273x394},
        {"EnvChou40", EnvChou40},
        {"B6HALF", B6Half},
        {"3x5", Inch3x5},
        {"4x6", Inch4x6},
        {"5x7", Inch5x7},
        {"8.5_SQ", Inch8_5Square},
        {"Folio", Folio},
        {"B7", B7},
        {"B8", B8},
    };
    if (!name)
        return 0;
    for (const Row &row : kRows)
        if (strcasecmp(row.name, name) == 0)
            return row.number;
    return 0;
}
