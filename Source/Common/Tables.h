// Keyword tables: the names of PPD choices and attribute values, each with
// the code that option resolution stores in the job record. Every table is
// a constant array of {name, code} rows that ends in a row with a null name
// and code 0; names are matched exactly, case included (lookupKeyword in
// Lookups.h).
//
// Beside each table stand the names of its codes. The rows are written with
// these names, and the code compares record fields with them, never with the
// bare numbers. Codes without a row (a custom page size, an unknown paper)
// are named here too.
#pragma once

#include <cstdint>

struct keyword_table {
    const char *name;
    int32_t code;
};

// Yes/no options: "True" and "On" are True, "False" and "Off" False.
namespace Boolean {
enum : int32_t { False = 0, True = 1, PrinterDefault = 2 };
}
extern const keyword_table gBooleanTable[];

// Paper name to the PCL paper-size number that the job header sends. The
// keywords are the names, except "3x5", "4x6", "5x7", "8.5_SQ" (InchWxH,
// Inch8_5Square) and "B6HALF". Custom has no row: a custom page size gets it.
// B6Half is no PCL size: the PJL environment announces that paper by its
// dimensions and the job header sends it as a custom size.
namespace PaperNumber {
enum : int32_t {
    Executive = 1, Letter = 2, Legal = 3, Tabloid = 6, FanFoldGermanLegal = 9,
    PRC16K197x273 = 17, PRC8K273x394 = 19, A6 = 24, A5 = 25, A4 = 26, A3 = 27,
    PRC8K270x390 = 33, PRC16K195x270 = 34, PRC8K260x368 = 35,
    B8 = 42, B7 = 43, B6 = 44, B5 = 45, B4 = 46,
    Postcard = 71, DoublePostcard = 72, Inch4x6 = 74, Envelope4Rotated = 76,
    EnvChou3 = 77, EnvChou4 = 78, EnvYou4 = 79, EnvMonarch = 80, Env10 = 81,
    PRC16K184x260 = 89, EnvDL = 90, EnvC5 = 91, Custom = 101, Inch5x7 = 122,
    EnvC6 = 125, EnvC4 = 126, Env9 = 127, ZLLegal = 131, Inch3x5 = 132,
    EnvKaku2 = 135, EnvKaku3 = 136, ZLEnvYou0 = 138, Statement = 139, EnvChou40 = 140,
    Inch8_5Square = 142, Folio = 143, B6Half = 0xFFF0
};
}
extern const keyword_table gPaperNumberTable[];

// Paper name to the paper ID of the job's closing PJL comments; the names
// and keywords as above. Papers without a row keep None, as a custom size
// does.
namespace PaperId {
enum : int32_t {
    Letter = 1, Tabloid = 3, Legal = 5, Statement = 6, Executive = 7,
    A3 = 8, A4 = 9, A5 = 11, B4 = 12, B5 = 13, FanFoldGermanLegal = 14,
    PRC16K197x273 = 17, Env9 = 19, Env10 = 20, EnvDL = 27, EnvC5 = 28, EnvC4 = 30,
    EnvC6 = 31, PRC16K195x270 = 34, EnvMonarch = 37, B8 = 42, B7 = 43, Postcard = 43,
    A6 = 70, EnvKaku2 = 71, EnvKaku3 = 72, EnvChou3 = 73, EnvChou4 = 74, Inch4x6 = 74,
    DoublePostcard = 82, B6 = 88, PRC16K184x260 = 89, EnvYou4 = 91, Inch5x7 = 122,
    Inch8_5Square = 142, Folio = 143, None = 256, ZLLegal = 268, Inch3x5 = 270,
    Envelope4Rotated = 271
};
}
extern const keyword_table gPaperIDTable[];

// Orientation per paper (attribute "ZLPageOrientation_<media>"); None when
// there is no such attribute.
namespace PageOrientation {
enum : int32_t { None = 0, Portrait = 1, Landscape = 2, ReversePortrait = 3, ReverseLandscape = 4 };
}
extern const keyword_table gPageOrientationTable[];

// Paper sources (option "ZLPaperSource"): the codes are 0 .. Count - 1. MPT
// is the multi-purpose tray.
namespace PaperSource {
enum : int32_t {
    Auto = 0, Tray1 = 1, Tray2 = 2, MPF = 3, ManualFeed = 4, Tray3 = 5, FrontTray = 6,
    PaperFeeder = 7, NormalTray = 8, MPT = 9, Tray4 = 10, Tray5 = 11,
    Count = 12
};
}
extern const keyword_table gPaperSourceTable[];

// Media types (option "ZLMediaType"). The user types are two runs of
// consecutive codes, UserType1 .. UserType5 and UserType6 .. UserType20, and
// the weights Light .. UltraHeavy3 are one run.
namespace MediaType {
enum : int32_t {
    PrinterDefault = 0, Plain = 1, Recycled = 2, Letterhead = 3, Bond = 4, Cardstock = 5,
    Rough = 6, Transparency = 7, Labels = 8,
    UserType1 = 10, UserType2, UserType3, UserType4, UserType5,
    Labels1 = 15, Labels2 = 16, Glossy = 17,
    UserType6 = 18, UserType7, UserType8, UserType9, UserType10, UserType11, UserType12,
    UserType13, UserType14, UserType15, UserType16, UserType17, UserType18, UserType19,
    UserType20,
    Light = 91, MediumLight, Medium, MediumHeavy, Heavy, UltraHeavy, UltraHeavy1,
    UltraHeavy2, UltraHeavy3
};
}
static_assert(MediaType::UserType5 == 14 && MediaType::UserType20 == 32 &&
              MediaType::UltraHeavy3 == 99);
extern const keyword_table gMediaTypeTable[];

// Duplex (option "ZLDuplex"): "None" one-sided, "DuplexNoTumble" bound on
// the long edge, "DuplexTumble" on the short edge.
namespace Duplex {
enum : int32_t { None = 1, NoTumble = 2, Tumble = 3 };
}
extern const keyword_table gDuplexTable[];

// Print qualities (option "ZLResolution"): the codes 0 .. 14 in row order,
// the keywords the names without "Dpi" and with "dpi" after them
// ("600x600dpi", "Q600xQ600dpi", "600x2400dpiMulti").
namespace PrintQuality {
enum : int32_t {
    Dpi300x300 = 0, Dpi600x600, Dpi1200x600, Dpi600x300, Dpi300x600, Dpi300x150,
    Dpi150x300, Dpi600x1200, DpiQ600xQ600, Dpi72x72, Dpi600x2400, Dpi600x2400Multi,
    Dpi1200x1200, Dpi600x600Multi, Dpi400x400
};
}
static_assert(PrintQuality::Dpi400x400 == 14);
extern const keyword_table gPrintQuarlityTable[];

// Colour control (option "ZLControl"): NoPrCm is colour without the
// printer's colour matching, Gray prints grey rows.
namespace ColorControl {
enum : int32_t { Auto = 0, Office = 1, NoPrCm = 2, Gray = 3 };
}
extern const keyword_table gPrintModeTable[];

// Colour render styles (option "ZLColorRenderStyle"; SRGB is "sRGB"):
// Natural .. SRGB each have a colour-matching parameter file.
namespace ColorRenderStyle {
enum : int32_t { Auto = 0, Natural = 1, Vivid = 2, HighBrightness = 3, DigCam = 4, SRGB = 5 };
}
extern const keyword_table gColorRenderStyleTable[];

// Black finish (option "ZLBlackFinish").
namespace BlackFinish {
enum : int32_t { Gloss = 1, Matte = 2 };
}
extern const keyword_table gBlackFinishTable[];

// Toner-save levels (option "ZLMultiOutputMode"; Off is "False").
namespace MultiOutputMode {
enum : int32_t {
    PrinterSetting = 0, Off = 1, Small = 2, Intermediate = 3, Large = 4, Medium = 5, Light = 6
};
}
extern const keyword_table gMultiOutputModeTable[];

// Dither pattern (option "ZLDitherPattern") and cell size ("ZLDitherSize").
namespace DitherKind {
enum : int32_t { Mesh = 1, LineArt = 2 };
}
extern const keyword_table gDitherKindTable[];
namespace DitherSize {
enum : int32_t { Fine = 1, Normal = 2, Coarse = 3 };
}
extern const keyword_table gDitherSizeTable[];

// Trapping (option "ZLTrapping").
namespace Trapping {
enum : int32_t { PrinterSetting = 0, Off = 1, Narrow = 2, Wide = 3 };
}
extern const keyword_table gTrappingTable[];

// Market editions (attribute "ZLUSER"): "RGN0" .. "RGN10". The editions 1
// and 5 send the title and the application name in Shift-JIS.
namespace MarketEdition {
enum : int32_t {
    Rgn0 = 0, Rgn1, Rgn2, Rgn3, Rgn4, Rgn5, Rgn6, Rgn7, Rgn8, Rgn9, Rgn10
};
}
extern const keyword_table gZeluserTable[];

// Device resolutions of setResolution ("300", "400", "600", "1200"): a
// 16-bit code, stored low byte first in resolution_data.
namespace DpiCode {
enum : int32_t { Dpi300 = 0x0000, Dpi400 = 0x0404, Dpi600 = 0x0101, Dpi1200 = 0x0201 };
}
extern const keyword_table resolution_table[];

// A 16-bit code (low byte first) followed by the resolution name.
struct resolution_data {
    unsigned char code[2];
    char name[1];
};
