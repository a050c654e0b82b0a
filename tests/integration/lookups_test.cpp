// Keyword tables and the option, attribute and marked-choice lookups.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CupsLegacy.h"
#include "FilterRun.h"
#include "Lookups.h"
#include "Main.h"
#include "Tables.h"

namespace {

// The name is not copied: it points at the table's own text, so a Row may be used only as long as
// its table exists. The tables named in kTables are globals, which satisfies that.
struct Row {
    const char *name;
    int32_t code;
};

// Copies the rows in front of the terminator, which is recognised by its null name alone. The
// table must therefore be non-null and end in such a row, or the walk has no stopping point.
std::vector<Row> rows(const keyword_table *table)
{
    std::vector<Row> out;
    for (; table->name; ++table)
        out.push_back({table->name, table->code});
    // The loop leaves the pointer on the terminator, so this reads the terminator's own code. It
    // is an EXPECT because a fatal gtest assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(table->code, 0) << "terminator row";
    return out;
}

// The row count excludes the terminator, as rows() does. The text is used only to say which table
// a failure belongs to.
struct TableInfo {
    const char *what;
    const keyword_table *table;
    size_t rows;
};

// Every table with the number of rows it has.
const TableInfo kTables[] = {
    {"boolean", gBooleanTable, 5},
    {"paper number", gPaperNumberTable, 45},
    {"paper ID", gPaperIDTable, 39},
    {"orientation", gPageOrientationTable, 4},
    {"paper source", gPaperSourceTable, 12},
    {"media type", gMediaTypeTable, 41},
    {"duplex", gDuplexTable, 3},
    {"print quality", gPrintQuarlityTable, 15},
    {"colour control", gPrintModeTable, 4},
    {"render style", gColorRenderStyleTable, 6},
    {"black finish", gBlackFinishTable, 2},
    {"multi-output", gMultiOutputModeTable, 7},
    {"dither kind", gDitherKindTable, 2},
    {"dither size", gDitherSizeTable, 3},
    {"trapping", gTrappingTable, 4},
    {"market edition", gZeluserTable, 11},
    {"device resolution", resolution_table, 4},
};

// Every table ends in its terminator after its rows; every keyword is
// unique in its table, so the lookup reaches each row by its keyword.
TEST(Tables, RowsKeywordsAndTerminator)
{
    for (const TableInfo &t : kTables) {
        // The copy is taken once, so the row count, the duplicate check and the lookups all see
        // the same rows.
        const std::vector<Row> all = rows(t.table);  // checks the terminator's code
        EXPECT_EQ(all.size(), t.rows) << t.what;
        std::set<std::string> names;
        for (const Row &row : all) {
            // insert() returns false in its second member when the name is already in the set,
            // which exposes a duplicate keyword.
            EXPECT_TRUE(names.insert(row.name).second) << t.what << ": " << row.name << " twice";
            // Preset to an unlikely value, so that a lookup which reports success without storing
            // a code fails the comparison below.
            int32_t code = -12345;
            EXPECT_TRUE(lookupKeyword(t.table, row.name, &code)) << t.what << ": " << row.name;
            // The lookup stops at the first match. A second row with the same keyword but another
            // code would get the first row's code here and fail.
            EXPECT_EQ(code, row.code) << t.what << ": " << row.name;
        }
    }
}

// The codes of a few keywords, as the printer and the documentation know
// them; and the keywords that are no rows.
TEST(Tables, DocumentedKeywords)
{
    // Each pair in the found list must give exactly that code. Each text in the missing list must
    // give no match, such as "a4" where the table has "A4".
    struct Case {
        const keyword_table *table;
        std::vector<std::pair<const char *, int32_t>> found;
        std::vector<const char *> missing;
    } cases[] = {
        {gPaperNumberTable, {{"A4", 26}, {"Letter", 2}, {"B6HALF", 0xFFF0}}, {"Letter,Tray1", "a4"}},
        {gPaperIDTable, {{"A4", 9}, {"Letter", 1}, {"4x6", 74}}, {"B6HALF", "EnvChou40"}},
        {gMediaTypeTable,
         {{"Labels", 8}, {"Transparency", 7}, {"UserType5", 14}, {"UserType6", 18}},
         {"UserType21"}},
        {gPaperSourceTable, {{"MPT", 9}, {"Tray3", 5}}, {}},
        {gPrintQuarlityTable, {{"300x300dpi", 0}, {"1200x1200dpi", 12}}, {"1200dpi"}},
        {gPrintModeTable, {{"Gray", 3}}, {"Grey"}},
        {gDuplexTable, {{"DuplexTumble", 3}}, {}},
        {gColorRenderStyleTable, {{"sRGB", 5}}, {"SRGB"}},
        {gMultiOutputModeTable, {{"False", 1}}, {"Off"}},
        {gBooleanTable, {{"PrinterDefault", 2}}, {"true"}},
        {gZeluserTable, {{"RGN5", 5}}, {}},
        {resolution_table, {{"1200", 513}}, {"720"}},
    };
    for (const Case &c : cases) {
        // The code is preset again for each keyword, so a result left by the previous keyword
        // cannot pass for this one.
        for (auto [keyword, expected] : c.found) {
            int32_t code = -12345;
            EXPECT_TRUE(lookupKeyword(c.table, keyword, &code)) << keyword;
            EXPECT_EQ(code, expected) << keyword;
        }
        // Only the answer matters for a miss, so no place for a code is passed.
        for (const char *keyword : c.missing)
            EXPECT_FALSE(lookupKeyword(c.table, keyword, nullptr)) << keyword;
    }
    // The print qualities are numbered in row order.
    int32_t expected = 0;
    // The counter starts at 0 and rises once per row. With the 15 rows that kTables demands, the
    // last row must have code 14, so inserting a row in the middle fails here.
    for (const Row &row : rows(gPrintQuarlityTable))
        EXPECT_EQ(row.code, expected++) << row.name;
}

// A named code of Tables.h and the keyword that gives it: the name's own
// spelling, or the keyword given beside it.
struct Named {
    // Owned text rather than a pointer, because some keywords are built at run time by
    // qualityKeyword, upperCase and userMediaTypes.
    std::string keyword;
    int32_t code;
};
// One identifier supplies both the keyword text and the constant, so the two cannot be mistyped
// separately. NAMED(Duplex, None) becomes Named{"None", Duplex::None}.
#define NAMED(set, id) Named{#id, set::id}
// For keywords that are not valid identifiers or are spelled otherwise, such as "3x5" for Inch3x5,
// and for second keywords of one code, such as "On" for True.
#define NAMED_AS(set, id, keyword) Named{keyword, set::id}

// Print qualities: "Dpi600x600Multi" is "600x600dpiMulti".
std::string qualityKeyword(std::string name)
{
    // Removes the leading "Dpi", so every name passed in must begin with it. "DpiQ600xQ600"
    // becomes "Q600xQ600" here and "Q600xQ600dpi" after the insertion.
    name.erase(0, 3);
    const size_t multi = name.find("Multi");
    // Without "Multi" the position is the end of the text, and the insertion appends. In
    // "600x600Multi" it is 7, which puts "dpi" between the size and the suffix.
    name.insert(multi == std::string::npos ? name.size() : multi, "dpi");
    return name;
}
#define QUALITY(id) Named{qualityKeyword(#id), PrintQuality::id}

// Market editions: "Rgn5" is "RGN5".
std::string upperCase(std::string name)
{
    // toupper is defined only for EOF and values that fit an unsigned char, so a char that may be
    // negative is converted first.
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
// The comma belongs to the macro, so BOTH_PAPERS expands to a ready initializer list. An entry
// written right after it needs no comma of its own, and a trailing comma before the closing brace
// is allowed.
#define PAPER_NUMBER(id) NAMED(PaperNumber, id),
#define PAPER_NUMBER_AS(id, keyword) NAMED_AS(PaperNumber, id, keyword),
// Expands the same list against the other set of constants. Its 39 papers are all the rows of the
// paper ID table; the paper number table has six more, which codeSets adds.
#define PAPER_ID(id) NAMED(PaperId, id),
#define PAPER_ID_AS(id, keyword) NAMED_AS(PaperId, id, keyword),

// Pairs a table with the names that must cover it completely: a row without an entry in the list
// fails the test below, so a new row needs a new name here.
struct CodeSet {
    const char *what;
    const keyword_table *table;
    std::vector<Named> names;
};

// The user media types: "UserType1" .. "UserType20", numbered on across
// their two runs of codes (the PCL job header counts on it).
std::vector<Named> userMediaTypes()
{
    std::vector<Named> names;
    // The first five count up from UserType1 and the rest from UserType6. With UserType5 at 14 and
    // UserType6 at 18, as DocumentedKeywords checks, number 1 gives 10, number 7 gives 19 and
    // number 20 gives 32.
    for (int n = 1; n <= 20; ++n)
        names.push_back({"UserType" + std::to_string(n),
                         n <= 5 ? MediaType::UserType1 + (n - 1) : MediaType::UserType6 + (n - 6)});
    return names;
}

std::vector<CodeSet> codeSets()
{
    // Two keywords of one code need two entries, as with "True" and "On", because the test
    // compares each row by keyword and code together. The media type entry lists 21 of its 41
    // rows; the loop below adds the user types.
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
    // The set is found by its table and not by its position, so the sets above can be reordered.
    // The reference matters: the names are added to the vector that is returned.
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
    for (const CodeSet &set : codeSets()) {
        // First direction: each name's keyword must be in the table and give the constant. This
        // catches a constant or a row changed without the other.
        for (const Named &n : set.names) {
            int32_t code = -12345;
            EXPECT_TRUE(lookupKeyword(set.table, n.keyword.c_str(), &code))
                << set.what << ": " << n.keyword;
            EXPECT_EQ(code, n.code) << set.what << ": " << n.keyword;
        }
        // Second direction: each row must be found among the names. This catches a row added to
        // the table without a constant, which the loop above cannot notice.
        for (const Row &row : rows(set.table)) {
            bool named = false;
            // Keyword and code must agree in the same entry; a matching code under another keyword
            // does not count.
            for (const Named &n : set.names)
                named |= n.keyword == row.name && n.code == row.code;
            EXPECT_TRUE(named) << set.what << ": the row " << row.name << " has no named code";
        }
    }
    // The codes without a row are given by no keyword.
    for (const Row &row : rows(gPaperNumberTable))
        EXPECT_NE(row.code, PaperNumber::Custom) << row.name;
    // If a row had this code, the same value would stand both for a paper of the table and for
    // None.
    for (const Row &row : rows(gPaperIDTable))
        EXPECT_NE(row.code, PaperId::None) << row.name;
    for (const Row &row : rows(gPageOrientationTable))
        EXPECT_NE(row.code, PageOrientation::None) << row.name;
    // Count is an exclusive upper bound for the codes, so a new paper source with a higher code
    // needs Count raised as well.
    for (const Row &row : rows(gPaperSourceTable))
        EXPECT_LT(row.code, PaperSource::Count) << row.name;
}

TEST(Lookups, KeywordLookupIsExactAndKeepsTheDefault)
{
    // Preset to a value other than the expected 1, so the hit below has to store its code.
    int32_t code = 77;
    EXPECT_TRUE(lookupKeyword(gBooleanTable, "On", &code));
    EXPECT_EQ(code, 1);
    // The hit above stored 1, so the marker is set again before checking that misses store
    // nothing.
    code = 77;
    // The misses differ in case, by a trailing space, by being empty and by being only the
    // beginning of a row's keyword, so neither trimming nor prefix matching can slip in.
    for (const char *miss : {"true", "TRUE", "True ", "", "Tru"}) {
        EXPECT_FALSE(lookupKeyword(gBooleanTable, miss, &code)) << miss;
        EXPECT_EQ(code, 77);
    }
    // A null keyword and a null table both count as a miss and leave the code alone, so a default
    // set beforehand survives.
    EXPECT_FALSE(lookupKeyword(gBooleanTable, nullptr, &code));
    EXPECT_FALSE(lookupKeyword(nullptr, "True", &code));
    EXPECT_EQ(code, 77);
    // First match: "4x6" is 74 and so is "EnvChou4"; the ID rows do not mix.
    EXPECT_TRUE(lookupKeyword(gPaperIDTable, "4x6", &code));
    EXPECT_EQ(code, 74);
}

TEST(Lookups, GetCupsOptionValue)
{
    // cups_option_t holds pointers to non-const char, hence the casts; the literals themselves
    // must not be written to. The last two names differ only in case, which makes the first-match
    // rule visible.
    cups_option_t options[] = {
        {const_cast<char *>("ZLDensity"), const_cast<char *>("2")},
        {const_cast<char *>("media"), const_cast<char *>("A4")},
        {const_cast<char *>("MEDIA"), const_cast<char *>("Letter")},
    };
    // Zero-filled, with only the option array and its count set afterwards.
    zel_raster *r = static_cast<zel_raster *>(calloc(1, sizeof(zel_raster)));
    r->options = options;
    r->numOptions = 3;
    EXPECT_STREQ(getCupsOptionValue(r, "zldensity"), "2");
    EXPECT_STREQ(getCupsOptionValue(r, "Media"), "A4");  // first match
    const char *absent = getCupsOptionValue(r, "number-up");
    // A missing option gives an empty text and not null, so a caller can hand the result straight
    // to atoi and get 0. This is fatal because atoi below must not receive null.
    ASSERT_NE(absent, nullptr);
    EXPECT_STREQ(absent, "");
    EXPECT_EQ(atoi(absent), 0);
    EXPECT_STREQ(getCupsOptionValue(r, nullptr), "");
    EXPECT_STREQ(getCupsOptionValue(nullptr, "media"), "");
    // The array still holds "media" at index 1, but the count now ends before it.
    r->numOptions = 1;
    EXPECT_STREQ(getCupsOptionValue(r, "media"), "");  // only the counted options
    r->numOptions = 0;
    EXPECT_STREQ(getCupsOptionValue(r, "ZLDensity"), "");
    // A negative count is treated as no options.
    r->numOptions = -1;
    EXPECT_STREQ(getCupsOptionValue(r, "ZLDensity"), "");
    // The count alone is not enough: with three options counted but no array, the answer must
    // still be the empty text.
    r->numOptions = 3;
    r->options = nullptr;
    EXPECT_STREQ(getCupsOptionValue(r, "ZLDensity"), "");
    // Only the record came from the heap; the options are a local array of literals.
    free(r);
}

// Each test calls open() first with the PPD lines it needs. The lookups then read the marks left
// in ppd_, and TearDown closes it.
class PpdLookups : public ::testing::Test {
protected:
    void open(const std::string &extra, const char *jobOptions = "")
    {
        std::string path = dir_.file("t.ppd");
        zltest::writeFile(path, zltest::minimalPpd(extra));
        ppd_ = legacy::ppdOpenFile(path.c_str());
        // A fatal failure here returns from open() only, and the calling test goes on with a null
        // PPD.
        ASSERT_NE(ppd_, nullptr);
        // The defaults are marked first so that the job options can replace them; in the other
        // order the defaults would win.
        legacy::ppdMarkDefaults(ppd_);
        cups_option_t *options = nullptr;
        int n = cupsParseOptions(jobOptions, 0, &options);
        legacy::cupsMarkOptions(ppd_, n, options);
        // The parsed options can go at once, because the lookups read the marks kept in the PPD.
        cupsFreeOptions(n, options);
    }
    void TearDown() override
    {
        // The PPD is null when a test failed to open it, and then there is nothing to close.
        if (ppd_)
            legacy::ppdClose(ppd_);
    }
    zltest::TempDir dir_;
    ppd_file_t *ppd_ = nullptr;
};

// The choice names and their codes differ, so a test can tell getPPDMarkedItem, which gives
// "True", from getPPDMarkedItemCode, which gives "(on)".
const char *kGradation =
    "*OpenUI *ZLGradation: PickOne\n*DefaultZLGradation: False\n"
    "*ZLGradation False/Off: \"(off)\"\n*ZLGradation True/On: \"(on)\"\n"
    "*CloseUI: *ZLGradation\n";

TEST_F(PpdLookups, MarkedItemsAndCodes)
{
    open(kGradation, "ZLGradation=True");
    EXPECT_STREQ(getPPDMarkedItem(ppd_, "ZLGradation"), "True");
    EXPECT_STREQ(getPPDMarkedItemCode(ppd_, "ZLGradation"), "(on)");
    EXPECT_TRUE(isMultiColor(ppd_));
    // An unknown keyword, a null keyword and a null PPD all give an empty text rather than null.
    EXPECT_STREQ(getPPDMarkedItem(ppd_, "ZLMissing"), "");
    EXPECT_STREQ(getPPDMarkedItemCode(ppd_, "ZLMissing"), "");
    EXPECT_STREQ(getPPDMarkedItem(ppd_, nullptr), "");
    EXPECT_STREQ(getPPDMarkedItem(nullptr, "ZLGradation"), "");
    EXPECT_STREQ(getPPDMarkedItemCode(nullptr, "ZLGradation"), "");
    EXPECT_FALSE(isMultiColor(nullptr));
}

TEST_F(PpdLookups, MultiColorDefaultIsFalse)
{
    open(kGradation);
    EXPECT_STREQ(getPPDMarkedItem(ppd_, "ZLGradation"), "False");
    EXPECT_FALSE(isMultiColor(ppd_));
}

TEST_F(PpdLookups, MultiColorIgnoresCase)
{
    // The default names the oddly spelled choice exactly, so it is marked without a job option.
    // The case is then ignored by isMultiColor and not by the marking.
    open("*OpenUI *ZLGradation: PickOne\n*DefaultZLGradation: tRUE\n"
         "*ZLGradation tRUE/On: \"\"\n*CloseUI: *ZLGradation\n");
    EXPECT_TRUE(isMultiColor(ppd_));
}

TEST_F(PpdLookups, AttributeTests)
{
    // These are plain attributes and not options, so nothing is marked; the functions read the
    // value and accept "True" in any case but not "Yes".
    open("*ZLTxMediaType: True\n*ZLFastMono: TRUE\n*ZLPaperSizeCheck: Yes\n");
    EXPECT_EQ(isZLTxMediaType(ppd_), 1);
    EXPECT_EQ(isZLFastMono(ppd_), 1);
    EXPECT_EQ(isZLPaperSizeCheck(ppd_), 0);
    EXPECT_EQ(isZLTxMediaType(nullptr), 0);
    EXPECT_EQ(isZLFastMono(nullptr), 0);
    EXPECT_EQ(isZLPaperSizeCheck(nullptr), 0);
    EXPECT_STREQ(getPPDAttrValue(ppd_, "ZLPaperSizeCheck"), "Yes");
    // Unlike the marked-item lookups, a missing attribute gives null, so callers must check before
    // reading the text.
    EXPECT_EQ(getPPDAttrValue(ppd_, "ZLNothing"), nullptr);
    EXPECT_EQ(getPPDAttrValue(nullptr, "ZLFastMono"), nullptr);
}

TEST(Lookups, SetResolution)
{
    // The two bytes are the table's code split up, low byte first. For "1200" the code is 513,
    // which is 2 * 256 + 1, so low is 1 and high is 2.
    struct Case {
        const char *name;
        int result;
        unsigned char low, high;
    } cases[] = {
        {"1200", 0, 1, 2}, {"600", 0, 1, 1}, {"300", 0, 0, 0}, {"400", 0, 4, 4},
        {"720", 1, 0xEE, 0xEE}, {"", 1, 0xEE, 0xEE}, {"1200dpi", 1, 0xEE, 0xEE},
    };
    for (const Case &c : cases) {
        // Two bytes for the code, then the name with its terminating null: 7 bytes for "1200". The
        // buffer has no spare room behind the name.
        std::vector<unsigned char> storage(2 + strlen(c.name) + 1);
        // Marker bytes: a name without a row must return 1 and leave both as they are.
        storage[0] = storage[1] = 0xEE;
        memcpy(storage.data() + 2, c.name, strlen(c.name) + 1);
        auto *data = reinterpret_cast<resolution_data *>(storage.data());
        EXPECT_EQ(setResolution(data), c.result) << c.name;
        EXPECT_EQ(storage[0], c.low) << c.name;
        EXPECT_EQ(storage[1], c.high) << c.name;
    }
    EXPECT_EQ(setResolution(nullptr), 1);
}

TEST(Lookups, SmallHelpers)
{
    // Besides the digits, this tries the characters just outside the three ranges: '/' and ':',
    // '@' and 'G', '`' and 'g'. Everything that is not a hexadecimal digit gives 0, so the result
    // cannot tell '0' from an invalid character.
    for (auto [c, v] : std::vector<std::pair<char, int>>{
             {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', 0}, {'g', 0},
             {':', 0}, {'@', 0}, {'`', 0}, {'/', 0}, {' ', 0}, {'\xFF', 0}, {'\0', 0}})
        EXPECT_EQ(strToChar(c), v) << c;

    // A writable array, because the text is changed in place and the same pointer returned. The
    // two bytes of the accented letter stay as they are, while the z behind them is still
    // converted.
    char text[] = "abc-XYZ_09 \xC3\xA9z";
    EXPECT_EQ(makeUpper(text), text);
    EXPECT_STREQ(text, "ABC-XYZ_09 \xC3\xA9Z");
    EXPECT_EQ(makeUpper(nullptr), nullptr);

    auto *p = static_cast<unsigned char *>(LocalMalloc(4096));
    ASSERT_NE(p, nullptr);
    // The block must arrive zero-filled over its whole length.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(p[i], 0);
    free(p);

#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer by default stops the program on a request this large instead of returning
    // null, so this part is left out under it. The capture must start before the call.
    testing::internal::CaptureStderr();
    void *huge = LocalMalloc(ULONG_MAX, filterJobContext());  // the filter's standard error
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(huge, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // without scanning the text. CUPS reads a filter's standard error by line and takes the level
    // from such a prefix.
    EXPECT_EQ(err.rfind("ERROR: failed to allocate memory(LocalMalloc) ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
#endif
}

}  // namespace
