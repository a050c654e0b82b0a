// Keyword tables: PPD choice names and attribute values to the printer's
// codes, each row written with the code's name (Tables.h). The row order is
// the lookup order.

#include "Tables.h"

// These constant arrays map PPD keywords to the integer codes in Tables.h. Each is scanned on its
// own, so a keyword has meaning only within its table, and the scan stops at the null name,
// because the header declares the arrays without a size. Tables.h has to be included here: its
// extern declarations give these const arrays external linkage. In this first table two keywords
// share each of the codes 1 and 0, and PrinterDefault is 2, so a plain nonzero test would take it
// for True.
const keyword_table gBooleanTable[] = {
    {"True", Boolean::True}, {"False", Boolean::False}, {"On", Boolean::True},
    {"Off", Boolean::False}, {"PrinterDefault", Boolean::PrinterDefault}, {nullptr, 0}};

// The papers of both paper tables, in their row order: keyword and name. The
// papers marked NUMBER_ONLY have no paper ID and keep PaperId::None.
#define ZL_PAPERS(BOTH, NUMBER_ONLY)                                                        \
    BOTH("Letter", Letter) BOTH("Legal", Legal) BOTH("A4", A4) BOTH("Executive", Executive) \
    BOTH("Env10", Env10) BOTH("EnvMonarch", EnvMonarch) BOTH("EnvC5", EnvC5)                \
    BOTH("EnvC6", EnvC6) BOTH("EnvDL", EnvDL) BOTH("B5", B5) BOTH("Postcard", Postcard)     \
    BOTH("DoublePostcard", DoublePostcard) BOTH("EnvChou3", EnvChou3)                       \
    BOTH("EnvChou4", EnvChou4) BOTH("EnvYou4", EnvYou4)                                     \
    BOTH("Envelope4Rotated", Envelope4Rotated) BOTH("Env9", Env9)                           \
    BOTH("FanFoldGermanLegal", FanFoldGermanLegal) BOTH("A5", A5) BOTH("A6", A6)            \
    BOTH("EnvC4", EnvC4) BOTH("Statement", Statement) BOTH("ZLLegal", ZLLegal)              \
    BOTH("PRC16K184x260", PRC16K184x260) BOTH("PRC16K195x270", PRC16K195x270)               \
    BOTH("PRC16K197x273", PRC16K197x273) BOTH("A3", A3) BOTH("B4", B4) BOTH("B6", B6)       \
    BOTH("Tabloid", Tabloid) BOTH("EnvKaku2", EnvKaku2) BOTH("EnvKaku3", EnvKaku3)          \
    NUMBER_ONLY("ZLEnvYou0", ZLEnvYou0) NUMBER_ONLY("PRC8K260x368", PRC8K260x368)           \
    NUMBER_ONLY("PRC8K270x390", PRC8K270x390) NUMBER_ONLY("PRC8K273x394", PRC8K273x394)     \
    NUMBER_ONLY("EnvChou40", EnvChou40) NUMBER_ONLY("B6HALF", B6Half) BOTH("3x5", Inch3x5)  \
    BOTH("4x6", Inch4x6) BOTH("5x7", Inch5x7) BOTH("8.5_SQ", Inch8_5Square)                 \
    BOTH("Folio", Folio) BOTH("B7", B7) BOTH("B8", B8)
// Each row brings its own trailing comma, so the expanded list runs straight into the closing null
// row. For example, ("3x5", Inch3x5) becomes {"3x5", PaperNumber::Inch3x5}, code 132.
#define ZL_NUMBER_ROW(keyword, name) {keyword, PaperNumber::name},
// The same row with the name looked up in PaperId, so "3x5" gets 270 here. A paper marked BOTH
// must be named in both namespaces or the file does not compile.
#define ZL_ID_ROW(keyword, name) {keyword, PaperId::name},
// Expands to nothing, not even a comma. It drops the NUMBER_ONLY papers, whose names PaperId does
// not declare.
#define ZL_NO_ROW(keyword, name)

// Both marks produce rows here, so this table has six rows more than gPaperIDTable. From "3x5" on
// the positions differ (row 39 here, row 33 there), so the two can be matched by keyword but not
// by index.
const keyword_table gPaperNumberTable[] = {ZL_PAPERS(ZL_NUMBER_ROW, ZL_NUMBER_ROW){nullptr, 0}};
// IDs are not unique: Postcard and B7 share 43, EnvChou4 and 4x6 share 74. An ID therefore cannot
// be turned back into one paper.
const keyword_table gPaperIDTable[] = {ZL_PAPERS(ZL_ID_ROW, ZL_NO_ROW){nullptr, 0}};

// None has no keyword; its code 0 is also that of the closing row, and the real orientations start
// at 1.
const keyword_table gPageOrientationTable[] = {
    {"Portrait", PageOrientation::Portrait}, {"Landscape", PageOrientation::Landscape},
    {"ReversePortrait", PageOrientation::ReversePortrait},
    {"ReverseLandscape", PageOrientation::ReverseLandscape}, {nullptr, 0}};

// Rows are not in code order: Tray3 is 5, Tray4 is 10 and Tray5 is 11, so a code is no index into
// this table.
const keyword_table gPaperSourceTable[] = {
    {"Auto", PaperSource::Auto}, {"Tray1", PaperSource::Tray1}, {"Tray2", PaperSource::Tray2},
    {"Tray3", PaperSource::Tray3}, {"Tray4", PaperSource::Tray4}, {"Tray5", PaperSource::Tray5},
    {"MPF", PaperSource::MPF}, {"ManualFeed", PaperSource::ManualFeed},
    {"FrontTray", PaperSource::FrontTray}, {"PaperFeeder", PaperSource::PaperFeeder},
    {"NormalTray", PaperSource::NormalTray}, {"MPT", PaperSource::MPT}, {nullptr, 0}};

// User type N has code 9 + N up to UserType5 (14) but 12 + N from UserType6 (18), because 15 to 17
// belong to Labels1, Labels2 and Glossy.
const keyword_table gMediaTypeTable[] = {
    {"PrinterDefault", MediaType::PrinterDefault}, {"Plain", MediaType::Plain},
    {"Recycled", MediaType::Recycled}, {"Letterhead", MediaType::Letterhead},
    {"Bond", MediaType::Bond}, {"Cardstock", MediaType::Cardstock}, {"Rough", MediaType::Rough},
    {"Labels", MediaType::Labels}, {"Transparency", MediaType::Transparency},
    {"UserType1", MediaType::UserType1}, {"UserType2", MediaType::UserType2},
    {"UserType3", MediaType::UserType3}, {"UserType4", MediaType::UserType4},
    {"UserType5", MediaType::UserType5}, {"UserType6", MediaType::UserType6},
    {"UserType7", MediaType::UserType7}, {"UserType8", MediaType::UserType8},
    {"UserType9", MediaType::UserType9}, {"UserType10", MediaType::UserType10},
    {"UserType11", MediaType::UserType11}, {"UserType12", MediaType::UserType12},
    {"UserType13", MediaType::UserType13}, {"UserType14", MediaType::UserType14},
    {"UserType15", MediaType::UserType15}, {"UserType16", MediaType::UserType16},
    {"UserType17", MediaType::UserType17}, {"UserType18", MediaType::UserType18},
    {"UserType19", MediaType::UserType19}, {"UserType20", MediaType::UserType20},
    {"Labels1", MediaType::Labels1}, {"Labels2", MediaType::Labels2},
    {"Glossy", MediaType::Glossy}, {"Light", MediaType::Light},
    {"MediumLight", MediaType::MediumLight}, {"Medium", MediaType::Medium},
    {"MediumHeavy", MediaType::MediumHeavy}, {"Heavy", MediaType::Heavy},
    {"UltraHeavy", MediaType::UltraHeavy}, {"UltraHeavy1", MediaType::UltraHeavy1},
    {"UltraHeavy2", MediaType::UltraHeavy2}, {"UltraHeavy3", MediaType::UltraHeavy3}, {nullptr, 0}};

// "None" is 1, not 0, so one-sided printing cannot be tested as zero.
const keyword_table gDuplexTable[] = {
    {"None", Duplex::None}, {"DuplexNoTumble", Duplex::NoTumble}, {"DuplexTumble", Duplex::Tumble},
    {nullptr, 0}};

// Code 0 is a real quality here, "300x300dpi", as well as the code of the closing row; only the
// null name tells the end from a match.
const keyword_table gPrintQuarlityTable[] = {
    {"300x300dpi", PrintQuality::Dpi300x300}, {"600x600dpi", PrintQuality::Dpi600x600},
    {"1200x600dpi", PrintQuality::Dpi1200x600}, {"600x300dpi", PrintQuality::Dpi600x300},
    {"300x600dpi", PrintQuality::Dpi300x600}, {"300x150dpi", PrintQuality::Dpi300x150},
    {"150x300dpi", PrintQuality::Dpi150x300}, {"600x1200dpi", PrintQuality::Dpi600x1200},
    {"Q600xQ600dpi", PrintQuality::DpiQ600xQ600}, {"72x72dpi", PrintQuality::Dpi72x72},
    {"600x2400dpi", PrintQuality::Dpi600x2400},
    {"600x2400dpiMulti", PrintQuality::Dpi600x2400Multi},
    {"1200x1200dpi", PrintQuality::Dpi1200x1200},
    {"600x600dpiMulti", PrintQuality::Dpi600x600Multi}, {"400x400dpi", PrintQuality::Dpi400x400},
    {nullptr, 0}};

const keyword_table gPrintModeTable[] = {
    {"Auto", ColorControl::Auto}, {"Office", ColorControl::Office},
    {"NoPrCm", ColorControl::NoPrCm}, {"Gray", ColorControl::Gray}, {nullptr, 0}};

// With exact matching "sRGB" needs its lower-case s; "SRGB" finds no row.
const keyword_table gColorRenderStyleTable[] = {
    {"Auto", ColorRenderStyle::Auto}, {"Natural", ColorRenderStyle::Natural},
    {"Vivid", ColorRenderStyle::Vivid}, {"HighBrightness", ColorRenderStyle::HighBrightness},
    {"DigCam", ColorRenderStyle::DigCam}, {"sRGB", ColorRenderStyle::SRGB}, {nullptr, 0}};

const keyword_table gBlackFinishTable[] = {
    {"Gloss", BlackFinish::Gloss}, {"Matte", BlackFinish::Matte}, {nullptr, 0}};

// "False" gives 1 here, not the 0 of gBooleanTable, and 0 means PrinterSetting. The codes do not
// rise with the level names either: Large is 4, Medium 5 and Light 6.
const keyword_table gMultiOutputModeTable[] = {
    {"PrinterSetting", MultiOutputMode::PrinterSetting}, {"False", MultiOutputMode::Off},
    {"Small", MultiOutputMode::Small}, {"Intermediate", MultiOutputMode::Intermediate},
    {"Large", MultiOutputMode::Large}, {"Medium", MultiOutputMode::Medium},
    {"Light", MultiOutputMode::Light}, {nullptr, 0}};

const keyword_table gDitherKindTable[] = {
    {"Mesh", DitherKind::Mesh}, {"LineArt", DitherKind::LineArt}, {nullptr, 0}};

const keyword_table gDitherSizeTable[] = {
    {"Fine", DitherSize::Fine}, {"Normal", DitherSize::Normal}, {"Coarse", DitherSize::Coarse},
    {nullptr, 0}};

// "Off" is 1 in this table but 0 in gBooleanTable; 0 here leaves the choice to the printer
// setting.
const keyword_table gTrappingTable[] = {
    {"PrinterSetting", Trapping::PrinterSetting}, {"Off", Trapping::Off},
    {"Narrow", Trapping::Narrow}, {"Wide", Trapping::Wide}, {nullptr, 0}};

// The code equals the number in the keyword, so "RGN5" gives 5. Whole names are compared, which
// keeps "RGN1" apart from "RGN10".
const keyword_table gZeluserTable[] = {
    {"RGN0", MarketEdition::Rgn0}, {"RGN1", MarketEdition::Rgn1}, {"RGN2", MarketEdition::Rgn2},
    {"RGN3", MarketEdition::Rgn3}, {"RGN4", MarketEdition::Rgn4}, {"RGN5", MarketEdition::Rgn5},
    {"RGN6", MarketEdition::Rgn6}, {"RGN7", MarketEdition::Rgn7}, {"RGN8", MarketEdition::Rgn8},
    {"RGN9", MarketEdition::Rgn9}, {"RGN10", MarketEdition::Rgn10}, {nullptr, 0}};

// Keywords are bare numbers without "dpi", and the codes are not the resolutions themselves:
// "1200" gives 0x0201, stored as the bytes 01 02. "300" gives 0, the same code as the closing row.
const keyword_table resolution_table[] = {
    {"600", DpiCode::Dpi600}, {"300", DpiCode::Dpi300}, {"1200", DpiCode::Dpi1200},
    {"400", DpiCode::Dpi400}, {nullptr, 0}};
