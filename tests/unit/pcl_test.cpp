// PCL job header, byte for byte, and the paper-name lookup.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestUtil.h"

#include "JobLanguageSupport.h"
#include "Output.h"
#include "pcl.h"
#include "pclPage.h"
#include "pjl.h"

namespace {

using jltest::capture;
using jltest::PpdJob;

// Runs the entry point that writes to standard output and returns the bytes it wrote. The status
// check sits inside the captured call, so a refused header shows as a failure of its own and not
// only as a byte difference.
std::string header(zel_raster *r)
{
    return capture([&] { EXPECT_EQ(pclMakeHeader(r, &r->page), 0); });
}

using zltest::bytes;

// These four commands follow the colour mode command in each header expected here, before the
// configuration or, where there is none, before the closing "\x1b*r0F".
const std::string kFixedDefaults = "\x1b*v1N\x1b*v1O\x1b*l204O\x1b&l0E";
// The number before W is the count of raw bytes that follow it, 6 and then 3. A changed byte list
// needs its count changed too, or the bytes after it would be read as commands.
const std::string kAutoConfiguration = "\x1b*v6W" + bytes({2, 3, 8, 8, 8, 8}) + "\x1b*o3W" +
                                       bytes({6, 4, 6});

// Each value travels as one byte, its low eight bits in two's complement: 25 becomes 0x19, -50
// becomes 0xCE and -3 becomes 0xFD. The mask also keeps a negative int within what a byte can
// hold.
std::string adjustments(int brightness, int contrast)
{
    return "\x1b*o3W" + bytes({6, 0, brightness & 0xFF}) + "\x1b*o3W" + bytes({6, 1, contrast & 0xFF});
}

// Only the default colour mode varies; the other options stay fixed so that the header bytes
// depend on the mode and on the options a test passes. Brightness and contrast list only the
// choice 0, yet the tests pass others such as -50 and expect them to reach the record.
std::string colourPpd(const std::string &defaultControl)
{
    return zltest::minimalPpd("*OpenUI *ZLControl/Color Mode: PickOne\n"
                              "*DefaultZLControl: " + defaultControl + "\n"
                              "*ZLControl Auto/Automatic: \"\"\n"
                              "*ZLControl Office/Office: \"\"\n"
                              "*ZLControl NoPrCm/No Color Matching: \"\"\n"
                              "*ZLControl Gray/Gray: \"\"\n"
                              "*CloseUI: *ZLControl\n"
                              "*OpenUI *ZLPaperSource/Paper Source: PickOne\n"
                              "*DefaultZLPaperSource: Tray1\n"
                              "*ZLPaperSource Tray1/Tray 1: \"\"\n"
                              "*CloseUI: *ZLPaperSource\n"
                              "*OpenUI *ZLMediaType/Media Type: PickOne\n"
                              "*DefaultZLMediaType: Plain\n"
                              "*ZLMediaType Plain/Plain: \"\"\n"
                              "*CloseUI: *ZLMediaType\n"
                              "*OpenUI *ZLResolution/Quality: PickOne\n"
                              "*DefaultZLResolution: 600x600dpi\n"
                              "*ZLResolution 600x600dpi/600 dpi: \"\"\n"
                              "*ZLResolution 1200x1200dpi/1200 dpi: \"\"\n"
                              "*CloseUI: *ZLResolution\n"
                              "*OpenUI *ZLColorBrightness/Brightness: PickOne\n"
                              "*DefaultZLColorBrightness: 0\n"
                              "*ZLColorBrightness 0/0: \"\"\n"
                              "*CloseUI: *ZLColorBrightness\n"
                              "*OpenUI *ZLColorContrast/Contrast: PickOne\n"
                              "*DefaultZLColorContrast: 0\n"
                              "*ZLColorContrast 0/0: \"\"\n"
                              "*CloseUI: *ZLColorContrast\n");
}

TEST(PclJobHeader, AutoColourExample)
{
    PpdJob job(colourPpd("Auto"), "media=Letter ZLColorBrightness=-50 ZLColorContrast=25");
    // Shows that the option did reach the record, so the zeros expected in the header below come
    // from the mode and not from a lost option.
    ASSERT_EQ(job->brightness, -50);
    // Cleared first, so that the 600 checked at the end can only have been stored by the header
    // call.
    job->pclUnit = 0;
    // The Auto mode sends 0 for both adjustments whatever the job asks.
    EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l1H\x1b&n6WdPlain\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O\x1b&b0M" +
                     kFixedDefaults + kAutoConfiguration + adjustments(0, 0) + "\x1b*r0F",
                 header(job.record()));
    EXPECT_EQ(job->pclUnit, 600);
}

TEST(PclJobHeader, OfficeSendsBrightnessAndContrastAsLowBytes)
{
    // No media is named here, and the expected header still carries page size 2, the same as for
    // Letter.
    PpdJob job(colourPpd("Office"), "ZLColorBrightness=-50 ZLColorContrast=25");
    const std::string out = header(job.record());
    // The adjustment bytes are spelled out instead of built with adjustments(), so this test also
    // pins the byte form that helper produces: -50 is 256 - 50 = 206 = 0xCE, and 25 is 0x19.
    EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l1H\x1b&n6WdPlain\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O\x1b&b0M" +
                     kFixedDefaults + kAutoConfiguration + "\x1b*o3W" + bytes({6, 0, 0xCE}) +
                     "\x1b*o3W" + bytes({6, 1, 0x19}) + "\x1b*r0F",
                 out);
}

TEST(PclJobHeader, GrayHeaderWithPalette)
{
    // Differs from the colour cases in each part that can vary: A4 is sent as page size 26, 1200
    // dpi changes both resolution commands, and Gray selects "\x1b&b1M", its own configuration
    // bytes and a palette.
    PpdJob job(colourPpd("Gray"), "media=A4 ZLResolution=1200x1200dpi ZLColorBrightness=7 "
                                  "ZLColorContrast=-3");
    // The palette is a straight grey ramp: entry i has i for all three components, so entry 7
    // reads "*v7a7b7c7i". Entry 0 is written by hand because it alone carries the escape, and
    // entry 255 below because it alone ends in a capital, which closes the combined sequence.
    std::string palette = "\x1b&p0S\x1b*v0a0b0c0i";
    for (int i = 1; i <= 254; ++i) {
        std::string n = std::to_string(i);
        palette += "*v" + n + "a" + n + "b" + n + "c" + n + "i";
    }
    palette += "*v255a255b255c255I";
    const std::string out = header(job.record());
    EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l1H\x1b&n6WdPlain\x1b&u1200D\x1b*t1200R\x1b&l26A\x1b&l0O"
                 "\x1b&b1M" +
                     kFixedDefaults + "\x1b*v6W" + bytes({0, 1, 8, 8, 8, 8}) + "\x1b*o3W" +
                     bytes({6, 4, 6}) + adjustments(7, -3) + palette + "\x1b*r0F",
                 out);
    EXPECT_EQ(job->pclUnit, 1200);
    // 256 entries: the first escaped, 254 unescaped with "i", the last with "I".
    const size_t from = out.find("\x1b&p0S"), to = out.find("\x1b*r0F");
    // Must hold before the count below: with the palette start not found, the search would have no
    // valid place to begin.
    ASSERT_LT(from, to);
    size_t escaped = 0, bare = 0;
    // Counting starts at the palette because the defaults and the configuration before it hold
    // "*v" commands too. The byte before each match tells the two forms apart. The bare ones are
    // the 254 middle entries and the last one, 255 in all.
    for (size_t p = out.find("*v", from); p < to; p = out.find("*v", p + 1))
        ++(out[p - 1] == '\x1b' ? escaped : bare);
    EXPECT_EQ(escaped, 1u);
    EXPECT_EQ(bare, 255u);
}

// Colour control 2 keeps the job's own adjustments, unlike Auto: 50 is sent as 0x32 and -50 as
// 0xCE. Its configuration starts with 0, 3 and is not followed by the "\x1b*o3W" command with 6,
// 4, 6 that the Auto, Office and Gray headers have.
TEST(PclJobHeader, NoPrintColourMatchingConfiguration)
{
    auto r = jltest::blankRecord();
    r->ppd = reinterpret_cast<ppd_file_t *>(1);  // only tested for null
    r->hasColorControl = 1;
    r->colorControl = 2;
    r->brightness = 50;
    r->contrast = -50;
    r->resolutionCode = 1;
    r->paperSize = 2;
    EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l7H\x1b&n1Wd\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O\x1b&b0M" +
                     kFixedDefaults + "\x1b*v6W" + bytes({0, 3, 8, 8, 8, 8}) +
                     adjustments(50, -50) + "\x1b*r0F",
                 header(r.get()));
}

TEST(PclJobHeader, WithoutColourControlNoConfiguration)
{
    // Gray code but no colour-control option: monochrome mode and palette
    // follow the code, the configuration is left out.
    auto r = jltest::blankRecord();
    r->ppd = reinterpret_cast<ppd_file_t *>(1);
    r->resolutionCode = 1;
    r->paperSize = 2;
    // With the same resolution and page size as in the test above, the front of the header is
    // identical, so a difference can only come from the part after the fixed defaults.
    const std::string out = header(r.get());
    EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l7H\x1b&n1Wd\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O\x1b&b0M" +
                     kFixedDefaults + "\x1b*r0F",
                 out);
}

TEST(PclJobHeader, DitheredJobsCarryNoColourConfiguration)
{
    // 1-bit rows go out in the printer's monochrome form, whatever the
    // colour mode: no image-data configuration, adjustments or palette.
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        auto r = jltest::blankRecord();
        r->ppd = reinterpret_cast<ppd_file_t *>(1);
        // Any non-null value marks the job as dithered here. The pointer is made up and must never
        // be followed.
        r->ditherLibrary = reinterpret_cast<void *>(1);
        r->hasColorControl = 1;
        r->colorControl = mode;
        r->resolutionCode = 1;
        r->paperSize = 2;
        const std::string out = header(r.get());
        // The mode still decides one command: 3 gives "\x1b&b1M", while 0 and 1 give "\x1b&b0M".
        // Everything that would normally follow the defaults for these modes is left out.
        EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l7H\x1b&n1Wd\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O" +
                         std::string(mode == 3 ? "\x1b&b1M" : "\x1b&b0M") + kFixedDefaults +
                         "\x1b*r0F",
                     out);
        // The made-up pointer is taken out before the record is destroyed, so that no cleanup can
        // mistake it for a loaded library.
        r->ditherLibrary = nullptr;
    }
}

TEST(PclJobHeader, RefusesNullRecords)
{
    auto r = jltest::blankRecord();
    // A marker value: a refused call has to leave the record as it was, so 77 must still be there
    // afterwards.
    r->pclUnit = 77;
    EXPECT_EQ(capture([&] {
                  EXPECT_EQ(pclMakeHeader(nullptr, &r->page), 1);
                  // This record exists but its ppd was never set, which the other tests do before
                  // they expect a header. Both refusals return 1 and write no byte, not even the
                  // reset.
                  EXPECT_EQ(pclMakeHeader(r.get(), &r->page), 1);
              }),
              "");
    EXPECT_EQ(r->pclUnit, 77);
}

// The commands between the reset and the resolution commands of a blank
// record (copies, duplex, source, long-edge feed, media type).
std::string frontCommands(zel_raster *r)
{
    // Set here so that callers can pass a fresh blank record; without it pclMakeHeader returns 1
    // and writes nothing.
    r->ppd = reinterpret_cast<ppd_file_t *>(1);
    std::string out = header(r);
    // The page size command marks the end of the slice, so the record's paper size must still be
    // 0. Resolution commands come before it and would be included, which is why callers choose
    // resolution code 2, which sends none.
    size_t end = out.find("\x1b&l0A");
    if (out.compare(0, 2, "\x1b" "E") != 0 || end == std::string::npos) {
        // Returning the whole output lets the caller's comparison fail as well, with all the bytes
        // to look at, instead of cutting at a position that was not found.
        ADD_FAILURE() << jltest::printable(out);
        return out;
    }
    return out.substr(2, end - 2);
}

TEST(PclJobHeader, CopiesDuplexAndPaperSource)
{
    // One combination of copy, duplex, source and feed settings, with the commands it must give
    // between the reset and the page size. The has... flags say whether the printer has the option
    // at all; the value beside a flag counts only when the flag is set.
    struct Row {
        const char *name;
        bool deviceCopies, collated;
        int copies;
        bool hasDuplex;
        int duplex;
        int source;
        bool hasManual;
        int manual;
        int size;
        bool hasLongEdge;
        int longEdgeActive;
        std::string expected;
    };
    // Media type 0 has an empty name but still sends its command; the count 1 covers the letter
    // "d" alone. It closes each expected string because the media type comes last in this part of
    // the header.
    const std::string P = "\x1b&n1Wd";  // media PrinterDefault
    // The copy count is sent only for uncollated device copies, so 3 gives "\x1b&l3X" there and 1
    // elsewhere. Duplex codes 1, 2 and 3 send 0, 1 and 2, and code 0 sends 0 as well. Source 4
    // sends 3 for sizes 77 and 79 but 2 for 80. Source 9 does likewise only with manual feed
    // present and on, otherwise it sends 4; it is also the only source shown with a feed direction
    // command. Source 12 sends no source command.
    const std::vector<Row> rows = {
        {"uncollated device copies", true, false, 3, false, 0, 1, false, 0, 0, false, 0,
         "\x1b&l3X\x1b&l1H" + P},
        {"collated device copies", true, true, 3, false, 0, 1, false, 0, 0, false, 0,
         "\x1b&l1X\x1b&l1H" + P},
        {"filter copies", false, false, 3, false, 0, 1, false, 0, 0, false, 0,
         "\x1b&l1X\x1b&l1H" + P},
        {"simplex", false, false, 1, true, 1, 0, false, 0, 0, false, 0,
         "\x1b&l1X\x1b&l0S\x1b&l7H" + P},
        {"long edge", false, false, 1, true, 2, 2, false, 0, 0, false, 0,
         "\x1b&l1X\x1b&l1S\x1b&l5H" + P},
        {"short edge", false, false, 1, true, 3, 3, false, 0, 0, false, 0,
         "\x1b&l1X\x1b&l2S\x1b&l6H" + P},
        {"duplex code 0", false, false, 1, true, 0, 5, false, 0, 0, false, 0,
         "\x1b&l1X\x1b&l0S\x1b&l20H" + P},
        {"manual envelope chou3", false, false, 1, false, 0, 4, false, 0, 77, false, 0,
         "\x1b&l1X\x1b&l3H" + P},
        {"manual envelope you4", false, false, 1, false, 0, 4, false, 0, 79, false, 0,
         "\x1b&l1X\x1b&l3H" + P},
        {"manual other size", false, false, 1, false, 0, 4, false, 0, 80, false, 0,
         "\x1b&l1X\x1b&l2H" + P},
        {"front tray", false, false, 1, false, 0, 6, false, 0, 0, false, 0, "\x1b&l1X\x1b&l4H" + P},
        {"paper feeder", false, false, 1, false, 0, 7, false, 0, 0, false, 0, "\x1b&l1X\x1b&l1H" + P},
        {"normal tray", false, false, 1, false, 0, 8, false, 0, 0, false, 0, "\x1b&l1X\x1b&l1H" + P},
        {"mpt", false, false, 1, false, 0, 9, false, 1, 78, false, 0, "\x1b&l1X\x1b&l4H" + P},
        {"mpt manual envelope", false, false, 1, false, 0, 9, true, 1, 78, false, 0,
         "\x1b&l1X\x1b&l3H" + P},
        {"mpt manual", false, false, 1, false, 0, 9, true, 1, 2, false, 0, "\x1b&l1X\x1b&l2H" + P},
        {"mpt manual off", false, false, 1, false, 0, 9, true, 0, 2, false, 0,
         "\x1b&l1X\x1b&l4H" + P},
        {"mpt long edge", false, false, 1, false, 0, 9, false, 0, 0, true, 1,
         "\x1b&l1X\x1b&l4H\x1b/l2O" + P},
        {"mpt short edge", false, false, 1, false, 0, 9, false, 0, 0, true, 0,
         "\x1b&l1X\x1b&l4H\x1b/l1O" + P},
        {"long edge other tray", false, false, 1, false, 0, 1, false, 0, 0, true, 1,
         "\x1b&l1X\x1b&l1H" + P},
        {"tray 4", false, false, 1, false, 0, 10, false, 0, 0, false, 0, "\x1b&l1X\x1b&l21H" + P},
        {"tray 5", false, false, 1, false, 0, 11, false, 0, 0, false, 0, "\x1b&l1X\x1b&l22H" + P},
        {"unknown source", false, false, 1, false, 0, 12, false, 0, 0, false, 0, "\x1b&l1X" + P},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh record for each row, so that no setting of one row carries over into the next.
        auto r = jltest::blankRecord();
        r->deviceCopies = row.deviceCopies;
        r->collateRequested = row.collated;
        r->copies = row.copies;
        r->hasDuplex = row.hasDuplex;
        r->duplexMode = row.duplex;
        r->paperSource = row.source;
        r->hasManualFeed = row.hasManual;
        r->manualFeed = row.manual;
        r->hasLongEdgeFeed = row.hasLongEdge;
        r->longEdgeFeedActive = row.longEdgeActive;
        r->resolutionCode = 2;  // no resolution commands
        r->paperSize = row.size;  // read by the manual-feed envelope rule
        r->ppd = reinterpret_cast<ppd_file_t *>(1);
        std::string out = header(r.get());
        // The slice ends at this row's own page size command, such as "\x1b&l77A" for the chou3
        // row, because the sizes differ between rows. This works as the sizes used here are sent
        // unchanged.
        size_t end = out.find("\x1b&l" + std::to_string(row.size) + "A");
        ASSERT_NE(end, std::string::npos);
        // Starting at 2 drops the reset, an escape and an "E", from the comparison.
        EXPECT_BYTES(row.expected, out.substr(2, end - 2));
    }
}

TEST(PclJobHeader, MediaTypeCommandsCountTheirBytes)
{
    // An empty name and a null one differ: code 0 sends a command with no name in it, while codes
    // such as 9 and 33 send no media command at all.
    struct Row {
        int code;
        const char *name;  // null: no command
    };
    const std::vector<Row> rows = {
        {0, ""},           {1, "Plain"},         {2, "Recycled"}, {3, "Letterhead"},
        {4, "Bond"},       {5, "Card Stock"},    {6, "Rough"},    {7, "Transparency"},
        {8, "Labels"},     {9, nullptr},         {15, "Labels"},  {16, "Labels"},
        {17, "Glossy"},    {33, nullptr},        {90, nullptr},   {100, nullptr},
    };
    std::vector<Row> all = rows;
    // Codes 91 to 99 all send Plain. Their neighbours 90 and 100 are in the list above as codes
    // without a command, which pins both ends of the range.
    for (int c = 91; c <= 99; ++c)
        all.push_back({c, "Plain"});
    for (int withUserType = 0; withUserType < 2; ++withUserType) {
        std::vector<std::pair<int, std::string>> userTypes;
        // User types 1 to 5 have codes 10 to 14 and types 6 to 20 have codes 18 to 32. The gap
        // leaves out 15 to 17, which are Labels, Labels and Glossy: type 5 is 9 + 5 = 14 and type
        // 6 is 12 + 6 = 18.
        for (int n = 1; n <= 20; ++n)
            userTypes.push_back({n <= 5 ? 9 + n : 12 + n, "UserType" + std::to_string(n)});
        std::vector<std::pair<int, std::string>> cases;
        for (const Row &row : all)
            if (row.name)
                cases.push_back({row.code, row.name});
        // Without support for user types these codes still send the command, with an empty name,
        // just as code 0 does.
        for (auto &u : userTypes)
            cases.push_back({u.first, withUserType ? u.second : ""});
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.first) + (withUserType ? " user types" : ""));
            auto r = jltest::blankRecord();
            // Source 12 and resolution code 2 send nothing, so only the copy count and the media
            // type remain in the slice.
            r->paperSource = 12;
            r->resolutionCode = 2;
            r->mediaType = c.first;
            r->supportPCLMediaTypeUserType = withUserType;
            // The count includes the "d" before the name, hence the 1 added: Plain has 5 letters
            // and gives "\x1b&n6WdPlain".
            EXPECT_BYTES("\x1b&l1X\x1b&n" + std::to_string(c.second.size() + 1) + "Wd" + c.second,
                         frontCommands(r.get()));
        }
        for (const Row &row : all) {
            if (row.name)
                continue;
            SCOPED_TRACE(row.code);
            auto r = jltest::blankRecord();
            r->paperSource = 12;
            r->resolutionCode = 2;
            r->mediaType = row.code;
            // The flag is set here too, because support for user types must not give these codes a
            // command.
            r->supportPCLMediaTypeUserType = withUserType;
            EXPECT_BYTES("\x1b&l1X", frontCommands(r.get()));
        }
    }
    // Spot checks of the counted forms themselves.
    auto r = jltest::blankRecord();
    // The expected strings below are literals, so a counting mistake shared by the loop above and
    // the writer would still show. "Card Stock" has 10 characters with its space, which makes 11
    // with the "d".
    r->paperSource = 12;
    r->resolutionCode = 2;
    r->mediaType = 5;
    EXPECT_BYTES("\x1b&l1X\x1b&n11WdCard Stock", frontCommands(r.get()));
    // Code 24 is user type 24 - 12 = 12. The same record is used again with the flag off to show
    // that the name disappears while the command stays.
    r->mediaType = 24;
    r->supportPCLMediaTypeUserType = 1;
    EXPECT_BYTES("\x1b&l1X\x1b&n11WdUserType12", frontCommands(r.get()));
    r->supportPCLMediaTypeUserType = 0;
    EXPECT_BYTES("\x1b&l1X\x1b&n1Wd", frontCommands(r.get()));
}

TEST(PclJobHeader, ResolutionPageSizeOrientationAndUnit)
{
    // Expected resolution commands for a code and the unit the header must store in the record.
    // The two are separate: codes without commands still store 600.
    struct Row {
        int code;
        std::string commands;
        int unit;
    };
    // Only code 12 gives a unit of 1200. Code 7 asks for 1200 in its second command, written with
    // "/" instead of "*", but keeps the unit at 600.
    const std::vector<Row> rows = {
        {0, "\x1b&u600D\x1b*t600R", 600},   {1, "\x1b&u600D\x1b*t600R", 600},
        {2, "", 600},                        {3, "", 600},
        {4, "", 600},                        {5, "", 600},
        {6, "", 600},                        {7, "\x1b&u600D\x1b/t1200R", 600},
        {8, "\x1b&u600D\x1b*t600R", 600},   {9, "", 600},
        {10, "\x1b&u600D\x1b*t600R", 600},  {11, "", 600},
        {12, "\x1b&u1200D\x1b*t1200R", 1200}, {13, "\x1b&u600D\x1b*t600R", 600},
        {14, "\x1b&u600D\x1b*t600R", 600},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        auto r = jltest::blankRecord();
        r->ppd = reinterpret_cast<ppd_file_t *>(1);
        r->paperSource = 12;
        r->mediaType = 9;
        r->resolutionCode = row.code;
        // No row expects 1, so a header that left the unit alone would fail even for the codes
        // that send no resolution commands.
        r->pclUnit = 1;
        EXPECT_BYTES("\x1b" "E\x1b&l1X" + row.commands + "\x1b&l0A\x1b&l0O\x1b&b0M" + kFixedDefaults +
                         "\x1b*r0F",
                     header(r.get()));
        EXPECT_EQ(r->pclUnit, row.unit);
    }

    // The size in the record and the size sent are separate fields because 65520 goes out as 101;
    // the other sizes here are sent as they are.
    struct SizeRow {
        int size, sent, orientation;
        const char *orientationCommand;
    };
    // Orientations 1 to 4 send 0 to 3, one less than the code. The values outside that range, 0
    // and 5, both send 0.
    const std::vector<SizeRow> sizes = {
        {2, 2, 0, "\x1b&l0O"},     {101, 101, 1, "\x1b&l0O"}, {65520, 101, 2, "\x1b&l1O"},
        {0, 0, 3, "\x1b&l2O"},     {27, 27, 4, "\x1b&l3O"},   {26, 26, 5, "\x1b&l0O"},
    };
    for (const SizeRow &s : sizes) {
        SCOPED_TRACE(s.size);
        auto r = jltest::blankRecord();
        r->ppd = reinterpret_cast<ppd_file_t *>(1);
        r->paperSource = 12;
        r->mediaType = 9;
        r->resolutionCode = 2;
        r->paperSize = s.size;
        r->paperOrientation = s.orientation;
        EXPECT_BYTES("\x1b" "E\x1b&l1X\x1b&l" + std::to_string(s.sent) + "A" + s.orientationCommand +
                         "\x1b&b0M" + kFixedDefaults + "\x1b*r0F",
                     header(r.get()));
    }
}

// The job-start clock line, which may tick between two runs.
std::string withoutClock(std::string out)
{
    // The key and the closing quote stay and only the value between them goes, so
    // ReceptionTime=123" becomes ReceptionTime=". Output without the key comes back unchanged,
    // which lets each writer's bytes pass through here.
    const std::string key = "ReceptionTime=";
    size_t at = out.find(key);
    if (at != std::string::npos)
        out.erase(at + key.size(), out.find('"', at) - at - key.size());
    return out;
}

// A writer handed an output writes there and nothing to standard output;
// its bytes and its changes to the record are those of the entry point that
// writes to standard output.
TEST(HandedOutput, WritersWriteToTheirOwnOutputOnly)
{
    using ToSink = std::function<int(DataSink &, zel_raster *)>;
    using ToStdout = std::function<int(zel_raster *)>;
    // The same writer in both its forms. The lambdas give the differing parameter lists one shape,
    // so a single loop can run them all.
    struct Case {
        const char *name;
        ToSink toSink;
        ToStdout toStdout;
    };
    const Case cases[] = {
        {"job start", [](DataSink &o, zel_raster *r) { return pjlMakeJobStart(o, r); },
         [](zel_raster *r) { return pjlMakeJobStart(r); }},
        {"environment", [](DataSink &o, zel_raster *r) { return pjlMakeEnvironment(o, r, &r->page); },
         [](zel_raster *r) { return pjlMakeEnvironment(r, &r->page); }},
        {"enter PCL", [](DataSink &o, zel_raster *) { return pjlMakeEnterLanguagePCL(o); },
         [](zel_raster *) { return pjlMakeEnterLanguagePCL(); }},
        {"PCL header", [](DataSink &o, zel_raster *r) { return pclMakeHeader(o, r, &r->page); },
         [](zel_raster *r) { return pclMakeHeader(r, &r->page); }},
        {"page header", [](DataSink &o, zel_raster *r) { return pclMakePageHeader(o, r, &r->page); },
         [](zel_raster *r) { return pclMakePageHeader(r, &r->page); }},
        {"band start",
         [](DataSink &o, zel_raster *r) {
             // This form takes the row count as an argument, while the standard output form is
             // given only the page and the record. Passing the record's own count makes the two
             // comparable.
             return pclMakeRasterGraphicsModeStart(o, &r->page, r, r->bandRows);
         },
         [](zel_raster *r) { return pclMakeRasterGraphicsModeStart(&r->page, r); }},
        {"band end", [](DataSink &o, zel_raster *r) { return pclMakeRasterGraphicsModeEnd(o, r); },
         [](zel_raster *r) { return pclMakeRasterGraphicsModeEnd(r); }},
        {"page footer", [](DataSink &o, zel_raster *r) { return pclMakePageFooter(o, r, &r->page); },
         [](zel_raster *r) { return pclMakePageFooter(r, &r->page); }},
        {"job end", [](DataSink &o, zel_raster *r) { return pjlMakeJobEnd(o, r); },
         [](zel_raster *r) { return pjlMakeJobEnd(r); }},
        {"reset", [](DataSink &o, zel_raster *) { return pjlMakeUel(o); },
         [](zel_raster *) { return pjlMakeUel(); }},
    };
    // Both jobs need the same starting state. The unit starts at 1200 although the PPD's default
    // resolution is 600 dpi, so the PCL header has a change to make that the field checks can see.
    auto prepare = [](PpdJob &job, bool extended) {
        job->extendedPageCommands = extended;
        job->outputWidth = 4960;
        job->bandRows = 64;
        job->page.header.HWResolution[0] = job->page.header.HWResolution[1] = 600;
        job->pclUnit = 1200;
        job->pagesSent = 3;
    };
    for (bool extended : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (extended ? ", extended" : ""));
            // Two separate jobs, because the writers change the record: a second run on the same
            // one would start from what the first left behind.
            PpdJob viaStdout(colourPpd("Gray"), "ZLColorBrightness=0");
            PpdJob viaSink(colourPpd("Gray"), "ZLColorBrightness=0");
            prepare(viaStdout, extended);
            prepare(viaSink, extended);
            const std::string expected =
                capture([&] { EXPECT_EQ(c.toStdout(viaStdout.record()), 0); });
            // Two empty outputs would compare equal, so a writer that produced nothing has to fail
            // here.
            ASSERT_FALSE(expected.empty());
            BandBytes band;
            // The outer check is that nothing reached standard output while the band was being
            // filled.
            EXPECT_EQ(capture([&] { EXPECT_EQ(c.toSink(band, viaSink.record()), 0); }), "");
            EXPECT_BYTES(withoutClock(expected),
                         withoutClock(std::string(band.bytes().begin(), band.bytes().end())));
            // Matching bytes are not enough: later parts of a job work from the same record, so
            // what the writer leaves in it has to match as well.
            EXPECT_EQ(viaSink->pclUnit, viaStdout->pclUnit);
            EXPECT_EQ(viaSink->deviceCopyCount, viaStdout->deviceCopyCount);
            EXPECT_EQ(viaSink->duplexWritten, viaStdout->duplexWritten);
        }
    }
}

// The band start takes its row count from the caller, not the record.
TEST(HandedOutput, BandStartUsesTheGivenRowCount)
{
    PpdJob job(colourPpd("Gray"), "");
    job->outputWidth = 4960;
    job->bandRows = 64;
    job->page.header.HWResolution[0] = job->page.header.HWResolution[1] = 600;
    BandBytes band;
    // The const pointer makes the compiler check that this form can run without changing the
    // record.
    const zel_raster *readOnly = job.record();
    EXPECT_EQ(pclMakeRasterGraphicsModeStart(band, job.page(), readOnly, 5), 0);
    // All height values come from the 5 passed in. Width and height are in 720ths of an inch: 4960
    // * 720 / 600 = 5952.0 and 5 * 720 / 600 = 6.0. The record's 64 rows would have given 76.8.
    EXPECT_BYTES("\x1b*b5M\x1b*r4960S\x1b*r5T\x1b*t5952.0H\x1b*t6.0V\x1b*r3A",
                 std::string(band.bytes().begin(), band.bytes().end()));
    EXPECT_EQ(job->bandRows, 64u);
}

TEST(PclPaperNames, MapsNamesWithoutRegardToCase)
{
    struct Row {
        const char *name;
        int number;
    };
    // The whole name has to match, apart from case: "Letter " with a space gives 0, and "Env10" is
    // not taken for Env1. Different names may share a number, as Legal and Legal14 do. B6HALF
    // gives 65520, the size that the header sends as 101.
    const std::vector<Row> rows = {
        {"Letter", 2},       {"letter", 2},       {"LEGAL", 3},      {"Legal14", 3},
        {"Legal13", 9},      {"A4", 26},          {"Com10", 81},     {"monarch", 80},
        {"C5", 91},          {"C6", 125},         {"DL", 90},        {"Env1", 77},
        {"Env2", 78},        {"Env3", 79},        {"EnvFree", 76},   {"Com9", 127},
        {"C4", 126},         {"B6HALF", 65520},   {"b6half", 65520}, {"8.5_SQ", 142},
        {"ZLEnvYou0", 138},  {"PRC8K273x394", 19}, {"Statement", 139}, {"B8", 42},
        // Names of the paper-number table that this lookup does not take.
        {"ZLLegal", 0},      {"Env10", 0},        {"EnvMonarch", 0}, {"EnvC5", 0},
        {"EnvC6", 0},        {"EnvDL", 0},        {"EnvChou3", 0},   {"EnvChou4", 0},
        {"EnvYou4", 0},      {"Envelope4Rotated", 0}, {"Env9", 0},   {"FanFoldGermanLegal", 0},
        {"EnvC4", 0},        {"", 0},             {"Letter ", 0},    {"Custom", 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(pclPaperNameToPaperID(row.name), row.number) << row.name;
    // A null name gives 0, the same answer as an unknown one.
    EXPECT_EQ(pclPaperNameToPaperID(nullptr), 0);
}

}  // namespace
