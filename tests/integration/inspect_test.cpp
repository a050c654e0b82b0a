// The job inspector: masking of credentials, the listing, the pictures of
// pages (colour, grey through the palette, 1-bit) and the zlpcl-inspect
// program itself, on hand-made streams and on real output of the filter.

#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "Inspect.h"
#include "RasterGen.h"
#include "pcldecode.h"

namespace {

using zlinspect::Image;
using zlinspect::Rgb;

// The macro is joined to the literal at compile time, so it must itself expand to a string
// literal.
const std::string kInspect = ZL_BINARY_DIR "/zlpcl-inspect";

// High byte first: 300 is 0x012C and gives the bytes 01 2C. Only the low 16 bits survive, so a
// value above 65535 would wrap.
std::string u16(size_t v)
{
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// A method-5 record: type, 16-bit value, data.
std::string record(int type, size_t value, const std::string &data = "")
{
    // The value is written as given and is not checked against the data, which lets a test write
    // records that do not fit. record(0, 4, four bytes) is 7 bytes long, and record(5, 1) is the 3
    // bytes 05 00 01.
    return std::string(1, static_cast<char>(type)) + u16(value) + data;
}

// Wraps a block in the raster transfer command. The decimal count covers the block alone, so a
// block of 10 bytes becomes the 6 bytes of ESC*b10W and then the data, 16 bytes in all.
std::string transfer(const std::string &block)
{
    return "\x1b*b" + std::to_string(block.size()) + "W" + block;
}

// One band of rows given as unencoded records, in byte units.
std::string bandOf(size_t widthPixels, const std::vector<std::string> &rows)
{
    // All rows go into one block, each as a type 0 record whose value is the row's length in
    // bytes. Rows may therefore hold any byte, zero included.
    std::string block;
    for (const std::string &r : rows)
        block += record(0, r.size(), r);
    // The declared height is the number of rows passed in, so it agrees with the data. The width
    // is in pixels and is independent of the row length; that relation decides whether the reader
    // takes the rows as colour, grey or 1-bit.
    return "\x1b*b5M\x1b*r" + std::to_string(widthPixels) + "S\x1b*r" +
           std::to_string(rows.size()) + "T\x1b*r3A" + transfer(block) + "\x1b*rC";
}

// The hex escape ends at the percent sign, which is no hex digit, so this literal needs no split
// as the reset command does.
const std::string kUel = "\x1b%-12345X";

zlpcl::Job parse(const std::string &s) { return zlpcl::parseJob(s); }

// A filter run on a raster of the given pages with the sample PPD.
zltest::RunResult runOnRaster(const zltest::TempDir &dir, const std::vector<rastergen::RasterPage> &pages,
                              const std::string &options, const std::string &ppd = "")
{
    // The raster name is fixed, so a second run in the same folder overwrites the first one's
    // input.
    const std::string raster = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(raster, pages));
    zltest::FilterArgs a;
    a.inputFile = raster;
    a.options = options;
    a.ppd = ppd.empty() ? zltest::samplePpdPath() : ppd;
    // Temporary files, stored credentials and the home folder all point into the test's folder, so
    // the run does not depend on the account that starts it.
    a.env["TMPDIR"] = dir.path();
    a.env["ZL_CREDENTIALS_DIR"] = dir.path();
    a.env["HOME"] = dir.path();
    zltest::RunResult r = zltest::runFilter(a);
    // Not fatal, since the function returns a value. Callers go on with whatever output there is
    // and stop at their own check of the parsed job.
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

// ---------------------------------------------------------------------------
// Credentials

TEST(InspectMask, EveryValueOfACredentialLineIsMasked)
{
    // Quoted values keep their quotes and bare ones become plain stars. The mask is four stars
    // whatever the value's length, so the listing does not give away how long a password is.
    struct Case {
        const char *line;
        const char *shown;
    } cases[] = {
        {"@PJL ZELACCESSCONTROL ACCOUNT=\"alice\" PASSWORD=\"s3cret pw\" TYPE=2",
         "@PJL ZELACCESSCONTROL ACCOUNT=\"****\" PASSWORD=\"****\" TYPE=****"},
        {"@PJL ZELACCESSCONTROL ID=\"a1b2c3d4\" TYPE=1",
         "@PJL ZELACCESSCONTROL ID=\"****\" TYPE=****"},
        // Empty and one-letter values look the same as long ones.
        {"@PJL ZELACCESSCONTROL ACCOUNT=\"\" PASSWORD=\"x\" TYPE=2",
         "@PJL ZELACCESSCONTROL ACCOUNT=\"****\" PASSWORD=\"****\" TYPE=****"},
        // A quote that never closes hides the rest of the line.
        {"@PJL ZELACCESSCONTROL PASSWORD=\"abc TYPE=2", "@PJL ZELACCESSCONTROL PASSWORD=\"****"},
        {"@PJL ZELACCESSCONTROL ID=", "@PJL ZELACCESSCONTROL ID=****"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(zlinspect::isAccessControlLine(c.line)) << c.line;
        EXPECT_EQ(zlinspect::maskValues(c.line), c.shown) << c.line;
    }
    // An ordinary setting must not be taken for a credential line, or its value would vanish from
    // the listing.
    EXPECT_FALSE(zlinspect::isAccessControlLine("@PJL SET COPIES=2"));
}

// The ZELUSERCODE line is no access control line by itself; it is masked because it stands between
// ZELUSERREQUIREMENT and ZELENDOFSYSTEMCOMMAND. The known lines of that block, LANGUAGE=MJL and
// TYPE=PCPRINTJOB, stay readable, and so do the job name and the copies after it.
TEST(InspectMask, PlugInLinesInsideTheAuthenticationBlockAreMasked)
{
    const std::vector<std::string> lines = {
        "@PJL",
        "@PJL JOB",
        "@PJL ZELUSERREQUIREMENT LANGUAGE=MJL",
        "@PJL ZELUSERCODE CODE=\"4711\"",  // written by a plug-in
        "@PJL ZELACCESSCONTROL ID=\"9f\" TYPE=1",
        "@PJL ZELMFPJOB TYPE=PCPRINTJOB",
        "@PJL ZELENDOFSYSTEMCOMMAND",
        "@PJL JOB NAME=\"Report\"",
        "@PJL SET COPIES=2",
    };
    const std::vector<std::string> expected = {
        "@PJL",
        "@PJL JOB",
        "@PJL ZELUSERREQUIREMENT LANGUAGE=MJL",
        "@PJL ZELUSERCODE CODE=\"****\"",
        "@PJL ZELACCESSCONTROL ID=\"****\" TYPE=****",
        "@PJL ZELMFPJOB TYPE=PCPRINTJOB",
        "@PJL ZELENDOFSYSTEMCOMMAND",
        "@PJL JOB NAME=\"Report\"",
        "@PJL SET COPIES=2",
    };
    // Comparing the whole vectors also pins the number and order of the lines: masking may change
    // a line but not drop one.
    EXPECT_EQ(zlinspect::shownPjlLines(lines), expected);
}

// Runs the filter with user authentication on and then off, which gives the two forms of the
// credential line: account with password, or an ID alone. In both, the line must be in the stream
// and its values must be missing from the listing.
TEST(InspectMask, RealAuthenticationJobListsNoSecret)
{
    zltest::TempDir dir;
    const std::string ppd = dir.file("auth.ppd");
    zltest::writeFile(ppd, zltest::readFile(zltest::samplePpdPath()) +
                               "*APDialogExtension: \"/Library/Printers/ZL/ZELUserAuth.plugin\"\n");
    rastergen::RasterPage page;
    page.width = 40;
    page.height = 20;
    for (const char *use : {"1", "0"}) {
        SCOPED_TRACE(use);
        zltest::RunResult r = runOnRaster(
            dir, {page},
            std::string("ZLUseUserAuth=") + use +
                " ZLUAUserName=carol ZLUAPassword=Sup3rSecret ZLJAUserID=1234",
            ppd);
        const zlpcl::Job job = parse(r.out);
        ASSERT_TRUE(job.ok());
        std::string access;
        for (const std::string &l : job.pjlLines)
            if (zlinspect::isAccessControlLine(l))
                access = l;
        // Without a credential line in the stream, the checks for missing secrets below would pass
        // without testing anything.
        ASSERT_FALSE(access.empty()) << "the filter wrote no credential line";

        std::ostringstream listing;
        zlinspect::listJob(job, r.out.size(), listing);
        const std::string text = listing.str();
        if (std::string(use) == "1") {
            // The password must really be in the raw stream, so that its absence from the listing
            // is the work of the masking.
            ASSERT_NE(r.out.find("Sup3rSecret"), std::string::npos);
            EXPECT_NE(text.find("ZELACCESSCONTROL ACCOUNT=\"****\" PASSWORD=\"****\" TYPE=****"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_NE(text.find("ZELACCESSCONTROL ID=\"****\" TYPE=****"), std::string::npos)
                << text;
        }
        EXPECT_EQ(text.find("Sup3rSecret"), std::string::npos);
        EXPECT_EQ(text.find("carol"), std::string::npos);
        // The ID is not written out in this test, so it is taken from the stream: everything after
        // the first equals sign. A line ending in ID="9f" TYPE=1 gives "9f" TYPE=1 with its
        // quotes, and that text must not appear in the listing.
        EXPECT_EQ(text.find(access.substr(access.find('=') + 1)), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Listing

TEST(InspectList, SmallJobListsEveryItemBandAndPage)
{
    // The reset is written as two literals because E is a hex digit, and "\x1bE" would be read as
    // one oversized escape. The six configuration bytes need an explicit length because they start
    // with a zero byte. The records make three rows: one of type 0 with 4 bytes, one of type 5 and
    // one of type 4.
    const std::string stream = kUel + "@PJL\n@PJL JOB NAME=\"t\"\n@PJL ENTER LANGUAGE=PCL\n" +
                               "\x1b" "E\x1b&l2X\x1b&n6WdPlain\x1b*v6W" +
                               std::string("\x00\x01\x08\x08\x08\x08", 6) +
                               "\x1b*b5M\x1b*r4S\x1b*r3T\x1b*r3A" +
                               transfer(record(0, 4, "\x01\x02\x03\x04") + record(5, 1)) +
                               transfer(record(4, 1)) + "\x1b*rC\x1b*p0X" + "\x0c" +
                               "\x1b" "E" + kUel + "@PJL EOJ\n" + kUel;
    std::ostringstream out;
    zlinspect::listJob(parse(stream), stream.size(), out);
    // The left column is the byte offset. Raster data starts at 105; the transfers take 6 + 10 and
    // 5 + 3 bytes, which puts ESC*rC at 129. The transfers have no lines of their own and are not
    // among the 11 commands, but appear as 2 blocks in the band line. Their 13 bytes are 7 + 3 for
    // the first block and 3 for the second, without the command bytes.
    const std::string expected =
        "job: 168 bytes, 3 universal exits, 4 PJL lines, 11 PCL commands, 1 page\n"
        "         0  UEL\n"
        "         9  PJL  @PJL\n"
        "        14  PJL  @PJL JOB NAME=\"t\"\n"
        "        32  PJL  @PJL ENTER LANGUAGE=PCL\n"
        "        56  PCL  ESCE  (reset)\n"
        "        58  PCL  ESC&l2X  (copies)\n"
        "        63  PCL  ESC&n6W \"Plain\"  (media type)\n"
        "        74  PCL  ESC*v6W [00 01 08 08 08 08]  (configure image data)\n"
        "        85  PCL  ESC*b5M  (compression method)\n"
        "        90  PCL  ESC*r4S  (source width in pixels)\n"
        "        95  PCL  ESC*r3T  (source height in rows)\n"
        "       100  PCL  ESC*r3A  (start raster graphics)\n"
        "       129  PCL  ESC*rC  (end raster graphics)\n"
        "            band 1.1: 3 rows (declared 3), 4 pixels, method 5, 2 blocks, 13 bytes; "
        "records 0:1 1:0 2:0 3:0 4:1 (1 row) 5:1 (1 row)\n"
        "       133  PCL  ESC*p0X  (horizontal position)\n"
        "       138  FF\n"
        "            page 1: 4 x 3 pixels, grey, 4 bytes per row, 1 band, 2 blocks, 13 bytes; "
        "records 0:1 1:0 2:0 3:0 4:1 (1 row) 5:1 (1 row)\n"
        "       139  PCL  ESCE  (reset)\n"
        "       141  UEL\n"
        "       150  PJL  @PJL EOJ\n"
        "       159  UEL\n"
        "total: 1 page, 1 band, 2 blocks, 13 raster bytes; "
        "records 0:1 1:0 2:0 3:0 4:1 (1 row) 5:1 (1 row)\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(InspectList, RealJobHasOneLinePerBandAndPageTotals)
{
    zltest::TempDir dir;
    rastergen::RasterPage page;
    page.width = 300;
    page.height = 600;  // bands of 256, 256 and 88 rows
    page.pattern = rastergen::Pattern::Photo;
    zltest::RunResult r = runOnRaster(dir, {page, page}, "");
    const zlpcl::Job job = parse(r.out);
    ASSERT_TRUE(job.ok());
    std::ostringstream out;
    zlinspect::listJob(job, r.out.size(), out);
    const std::string text = out.str();

    // Only fragments are checked, since sizes and record counts depend on the compression. The
    // fixed numbers follow from the page: 300 colour pixels are 900 bytes per row, two pages of
    // three bands make 6, and 300 pixels at 600 dpi are half an inch, which is 360 decipoints.
    for (const char *line : {"band 1.1: 256 rows (declared 256), 300 pixels, method 5 in pixel units",
                             "band 1.3: 88 rows (declared 88)", "band 2.3: 88 rows",
                             "page 1: 300 x 600 pixels, colour, 900 bytes per row, 3 bands",
                             "page 2: 300 x 600 pixels, colour", "total: 2 pages, 6 bands",
                             "PJL  @PJL COMMENT PREPRINTINFO : PRINTPAGES=2",
                             "PCL  ESC*t360.0H  (destination width in decipoints)"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Three bands cover the 600 rows, so a fourth would mean an empty or repeated band.
    EXPECT_EQ(text.find("band 1.4"), std::string::npos);
    EXPECT_EQ(text.find("errors:"), std::string::npos);

    // The bytes of the band lines add up to the page's and the job's.
    size_t bytes = 0;
    for (const zlpcl::Page &p : job.pages)
        for (const zlpcl::Band &b : p.bands)
            for (size_t s : b.blockSizes)
                bytes += s;
    // The comma and space in front make the match start at the number's first digit; without them,
    // 123 would also be found inside 9123.
    EXPECT_NE(text.find(", " + std::to_string(bytes) + " raster bytes;"), std::string::npos);
}

// A stream the parser rejects is still listed, with its errors counted and each on an indented
// line, so the tool stays useful on broken jobs.
TEST(InspectList, MalformedStreamListsItsErrors)
{
    // Type 9 is a record type the parser does not know, and it is the only error in this stream,
    // which is why the count below is exactly 1.
    const std::string stream = kUel + "@PJL ENTER LANGUAGE=PCL\n\x1b*b5M\x1b*r4S\x1b*r3A" +
                               transfer(record(9, 0)) + "\x1b*rC\x0c";
    const zlpcl::Job job = parse(stream);
    ASSERT_FALSE(job.ok());
    std::ostringstream out;
    zlinspect::listJob(job, stream.size(), out);
    EXPECT_NE(out.str().find("errors: 1\n  "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("unknown record type 9"), std::string::npos) << out.str();
}

// ---------------------------------------------------------------------------
// Pictures

Rgb pixelAt(const Image &img, size_t x, size_t y)
{
    // The image holds three bytes per pixel with no padding between rows. In an image 70 wide,
    // pixel (1, 2) starts at (2 * 70 + 1) * 3 = 423. There is no range check, so callers compare
    // the size first or stay inside the page they built.
    const uint8_t *p = img.rgb.data() + (y * img.width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
}

TEST(InspectRender, ColourPageIsTheRasterItself)
{
    zltest::TempDir dir;
    rastergen::RasterPage page;
    page.width = 70;
    // More than one band of 256 rows, so the picture is right only if the renderer joins the
    // second band, 44 rows, directly below the first.
    page.height = 300;
    page.pattern = rastergen::Pattern::Bars;
    zltest::RunResult r = runOnRaster(dir, {page}, "");
    const zlpcl::Job job = parse(r.out);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.pages.size(), 1u);

    Image img;
    std::string error;
    // The palette is passed for a colour page too, but it must have no effect: the pixels have to
    // equal the raster's own bytes.
    ASSERT_TRUE(zlinspect::renderPage(job.pages[0], zlinspect::greyPalette(), &img, &error))
        << error;
    EXPECT_EQ(img.width, 70u);
    EXPECT_EQ(img.height, 300u);
    EXPECT_TRUE(img.rgb == rastergen::pageBytes(page));
    // The first bar is red.
    EXPECT_EQ(pixelAt(img, 0, 0), (Rgb{255, 0, 0}));

    // Through a PNG file and back, unchanged.
    const std::string png = dir.file("page.png");
    ASSERT_TRUE(zlinspect::writePng(png, img, &error)) << error;
    Image back;
    ASSERT_TRUE(zlinspect::readPng(png, &back, &error)) << error;
    EXPECT_EQ(back.width, img.width);
    EXPECT_EQ(back.height, img.height);
    EXPECT_TRUE(back.rgb == img.rgb);
}

// Follows a grey page from the filter to the picture: the palette is collected from the job's
// commands, and each stored byte is then used as an index into it.
TEST(InspectRender, GreyPageGoesThroughTheJobsPalette)
{
    zltest::TempDir dir;
    rastergen::RasterPage page;
    page.width = 50;
    page.height = 20;
    page.pattern = rastergen::Pattern::Gradient;
    zltest::RunResult r = runOnRaster(dir, {page}, "ZLControl=Gray");
    const zlpcl::Job job = parse(r.out);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.pages.size(), 1u);
    // The loop below reads one byte per pixel, which holds only for grey rows, so another form has
    // to stop the test here.
    ASSERT_EQ(job.pages[0].form, zlpcl::RowForm::Grey);

    const std::vector<zlinspect::Palette> palettes = zlinspect::pagePalettes(job);
    // There is one palette for each page, at the page's own index, because a job may change its
    // palette between pages.
    ASSERT_EQ(palettes.size(), 1u);
    EXPECT_TRUE(palettes[0] == zlinspect::greyPalette());  // the job header's palette

    Image img;
    std::string error;
    ASSERT_TRUE(zlinspect::renderPage(job.pages[0], palettes[0], &img, &error)) << error;
    const zlpcl::Page &p = job.pages[0];
    for (size_t y = 0; y < p.rowCount; ++y)
        for (size_t x = 0; x < p.widthPixels; ++x) {
            // The grey palette maps index i to i, i, i, so the byte in the row must come back in
            // all three channels. The comparison is with the decoded row, not with the raster
            // given to the filter.
            const uint8_t v = p.row(y)[x];
            // Fatal, so a wrong palette gives one message instead of one for each pixel.
            ASSERT_EQ(pixelAt(img, x, y), (Rgb{v, v, v})) << x << "," << y;
        }
}

TEST(InspectRender, PaletteEntriesColourGreyIndexesUntilReset)
{
    // Page 1 after a palette that maps 0 to red and 1 to blue; page 2 after
    // "\x1bE", which restores i,i,i.
    const std::string page = bandOf(3, {std::string("\x00\x01\x02", 3)}) + "\x0c";
    const std::string stream = kUel + "@PJL ENTER LANGUAGE=PCL\n" +
                               "\x1b*v255a0b0c0i*v0a0b255c1I" + page + "\x1b" "E" + page;
    const zlpcl::Job job = parse(stream);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.pages.size(), 2u);
    const std::vector<zlinspect::Palette> palettes = zlinspect::pagePalettes(job);
    ASSERT_EQ(palettes.size(), 2u);

    // Index 2 was never set, so it keeps its grey value on page 1. On page 2 the reset has undone
    // both entries. Page 1 must still be red and blue although the palettes are collected after
    // the whole stream was parsed, so each page keeps the state it was printed with.
    struct Case {
        size_t page;
        Rgb expected[3];
    } cases[] = {
        {0, {{255, 0, 0}, {0, 0, 255}, {2, 2, 2}}},
        {1, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
    };
    for (const Case &c : cases) {
        Image img;
        std::string error;
        ASSERT_TRUE(zlinspect::renderPage(job.pages[c.page], palettes[c.page], &img, &error));
        for (size_t x = 0; x < 3; ++x)
            EXPECT_EQ(pixelAt(img, x, 0), c.expected[x]) << "page " << c.page << " x " << x;
    }
}

TEST(InspectRender, OneBitRowsAreBlackDotsOnWhite)
{
    // 10 pixels in 2 bytes per row: pixels 0, 2 and 9 set in row 0, 1 in row 1.
    const std::string stream = kUel + "@PJL ENTER LANGUAGE=PCL\n" +
                               bandOf(10, {std::string("\xA0\x40", 2), std::string("\x40\x00", 2)}) +
                               "\x0c";
    const zlpcl::Job job = parse(stream);
    ASSERT_TRUE(job.ok());
    ASSERT_EQ(job.pages.size(), 1u);
    // Ten pixels would take 30 bytes as colour and 10 as grey. Two bytes are 10 bits rounded up to
    // whole bytes, so the reader must settle on the 1-bit form.
    ASSERT_EQ(job.pages[0].form, zlpcl::RowForm::Bitmap);
    Image img;
    std::string error;
    ASSERT_TRUE(zlinspect::renderPage(job.pages[0], zlinspect::greyPalette(), &img, &error));
    ASSERT_EQ(img.width, 10u);
    ASSERT_EQ(img.height, 2u);
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // The highest bit is the leftmost pixel. In row 0, A0 is 1010 0000 and sets pixels 0 and 2,
    // and 40 is 0100 0000 and sets pixel 8 + 1 = 9. In row 1 the first 40 sets pixel 1. The last
    // six bits of each row are padding and must not widen the picture.
    for (size_t x = 0; x < 10; ++x) {
        EXPECT_EQ(pixelAt(img, x, 0), (x == 0 || x == 2 || x == 9) ? black : white) << x;
        EXPECT_EQ(pixelAt(img, x, 1), x == 1 ? black : white) << x;
    }
}

TEST(InspectRender, PagesThatCannotBePicturedAreRefused)
{
    // Rows of 5 bytes fit neither 10 colour, grey nor 1-bit pixels.
    const std::string stream = kUel + "@PJL ENTER LANGUAGE=PCL\n" +
                               bandOf(10, {std::string(5, '\x11')}) + "\x0c" + "\x0c";
    const zlpcl::Job job = parse(stream);
    // The second form feed ends a page that has no raster at all, so the loop covers both reasons
    // for refusal: rows of an unknown form and no rows.
    ASSERT_EQ(job.pages.size(), 2u);
    for (const zlpcl::Page &p : job.pages) {
        Image img;
        std::string error;
        // A refusal has to leave a message as well, because that text is what a caller can show.
        EXPECT_FALSE(zlinspect::renderPage(p, zlinspect::greyPalette(), &img, &error));
        EXPECT_FALSE(error.empty());
    }
    zltest::TempDir dir;
    std::vector<std::string> paths;
    std::string error;
    // Rendering the whole job stops at the first page that fails. The error names that page, and
    // no path is reported because no picture came before it.
    EXPECT_FALSE(zlinspect::renderJob(job, dir.file("p"), &paths, &error));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind("page 1: ", 0), 0u) << error;
    EXPECT_TRUE(paths.empty());
}

// ---------------------------------------------------------------------------
// The program

TEST(InspectProgram, ListsAndRendersARealJob)
{
    zltest::TempDir dir;
    rastergen::RasterPage page;
    page.width = 120;
    page.height = 90;
    page.pattern = rastergen::Pattern::Bars;
    // Three equal pages, so each picture can be compared with the same raster and only the file
    // names tell them apart.
    zltest::RunResult r = runOnRaster(dir, {page, page, page}, "");
    const std::string job = dir.file("job.pcl");
    zltest::writeFile(job, r.out);

    zltest::RunResult list = zltest::runCommand({kInspect, "list", job});
    EXPECT_EQ(list.status, 0) << list.err;
    // The size in the first line must be that of the file, byte for byte, as the program read it.
    EXPECT_EQ(list.out.rfind("job: " + std::to_string(r.out.size()) + " bytes, ", 0), 0u)
        << list.out;
    EXPECT_NE(list.out.find("page 3: 120 x 90 pixels, colour"), std::string::npos);

    // Standard input works the same.
    zltest::RunResult fromStdin = zltest::runCommand({kInspect, "list", "-"}, {}, job);
    EXPECT_EQ(fromStdin.status, 0);
    EXPECT_EQ(fromStdin.out, list.out);

    const std::string prefix = dir.file("shot");
    zltest::RunResult render = zltest::runCommand({kInspect, "render", job, prefix});
    EXPECT_EQ(render.status, 0) << render.err;
    // The program prints one path for each picture, in page order, so a script can pick the files
    // up from its output.
    EXPECT_EQ(render.out, prefix + "-1.png\n" + prefix + "-2.png\n" + prefix + "-3.png\n");
    for (int n = 1; n <= 3; ++n) {
        Image img;
        std::string error;
        // Reads through pagePath instead of a name spelled out here, so the library's naming and
        // the names printed by the program have to agree. Pages count from 1.
        ASSERT_TRUE(zlinspect::readPng(zlinspect::pagePath(prefix, n), &img, &error)) << error;
        EXPECT_TRUE(img.rgb == rastergen::pageBytes(page)) << n;
    }
}

// Pins the exit codes: 2 with the usage text for a wrong command line, and 1 when the command was
// understood but the file or the stream failed.
TEST(InspectProgram, FailuresHaveAStatusAndAMessage)
{
    zltest::TempDir dir;
    const std::string bad = dir.file("bad.pcl");
    zltest::writeFile(bad, kUel + "@PJL ENTER LANGUAGE=PCL\n\x1b*b5M\x1b*r4S\x1b*r3A" +
                               transfer(record(9, 0)) + "\x1b*rC\x0c");
    // A valid job with one row of four grey pixels. Rendering it can fail only at writing the
    // picture, which is what the entry with the missing folder needs.
    const std::string good = dir.file("good.pcl");
    zltest::writeFile(good, kUel + "@PJL ENTER LANGUAGE=PCL\n" + bandOf(4, {"\x01\x02\x03\x04"}) +
                                "\x0c");
    // The text has to occur somewhere in the error output. An empty text is found in any string,
    // so the entry that lists the bad job checks its status alone.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{}, 2, "usage: zlpcl-inspect list FILE"},
        {{"list"}, 2, "usage:"},
        {{"render", bad}, 2, "usage:"},
        {{"show", bad}, 2, "usage:"},
        {{"list", dir.file("missing.pcl")}, 1, "missing.pcl: No such file or directory"},
        {{"list", bad}, 1, ""},
        {{"render", bad, dir.file("p")}, 1, "unknown record type 9"},
        {{"render", good, dir.file("no/such/dir/p")}, 1, "No such file or directory"},
    };
    for (const Case &c : cases) {
        // The table holds only the arguments, so the program's path goes in front; the empty entry
        // is then a call with no arguments.
        std::vector<std::string> argv{kInspect};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        zltest::RunResult r = zltest::runCommand(argv);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << testing::PrintToString(c.args) << r.err;
    }
    // A malformed job gives status 1, yet its listing with the error count still goes to standard
    // output.
    zltest::RunResult list = zltest::runCommand({kInspect, "list", bad});
    EXPECT_NE(list.out.find("errors: 1"), std::string::npos) << list.out;
}

}  // namespace
