// Keyword tables and the option, attribute and marked-choice lookups.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common.h"
#include "FilterRun.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// One keyword and its code in a form the tests can write down and collect in vectors. The name is
// borrowed from a table or a literal, not copied.
struct Row {
    const char *name;
    int32_t code;
};

// Turns a table into a vector without its terminator. The length is not stored anywhere: the walk
// stops at the first null name, so a table must end with such a row.
std::vector<Row> rows(const keyword_table *table)
{
    std::vector<Row> out;
    for (; table->name; ++table)
        out.push_back({table->name, table->code});
    // After the loop the pointer stands on the terminator, whose code has to be 0 as well.
    EXPECT_EQ(table->code, 0) << "terminator row";
    return out;
}

// Compares names, codes and order row by row, so a row that merely moved also fails.
void expectTable(const keyword_table *table, const std::vector<Row> &expected, const char *what)
{
    std::vector<Row> actual = rows(table);
    // Fatal, because the loop below uses the expected size to index both vectors. It ends this
    // call alone; the calling test goes on to its next table.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(actual[i].name, expected[i].name) << what << " row " << i;
        EXPECT_EQ(actual[i].code, expected[i].code) << what << " " << expected[i].name;
    }
}

TEST(Tables, SmallTables)
{
    // "On" and "Off" are second spellings with the codes of "True" and "False", so a code does not
    // lead back to a single keyword.
    expectTable(gBooleanTable,
                {{"True", 1}, {"False", 0}, {"On", 1}, {"Off", 0}, {"PrinterDefault", 2}},
                "boolean");
    expectTable(gPageOrientationTable,
                {{"Portrait", 1}, {"Landscape", 2}, {"ReversePortrait", 3}, {"ReverseLandscape", 4}},
                "orientation");
    // The codes do not follow the tray numbers: 3 and 4 belong to MPF and ManualFeed, so Tray3 is
    // 5 and Tray4 is 10.
    expectTable(gPaperSourceTable,
                {{"Auto", 0}, {"Tray1", 1}, {"Tray2", 2}, {"Tray3", 5}, {"Tray4", 10},
                 {"Tray5", 11}, {"MPF", 3}, {"ManualFeed", 4}, {"FrontTray", 6},
                 {"PaperFeeder", 7}, {"NormalTray", 8}, {"MPT", 9}},
                "paper source");
    expectTable(gDuplexTable, {{"None", 1}, {"DuplexNoTumble", 2}, {"DuplexTumble", 3}}, "duplex");
    expectTable(gPrintModeTable, {{"Auto", 0}, {"Office", 1}, {"NoPrCm", 2}, {"Gray", 3}},
                "print mode");
    expectTable(gColorRenderStyleTable,
                {{"Auto", 0}, {"Natural", 1}, {"Vivid", 2}, {"HighBrightness", 3}, {"DigCam", 4},
                 {"sRGB", 5}},
                "render style");
    expectTable(gBlackFinishTable, {{"Gloss", 1}, {"Matte", 2}}, "black finish");
    // 0 means the printer's own setting here, so "False" is 1; a test for zero would not find the
    // mode switched off.
    expectTable(gMultiOutputModeTable,
                {{"PrinterSetting", 0}, {"False", 1}, {"Small", 2}, {"Intermediate", 3},
                 {"Large", 4}, {"Medium", 5}, {"Light", 6}},
                "multi-output");
    expectTable(gDitherKindTable, {{"Mesh", 1}, {"LineArt", 2}}, "dither kind");
    expectTable(gDitherSizeTable, {{"Fine", 1}, {"Normal", 2}, {"Coarse", 3}}, "dither size");
    expectTable(gTrappingTable, {{"PrinterSetting", 0}, {"Off", 1}, {"Narrow", 2}, {"Wide", 3}},
                "trapping");
    // For the editions the code is the row's index, so the list is built by counting instead of
    // being written out.
    std::vector<Row> editions;
    static const char *names[] = {"RGN0", "RGN1", "RGN2", "RGN3", "RGN4", "RGN5",
                                  "RGN6", "RGN7", "RGN8", "RGN9", "RGN10"};
    // The end is inclusive: RGN0 to RGN10 are eleven rows.
    for (int i = 0; i <= 10; ++i)
        editions.push_back({names[i], i});
    expectTable(gZeluserTable, editions, "market edition");
    // Each code packs two bytes: 513 is 0x0201, low byte 1 and high byte 2, and 1028 is 0x0404.
    // The SetResolution test below expects the same bytes in its low and high columns.
    expectTable(resolution_table, {{"600", 257}, {"300", 0}, {"1200", 513}, {"400", 1028}},
                "resolution");
    std::vector<Row> qualities;
    // The position is the code, so this order must be kept and a new quality can go at the end
    // alone: "1200x1200dpi" is the thirteenth entry and has code 12.
    static const char *q[] = {"300x300dpi",   "600x600dpi",  "1200x600dpi",      "600x300dpi",
                              "300x600dpi",   "300x150dpi",  "150x300dpi",       "600x1200dpi",
                              "Q600xQ600dpi", "72x72dpi",    "600x2400dpi",      "600x2400dpiMulti",
                              "1200x1200dpi", "600x600dpiMulti", "400x400dpi"};
    for (int i = 0; i < 15; ++i)
        qualities.push_back({q[i], i});
    expectTable(gPrintQuarlityTable, qualities, "print quality");
}

TEST(Tables, PaperTables)
{
    // Name, PCL paper-size number, paper ID (256: not in the ID table).
    struct Paper {
        // One list feeds both expected tables, which keeps their common papers in the same order.
        const char *name;
        int32_t number;
        // 256 works as the mark for "no row" because no paper in the list has it as a real ID; the
        // IDs 268, 270 and 271 lie above it.
        int32_t id;
    } papers[] = {
        {"Letter", 2, 1},        {"Legal", 3, 5},          {"A4", 26, 9},
        {"Executive", 1, 7},     {"Env10", 81, 20},        {"EnvMonarch", 80, 37},
        {"EnvC5", 91, 28},       {"EnvC6", 125, 31},       {"EnvDL", 90, 27},
        {"B5", 45, 13},          {"Postcard", 71, 43},     {"DoublePostcard", 72, 82},
        {"EnvChou3", 77, 73},    {"EnvChou4", 78, 74},     {"EnvYou4", 79, 91},
        {"Envelope4Rotated", 76, 271}, {"Env9", 127, 19},  {"FanFoldGermanLegal", 9, 14},
        {"A5", 25, 11},          {"A6", 24, 70},           {"EnvC4", 126, 30},
        {"Statement", 139, 6},   {"ZLLegal", 131, 268},    {"PRC16K184x260", 89, 89},
        {"PRC16K195x270", 34, 34}, {"PRC16K197x273", 17, 17}, {"A3", 27, 8},
        {"B4", 46, 12},          {"B6", 44, 88},           {"Tabloid", 6, 3},
        {"EnvKaku2", 135, 71},   {"EnvKaku3", 136, 72},    {"ZLEnvYou0", 138, 256},
        {"PRC8K260x368", 35, 256}, {"PRC8K270x390", 33, 256}, {"PRC8K273x394", 19, 256},
        {"EnvChou40", 140, 256}, {"B6HALF", 65520, 256},   {"3x5", 132, 270},
        {"4x6", 74, 74},         {"5x7", 122, 122},        {"8.5_SQ", 142, 142},
        {"Folio", 143, 143},     {"B7", 43, 43},           {"B8", 42, 42},
    };
    std::vector<Row> numbers, ids;
    for (const Paper &p : papers) {
        numbers.push_back({p.name, p.number});
        // Papers marked 256 are left out, and the others keep their order, so the ID table must be
        // the number table with those rows taken away.
        if (p.id != 256)
            ids.push_back({p.name, p.id});
    }
    expectTable(gPaperNumberTable, numbers, "paper number");
    expectTable(gPaperIDTable, ids, "paper ID");
    // Six papers carry the mark, hence 45 and 39. The fixed counts catch a row that was dropped
    // from the table and from this list together.
    EXPECT_EQ(numbers.size(), 45u);
    EXPECT_EQ(ids.size(), 39u);
}

TEST(Tables, MediaTypes)
{
    // The user types fall into two runs of codes, 10 to 14 and 18 to 32, because 15 to 17 belong
    // to Labels1, Labels2 and Glossy. Note also that Labels (8) stands before Transparency (7).
    std::vector<Row> expected = {
        {"PrinterDefault", 0}, {"Plain", 1},      {"Recycled", 2},   {"Letterhead", 3},
        {"Bond", 4},           {"Cardstock", 5},  {"Rough", 6},      {"Labels", 8},
        {"Transparency", 7},   {"UserType1", 10}, {"UserType2", 11}, {"UserType3", 12},
        {"UserType4", 13},     {"UserType5", 14}, {"UserType6", 18}, {"UserType7", 19},
        {"UserType8", 20},     {"UserType9", 21}, {"UserType10", 22}, {"UserType11", 23},
        {"UserType12", 24},    {"UserType13", 25}, {"UserType14", 26}, {"UserType15", 27},
        {"UserType16", 28},    {"UserType17", 29}, {"UserType18", 30}, {"UserType19", 31},
        {"UserType20", 32},    {"Labels1", 15},   {"Labels2", 16},   {"Glossy", 17},
        {"Light", 91},         {"MediumLight", 92}, {"Medium", 93},  {"MediumHeavy", 94},
        {"Heavy", 95},         {"UltraHeavy", 96}, {"UltraHeavy1", 97}, {"UltraHeavy2", 98},
        {"UltraHeavy3", 99}};
    expectTable(gMediaTypeTable, expected, "media type");
}

// A named code of Tables.h and the keyword that gives it: the name's own
// spelling, or the keyword given beside it.
struct Named {
    // A string of its own rather than a pointer, since some keywords are put together at run time.
    std::string keyword;
    int32_t code;
};
// The identifier is used twice, as text for the keyword and as the constant for the code, so the
// two cannot drift apart through a typing error.
#define NAMED(set, id) Named{#id, set::id}
// For keywords that differ from the constant's name, such as "sRGB" for SRGB, or that are a second
// spelling, such as "On" for True.
#define NAMED_AS(set, id, keyword) Named{keyword, set::id}

// Print qualities: "Dpi600x600Multi" is "600x600dpiMulti".
std::string qualityKeyword(std::string name)
{
    // Drops the leading "Dpi", which the name must therefore have.
    name.erase(0, 3);
    const size_t multi = name.find("Multi");
    // "dpi" goes before "Multi" or, without it, at the end: "600x600Multi" becomes
    // "600x600dpiMulti", and "Q600xQ600" becomes "Q600xQ600dpi".
    name.insert(multi == std::string::npos ? name.size() : multi, "dpi");
    return name;
}
#define QUALITY(id) Named{qualityKeyword(#id), PrintQuality::id}

// Market editions: "Rgn5" is "RGN5".
std::string upperCase(std::string name)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char &c : name)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name;
}
#define EDITION(id) Named{upperCase(#id), MarketEdition::id}

// The papers in both paper tables: their names, and the keyword beside the
// names spelled otherwise.
#define BOTH_PAPERS(SAME, OTHER)                                                              \
    SAME(Letter) SAME(Legal) SAME(A4) SAME(Executive) SAME(Env10) SAME(EnvMonarch) SAME(EnvC5) \
    SAME(EnvC6) SAME(EnvDL) SAME(B5) SAME(Postcard) SAME(DoublePostcard) SAME(EnvChou3)       \
    SAME(EnvChou4) SAME(EnvYou4) SAME(Envelope4Rotated) SAME(Env9) SAME(FanFoldGermanLegal)   \
    SAME(A5) SAME(A6) SAME(EnvC4) SAME(Statement) SAME(ZLLegal) SAME(PRC16K184x260)           \
    SAME(PRC16K195x270) SAME(PRC16K197x273) SAME(A3) SAME(B4) SAME(B6) SAME(Tabloid)          \
    SAME(EnvKaku2) SAME(EnvKaku3) SAME(Folio) SAME(B7) SAME(B8) OTHER(Inch3x5, "3x5")         \
    OTHER(Inch4x6, "4x6") OTHER(Inch5x7, "5x7") OTHER(Inch8_5Square, "8.5_SQ")
// The comma at the end belongs to the macro: BOTH_PAPERS sets its items side by side without
// commas, and each expansion has to supply its own. For the same reason no comma follows
// BOTH_PAPERS where more names come after it.
#define PAPER_NUMBER(id) NAMED(PaperNumber, id),
// Takes the keyword separately, as "3x5" and "8.5_SQ" cannot be C++ identifiers.
#define PAPER_NUMBER_AS(id, keyword) NAMED_AS(PaperNumber, id, keyword),
#define PAPER_ID(id) NAMED(PaperId, id),
#define PAPER_ID_AS(id, keyword) NAMED_AS(PaperId, id, keyword),

struct CodeSet {
    const char *what;
    // Points at the table itself; codeSets also uses the address to tell which set it has in hand.
    const keyword_table *table;
    // Has to cover the table completely: a row without an entry here fails the test, and so does
    // an entry without a row.
    std::vector<Named> names;
};

// The user media types: "UserType1" .. "UserType20", numbered on across
// their two runs of codes (the PCL job header counts on it).
std::vector<Named> userMediaTypes()
{
    std::vector<Named> names;
    // UserType5 is UserType1 + 4, or 14; UserType6 starts the second run at 18, and UserType20 is
    // UserType6 + 14, or 32. Counting straight on from UserType1 would give 15 for the sixth,
    // which is Labels1.
    for (int n = 1; n <= 20; ++n)
        names.push_back({"UserType" + std::to_string(n),
                         n <= 5 ? MediaType::UserType1 + (n - 1) : MediaType::UserType6 + (n - 6)});
    return names;
}

// Pairs each table with the constants of Tables.h. The keywords are derived from the constants'
// names where possible, so a renamed constant or a changed code shows up in the comparison.
std::vector<CodeSet> codeSets()
{
    std::vector<CodeSet> sets = {
        {"boolean", gBooleanTable,
         {NAMED(Boolean, True), NAMED(Boolean, False), NAMED_AS(Boolean, True, "On"),
          NAMED_AS(Boolean, False, "Off"), NAMED(Boolean, PrinterDefault)}},
        {"paper number", gPaperNumberTable,
         {BOTH_PAPERS(PAPER_NUMBER, PAPER_NUMBER_AS) NAMED(PaperNumber, ZLEnvYou0),
          NAMED(PaperNumber, PRC8K260x368), NAMED(PaperNumber, PRC8K270x390),
          NAMED(PaperNumber, PRC8K273x394), NAMED(PaperNumber, EnvChou40),
          NAMED_AS(PaperNumber, B6Half, "B6HALF")}},
        {"paper ID", gPaperIDTable, {BOTH_PAPERS(PAPER_ID, PAPER_ID_AS)}},
        {"orientation", gPageOrientationTable,
         {NAMED(PageOrientation, Portrait), NAMED(PageOrientation, Landscape),
          NAMED(PageOrientation, ReversePortrait), NAMED(PageOrientation, ReverseLandscape)}},
        {"paper source", gPaperSourceTable,
         {NAMED(PaperSource, Auto), NAMED(PaperSource, Tray1), NAMED(PaperSource, Tray2),
          NAMED(PaperSource, Tray3), NAMED(PaperSource, Tray4), NAMED(PaperSource, Tray5),
          NAMED(PaperSource, MPF), NAMED(PaperSource, ManualFeed), NAMED(PaperSource, FrontTray),
          NAMED(PaperSource, PaperFeeder), NAMED(PaperSource, NormalTray), NAMED(PaperSource, MPT)}},
        {"media type", gMediaTypeTable,
         {NAMED(MediaType, PrinterDefault), NAMED(MediaType, Plain), NAMED(MediaType, Recycled),
          NAMED(MediaType, Letterhead), NAMED(MediaType, Bond), NAMED(MediaType, Cardstock),
          NAMED(MediaType, Rough), NAMED(MediaType, Labels), NAMED(MediaType, Transparency),
          NAMED(MediaType, Labels1), NAMED(MediaType, Labels2), NAMED(MediaType, Glossy),
          NAMED(MediaType, Light), NAMED(MediaType, MediumLight), NAMED(MediaType, Medium),
          NAMED(MediaType, MediumHeavy), NAMED(MediaType, Heavy), NAMED(MediaType, UltraHeavy),
          NAMED(MediaType, UltraHeavy1), NAMED(MediaType, UltraHeavy2),
          NAMED(MediaType, UltraHeavy3)}},
        {"duplex", gDuplexTable,
         {NAMED(Duplex, None), NAMED_AS(Duplex, NoTumble, "DuplexNoTumble"),
          NAMED_AS(Duplex, Tumble, "DuplexTumble")}},
        {"print quality", gPrintQuarlityTable,
         {QUALITY(Dpi300x300), QUALITY(Dpi600x600), QUALITY(Dpi1200x600), QUALITY(Dpi600x300),
          QUALITY(Dpi300x600), QUALITY(Dpi300x150), QUALITY(Dpi150x300), QUALITY(Dpi600x1200),
          QUALITY(DpiQ600xQ600), QUALITY(Dpi72x72), QUALITY(Dpi600x2400),
          QUALITY(Dpi600x2400Multi), QUALITY(Dpi1200x1200), QUALITY(Dpi600x600Multi),
          QUALITY(Dpi400x400)}},
        {"colour control", gPrintModeTable,
         {NAMED(ColorControl, Auto), NAMED(ColorControl, Office), NAMED(ColorControl, NoPrCm),
          NAMED(ColorControl, Gray)}},
        {"render style", gColorRenderStyleTable,
         {NAMED(ColorRenderStyle, Auto), NAMED(ColorRenderStyle, Natural),
          NAMED(ColorRenderStyle, Vivid), NAMED(ColorRenderStyle, HighBrightness),
          NAMED(ColorRenderStyle, DigCam), NAMED_AS(ColorRenderStyle, SRGB, "sRGB")}},
        {"black finish", gBlackFinishTable, {NAMED(BlackFinish, Gloss), NAMED(BlackFinish, Matte)}},
        {"multi-output", gMultiOutputModeTable,
         {NAMED(MultiOutputMode, PrinterSetting), NAMED_AS(MultiOutputMode, Off, "False"),
          NAMED(MultiOutputMode, Small), NAMED(MultiOutputMode, Intermediate),
          NAMED(MultiOutputMode, Large), NAMED(MultiOutputMode, Medium),
          NAMED(MultiOutputMode, Light)}},
        {"dither kind", gDitherKindTable, {NAMED(DitherKind, Mesh), NAMED(DitherKind, LineArt)}},
        {"dither size", gDitherSizeTable,
         {NAMED(DitherSize, Fine), NAMED(DitherSize, Normal), NAMED(DitherSize, Coarse)}},
        {"trapping", gTrappingTable,
         {NAMED(Trapping, PrinterSetting), NAMED(Trapping, Off), NAMED(Trapping, Narrow),
          NAMED(Trapping, Wide)}},
        {"market edition", gZeluserTable,
         {EDITION(Rgn0), EDITION(Rgn1), EDITION(Rgn2), EDITION(Rgn3), EDITION(Rgn4),
          EDITION(Rgn5), EDITION(Rgn6), EDITION(Rgn7), EDITION(Rgn8), EDITION(Rgn9),
          EDITION(Rgn10)}},
        {"device resolution", resolution_table,
         {NAMED_AS(DpiCode, Dpi600, "600"), NAMED_AS(DpiCode, Dpi300, "300"),
          NAMED_AS(DpiCode, Dpi1200, "1200"), NAMED_AS(DpiCode, Dpi400, "400")}},
    };
    // The user types are computed and cannot stand in the list above, so they are added
    // afterwards. The loop needs the reference; with a copy the added names would be lost.
    for (CodeSet &set : sets)
        if (set.table == gMediaTypeTable)
            for (const Named &n : userMediaTypes())
                set.names.push_back(n);
    return sets;
}

// The code compares record fields with the names of Tables.h, and option
// resolution stores what the tables say: every name must be the code its
// keyword gives, and every row must be one of the names.
TEST(Tables, NamedCodesAgreeWithTheirTables)
{
    // Checked in both directions: from each name to the table, then from each row back to the
    // names. One direction alone would miss a row that was added without a constant.
    for (const CodeSet &set : codeSets()) {
        for (const Named &n : set.names) {
            // A value that no table holds, set anew for each name, so a failed lookup cannot pass
            // with the code of the name before it.
            int32_t code = -12345;
            EXPECT_TRUE(lookupKeyword(set.table, n.keyword.c_str(), &code))
                << set.what << ": " << n.keyword;
            EXPECT_EQ(code, n.code) << set.what << ": " << n.keyword;
        }
        // Keyword and code must match in the same entry, so the row "On" needs its own entry
        // although its code equals that of "True".
        for (const Row &row : rows(set.table)) {
            bool named = false;
            for (const Named &n : set.names)
                named |= n.keyword == row.name && n.code == row.code;
            EXPECT_TRUE(named) << set.what << ": the row " << row.name << " has no named code";
        }
    }
    // The codes without a row are given by no keyword.
    for (const Row &row : rows(gPaperNumberTable))
        EXPECT_NE(row.code, PaperNumber::Custom) << row.name;
    // None stands for a paper without an ID, so a row with that code could not be told from a
    // paper that has none.
    for (const Row &row : rows(gPaperIDTable))
        EXPECT_NE(row.code, PaperId::None) << row.name;
    for (const Row &row : rows(gPageOrientationTable))
        EXPECT_NE(row.code, PageOrientation::None) << row.name;
    // Count is the bound for the paper sources: each code has to lie below it, and 11 for Tray5 is
    // the highest. A new source with a higher code needs Count raised too.
    for (const Row &row : rows(gPaperSourceTable))
        EXPECT_LT(row.code, PaperSource::Count) << row.name;
}

TEST(Lookups, KeywordLookupIsExactAndKeepsTheDefault)
{
    // 77 is no code of the boolean table, so it shows whether a lookup wrote to the variable.
    int32_t code = 77;
    EXPECT_TRUE(lookupKeyword(gBooleanTable, "On", &code));
    EXPECT_EQ(code, 1);
    // Set again after the hit above, so that each miss below can be seen to leave it alone.
    // Callers rely on this: they put their default in the variable first.
    code = 77;
    // Other case, a trailing space, the empty string and a mere beginning are all misses.
    for (const char *miss : {"true", "TRUE", "True ", "", "Tru"}) {
        EXPECT_FALSE(lookupKeyword(gBooleanTable, miss, &code)) << miss;
        EXPECT_EQ(code, 77);
    }
    // A null keyword and a null table count as misses as well and do not touch the code.
    EXPECT_FALSE(lookupKeyword(gBooleanTable, nullptr, &code));
    EXPECT_FALSE(lookupKeyword(nullptr, "True", &code));
    EXPECT_EQ(code, 77);
    // First match: "4x6" is 74 and so is "EnvChou4"; the ID rows do not mix.
    EXPECT_TRUE(lookupKeyword(gPaperIDTable, "4x6", &code));
    EXPECT_EQ(code, 74);
}

TEST(Lookups, GetCupsOptionValue)
{
    // The option structure of CUPS has fields of type char *, hence the casts. "media" appears
    // twice in different case to show which of the two is taken.
    cups_option_t options[] = {
        {const_cast<char *>("ZLDensity"), const_cast<char *>("2")},
        {const_cast<char *>("media"), const_cast<char *>("A4")},
        {const_cast<char *>("MEDIA"), const_cast<char *>("Letter")},
    };
    // Zeroed, so the fields not set here are null or 0. The options array stays on the stack and
    // is just borrowed; the record alone is freed at the end.
    zel_raster *r = static_cast<zel_raster *>(calloc(1, sizeof(zel_raster)));
    r->options = options;
    r->numOptions = 3;
    // Option names match without regard to case, unlike the keywords of the tables.
    EXPECT_STREQ(getCupsOptionValue(r, "zldensity"), "2");
    EXPECT_STREQ(getCupsOptionValue(r, "Media"), "A4");  // first match
    // An absent option gives an empty string and not null, so a caller can pass the result
    // straight to atoi and gets 0.
    const char *absent = getCupsOptionValue(r, "number-up");
    ASSERT_NE(absent, nullptr);
    EXPECT_STREQ(absent, "");
    EXPECT_EQ(atoi(absent), 0);
    EXPECT_STREQ(getCupsOptionValue(r, nullptr), "");
    EXPECT_STREQ(getCupsOptionValue(nullptr, "media"), "");
    // The array still holds three entries, but the count decides: with 1, "media" at the second
    // place is out of reach.
    r->numOptions = 1;
    EXPECT_STREQ(getCupsOptionValue(r, "media"), "");  // only the counted options
    r->numOptions = 0;
    EXPECT_STREQ(getCupsOptionValue(r, "ZLDensity"), "");
    // A negative count is treated like 0.
    r->numOptions = -1;
    EXPECT_STREQ(getCupsOptionValue(r, "ZLDensity"), "");
    // A count without an array must not be followed into the null pointer.
    r->numOptions = 3;
    r->options = nullptr;
    EXPECT_STREQ(getCupsOptionValue(r, "ZLDensity"), "");
    free(r);
}

class PpdLookups : public ::testing::Test {
protected:
    // Prepares ppd_ for one test and is meant to be called once in it, since an earlier PPD would
    // not be closed. A failed ASSERT here returns from open and not from the test.
    void open(const std::string &extra, const char *jobOptions = "")
    {
        std::string path = dir_.file("t.ppd");
        zltest::writeFile(path, zltest::minimalPpd(extra));
        ppd_ = ppdOpenFile(path.c_str());
        ASSERT_NE(ppd_, nullptr);
        // Defaults before job options, so that an option of the job replaces the default choice.
        ppdMarkDefaults(ppd_);
        cups_option_t *options = nullptr;
        // With the default empty string this gives no options and leaves the pointer null; the two
        // calls after it accept that.
        int n = cupsParseOptions(jobOptions, 0, &options);
        cupsMarkOptions(ppd_, n, options);
        // The marks are kept in the PPD, so the option list is no longer needed once they are set.
        cupsFreeOptions(n, options);
    }
    // Runs after a failed test too, and ppd_ may then still be null.
    void TearDown() override
    {
        if (ppd_)
            ppdClose(ppd_);
    }
    zltest::TempDir dir_;
    ppd_file_t *ppd_ = nullptr;
};

// The two choices have different code strings, so a test can tell the choice's keyword, "True",
// from its code, "(on)".
const char *kGradation =
    "*OpenUI *ZLGradation: PickOne\n*DefaultZLGradation: False\n"
    "*ZLGradation False/Off: \"(off)\"\n*ZLGradation True/On: \"(on)\"\n"
    "*CloseUI: *ZLGradation\n";

TEST_F(PpdLookups, MarkedItemsAndCodes)
{
    open(kGradation, "ZLGradation=True");
    // The first lookup gives the keyword of the marked choice, the second the PostScript code that
    // stands beside it in the PPD.
    EXPECT_STREQ(getPPDMarkedItem(ppd_, "ZLGradation"), "True");
    EXPECT_STREQ(getPPDMarkedItemCode(ppd_, "ZLGradation"), "(on)");
    EXPECT_TRUE(isMultiColor(ppd_));
    // An unknown option, a null name and a null PPD all give an empty string, so the results can
    // be compared without a null check.
    EXPECT_STREQ(getPPDMarkedItem(ppd_, "ZLMissing"), "");
    EXPECT_STREQ(getPPDMarkedItemCode(ppd_, "ZLMissing"), "");
    EXPECT_STREQ(getPPDMarkedItem(ppd_, nullptr), "");
    EXPECT_STREQ(getPPDMarkedItem(nullptr, "ZLGradation"), "");
    EXPECT_STREQ(getPPDMarkedItemCode(nullptr, "ZLGradation"), "");
    EXPECT_FALSE(isMultiColor(nullptr));
}

TEST_F(PpdLookups, MultiColorDefaultIsFalse)
{
    // No job options are given, so the mark comes from the *Default line of the PPD.
    open(kGradation);
    EXPECT_STREQ(getPPDMarkedItem(ppd_, "ZLGradation"), "False");
    EXPECT_FALSE(isMultiColor(ppd_));
}

TEST_F(PpdLookups, MultiColorIgnoresCase)
{
    // The choice is spelled "tRUE" in the PPD itself, so it is the comparison in isMultiColor that
    // has to ignore case.
    open("*OpenUI *ZLGradation: PickOne\n*DefaultZLGradation: tRUE\n"
         "*ZLGradation tRUE/On: \"\"\n*CloseUI: *ZLGradation\n");
    EXPECT_TRUE(isMultiColor(ppd_));
}

TEST_F(PpdLookups, AttributeTests)
{
    // "True" in any case switches an attribute on; another word such as "Yes" does not, even
    // though the attribute is present.
    open("*ZLTxMediaType: True\n*ZLFastMono: TRUE\n*ZLPaperSizeCheck: Yes\n");
    EXPECT_EQ(isZLTxMediaType(ppd_), 1);
    EXPECT_EQ(isZLFastMono(ppd_), 1);
    EXPECT_EQ(isZLPaperSizeCheck(ppd_), 0);
    EXPECT_EQ(isZLTxMediaType(nullptr), 0);
    EXPECT_EQ(isZLFastMono(nullptr), 0);
    EXPECT_EQ(isZLPaperSizeCheck(nullptr), 0);
    EXPECT_STREQ(getPPDAttrValue(ppd_, "ZLPaperSizeCheck"), "Yes");
    // A missing attribute gives null here, unlike the marked-item lookups with their empty string,
    // so callers must check before they use the value.
    EXPECT_EQ(getPPDAttrValue(ppd_, "ZLNothing"), nullptr);
    EXPECT_EQ(getPPDAttrValue(nullptr, "ZLFastMono"), nullptr);
}

TEST(Lookups, SetResolution)
{
    struct Case {
        const char *name;
        int result;
        // The two result bytes. 0xEE in both marks a name that is refused with result 1 and must
        // leave them as they were.
        unsigned char low, high;
    } cases[] = {
        {"1200", 0, 1, 2}, {"600", 0, 1, 1}, {"300", 0, 0, 0}, {"400", 0, 4, 4},
        {"720", 1, 0xEE, 0xEE}, {"", 1, 0xEE, 0xEE}, {"1200dpi", 1, 0xEE, 0xEE},
    };
    for (const Case &c : cases) {
        // The structure is two bytes followed by the name with its terminator, so it has no fixed
        // size: "1200" needs 2 + 4 + 1 = 7 bytes. The exact size lets a memory checker notice an
        // access beyond the name.
        std::vector<unsigned char> storage(2 + strlen(c.name) + 1);
        storage[0] = storage[1] = 0xEE;
        memcpy(storage.data() + 2, c.name, strlen(c.name) + 1);
        // Looks at the same bytes as the structure; the checks below read storage directly, so
        // they also pin down the order of the two bytes.
        auto *data = reinterpret_cast<resolution_data *>(storage.data());
        EXPECT_EQ(setResolution(data), c.result) << c.name;
        EXPECT_EQ(storage[0], c.low) << c.name;
        EXPECT_EQ(storage[1], c.high) << c.name;
    }
    // A null pointer gives the same result as an unknown name.
    EXPECT_EQ(setResolution(nullptr), 1);
}

TEST(Lookups, SmallHelpers)
{
    // The characters just outside each range are included: '/' and ':' around the digits, '@' and
    // 'G', '`' and 'g' around the letters. All that are no hexadecimal digit give 0, so a caller
    // cannot tell them from '0'.
    for (auto [c, v] : std::vector<std::pair<char, int>>{
             {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', 0}, {'g', 0},
             {':', 0}, {'@', 0}, {'`', 0}, {'/', 0}, {' ', 0}, {'\xFF', 0}, {'\0', 0}})
        EXPECT_EQ(strToChar(c), v) << c;

    // An array and not a pointer to a literal, because makeUpper changes the text in place and
    // returns the same pointer. The two bytes C3 A9, an accented letter in UTF-8, must pass
    // unchanged: only a to z are converted.
    char text[] = "abc-XYZ_09 \xC3\xA9z";
    EXPECT_EQ(makeUpper(text), text);
    EXPECT_STREQ(text, "ABC-XYZ_09 \xC3\xA9Z");
    EXPECT_EQ(makeUpper(nullptr), nullptr);

    // The memory comes back filled with zeros, which the loop checks for each byte, and is
    // released with plain free.
    auto *p = static_cast<unsigned char *>(LocalMalloc(4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(p[i], 0);
    free(p);

#if !defined(__SANITIZE_ADDRESS__)
    // Without a context argument the failure goes to standard error with an "ERROR: " prefix, so
    // it is captured here; with a context, the same text is handed over without the prefix.
    testing::internal::CaptureStderr();
    void *huge = LocalMalloc(ULONG_MAX);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(err.rfind("ERROR: failed to allocate memory(LocalMalloc) ", 0), 0u) << err;
    // The message has to be a complete line, or the next one written to standard error would run
    // on from it.
    EXPECT_EQ(err.back(), '\n');
#endif
}

TEST(Tables, NoDuplicateNames)
{
    // The tables are listed by hand, so a new one has to be added here to be checked.
    for (const keyword_table *t :
         {gBooleanTable, gPaperNumberTable, gPaperIDTable, gPageOrientationTable, gPaperSourceTable,
          gMediaTypeTable, gDuplexTable, gPrintQuarlityTable, gPrintModeTable,
          gColorRenderStyleTable, gBlackFinishTable, gMultiOutputModeTable, gDitherKindTable,
          gDitherSizeTable, gTrappingTable, gZeluserTable, resolution_table}) {
        // A new set for each table: "Auto" may stand in several tables, but not twice in one.
        // Lookup takes the first match, so a second row with the same name could not be reached.
        std::set<std::string> names;
        for (const Row &r : rows(t))
            EXPECT_TRUE(names.insert(r.name).second) << r.name;
    }
}

}  // namespace
