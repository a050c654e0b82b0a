// The whole data stream of the real filter, run as CUPS runs it: PJL job
// start, environment with the colour-matching download, enter PCL, PCL job
// header, the pages and the PJL job end, in that order and byte for byte
// where the job language writes them.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestUtil.h"

#include "FilterRun.h"
#include "RasterGen.h"
#include "pcldecode.h"

namespace {

using rastergen::RasterPage;
using zltest::FilterArgs;
using zltest::TempDir;

// Starts and ends the expected frame. The tests count it as well as compare it, so it must stay
// the exact nine bytes.
const std::string UEL = "\x1b%-12345X";

using zltest::bytes;

// The project's PPD, its colour-matching folder pointed at the shipped
// sample files.
std::string samplePpdWithSourceCcm(const TempDir &dir)
{
    // The key includes the opening quote, so the value starts right after it at a + key.size(),
    // and b is the closing quote. The length replaced is b - a - key.size(), which leaves both
    // quotes in place.
    std::string ppd = zltest::readFile(zltest::samplePpdPath());
    const std::string key = "*ZLCCMParamPath: \"";
    size_t a = ppd.find(key);
    EXPECT_NE(a, std::string::npos);
    size_t b = ppd.find('"', a + key.size());
    ppd.replace(a + key.size(), b - a - key.size(), ZL_SOURCE_DIR "/ppd/ccm");
    const std::string path = dir.file("ZLColorLaser.ppd");
    zltest::writeFile(path, ppd);
    return path;
}

// Writes the PPD and the raster into the test's folder and returns arguments a test can still
// change before the run. User, title and copies stay at the defaults of FilterArgs, and the
// expected texts below rely on these.
FilterArgs jobArgs(const TempDir &dir, const std::vector<RasterPage> &pages,
                   const std::string &options)
{
    FilterArgs a;
    a.ppd = samplePpdWithSourceCcm(dir);
    a.inputFile = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(a.inputFile, pages));
    a.options = options;
    // Caches and preferences are looked up in the test's folder, so settings on the machine cannot
    // change the stream.
    a.env["TMPDIR"] = dir.path();
    a.env["ZL_CACHES_DIR"] = dir.path();
    a.env["ZL_PREFERENCES_DIR"] = dir.path();
    return a;
}

// Replaces the reception time (checked for its form) by a fixed mark.
std::string maskTime(const std::string &stream)
{
    // The pattern takes in the closing quote and the newline, so the replacement has to write them
    // again. It accepts any digits in the form 00:00:00 0000/00/00; the form is checked, not the
    // time itself.
    static const std::regex time("ReceptionTime=\\d{2}:\\d{2}:\\d{2} \\d{4}/\\d{2}/\\d{2}\"\n");
    std::smatch m;
    // A missing time is a test failure, but the stream is returned unchanged, so the comparison
    // that follows can still show what was there. Only the first match is replaced, which is
    // enough for a stream holding one job.
    if (!std::regex_search(stream, m, time)) {
        ADD_FAILURE() << "no reception time";
        return stream;
    }
    return m.prefix().str() + "ReceptionTime=<time>\"\n" + m.suffix().str();
}

// The expected PJL start up to the environment. The title is needed in three places: the job name,
// the document name and the accounting line. Pass it in the form the filter writes, after its
// clean-up, and mask the stream first, since the time stands here as the fixed mark.
std::string jobStart(const std::string &title)
{
    return UEL + "@PJL\n@PJL JOB NAME=\"" + title + "\"\n" +
           "@PJL ZELAUXJOBINFO DATA=\"ComputerName=Macintosh\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"UserName=alice\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"ReceptionTime=<time>\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"PortName=ZLTestQueue\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"DocumentName=" + title + "\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"ApplicationName=\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"MultiPage=1\"\n"
           "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"" + title + "\"\n"
           "@PJL SET PERSONALITY=PCL\n"
           "@PJL SET ZELPAPERSIZECHECK=ENABLE\n"
           "@PJL SET ZELPLACEPAGE=CENTER\n"
           "@PJL SET LPARM:PCL ZELPRINTMARGIN=INCH1D6\n";
}

TEST(JobLanguageEndToEnd, OfficeJobFromTheSamplePpd)
{
    TempDir dir;
    RasterPage page;
    page.width = 120;
    page.height = 40;
    // The second page differs only in its pattern, so swapped or repeated pages would show in the
    // pixel check at the end.
    RasterPage second = page;
    second.pattern = rastergen::Pattern::Bars;
    FilterArgs args = jobArgs(dir, {page, second},
                              "ZLControl=Office ZLColorRenderStyle=Vivid ZLPaperSource=Tray2 "
                              "ZLDuplex=DuplexNoTumble ZLHighGlossMode=True");
    zltest::RunResult run = zltest::runFilter(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    const std::string stream = maskTime(run.out);

    const std::string vivid = zltest::readFile(ZL_SOURCE_DIR "/ppd/ccm/Monitor6500k_Vivid.ccm");
    // 768 is 300 in hex, the digits in DATA=H00000300 on the line that goes ahead of the file's
    // bytes. A parameter file of another size would need another line.
    ASSERT_EQ(vivid.size(), 768u);
    // With Tray2 chosen, only one tray gets a media line, ZELMEDIAINTRAY3. The parameter file
    // follows its command line unchanged, and the universal exit after it returns the stream to
    // PJL, so the command that enters PCL can come next.
    const std::string environment = "@PJL SET MANUALFEED=OFF\n"
                                    "@PJL SET DENSITY=0\n"
                                    "@PJL SET ZELMEDIAINTRAY3=MEDIUM\n"
                                    "@PJL SET ZELTONERSAVEMODE=OFF\n"
                                    "@PJL SET DUPLEX=ON\n"
                                    "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n"
                                    "@PJL SET QTY=1\n"
                                    "@PJL SET COPIES=1\n"
                                    "@PJL SET ZELDRUMCLEANINGMODE=OFF\n"
                                    "@PJL SET ORIENTATION=PORTRAIT\n"
                                    "@PJL SET ZELGLOSSYPRINT=ON\n"
                                    "@PJL SET RENDERMODE = COLOR\n"
                                    "@PJL SET ZELCOLORROUTE=ASIC\n"
                                    "@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H00000300\n" +
                                    vivid + UEL;
    // The binary arguments go through bytes() because some are zero, and a zero byte would end a
    // plain literal early. The reset is split in two so that its E is not read as part of the hex
    // escape.
    const std::string pclHeader =
        "\x1b" "E\x1b&l1X\x1b&l1S\x1b&l5H\x1b&n6WdPlain\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O"
        "\x1b&b0M\x1b*v1N\x1b*v1O\x1b*l204O\x1b&l0E\x1b*v6W" +
        bytes({2, 3, 8, 8, 8, 8}) + "\x1b*o3W" + bytes({6, 4, 6}) + "\x1b*o3W" + bytes({6, 0, 0}) +
        "\x1b*o3W" + bytes({6, 1, 0}) + "\x1b*r0F";
    // The fixed part reaches as far as the first page's start position. What follows is compressed
    // raster, which is checked by decoding and not byte for byte.
    const std::string head = jobStart("Test Job") + environment + "@PJL ENTER LANGUAGE=PCL\n" +
                             pclHeader + "\x1b*p0X\x1b*p100Y";
    const std::string tail = "\x1b" "E" + UEL +
                             "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1\n"
                             "@PJL COMMENT PREPRINTINFO : PRINTPAGES=2\n"
                             "@PJL COMMENT PREPRINTINFO : RENDERMODE=COLOR\n"
                             "@PJL COMMENT PREPRINTINFO : DUPLEX=DUPLEX\n"
                             "@PJL EOJ NAME=\"Test Job\"\n" +
                             UEL + UEL;
    // The sizes are unsigned, so a short stream would make the subtractions below wrap. Being
    // strictly greater also leaves at least one byte between the two parts, which the call to
    // back() needs.
    ASSERT_GT(stream.size(), head.size() + tail.size());
    EXPECT_EQ(stream.substr(0, head.size()), head);
    EXPECT_EQ(stream.substr(stream.size() - tail.size()), tail);

    // Between them: the two pages, each ending in a form feed right before
    // the next page or the job end.
    const std::string pages = stream.substr(head.size(), stream.size() - head.size() - tail.size());
    EXPECT_EQ(pages.back(), '\f');
    // The job has one frame around all its pages, so no exit and no PJL line may appear between
    // them.
    EXPECT_EQ(pages.find(UEL), std::string::npos);
    EXPECT_EQ(pages.find("@PJL"), std::string::npos);

    // The reader of the stream sees the same order and the pages' pixels.
    zlpcl::Job job = zlpcl::parseJob(run.out);
    EXPECT_TRUE(job.ok()) << (job.errors.empty() ? "" : job.errors.front());
    ASSERT_EQ(job.pages.size(), 2u);
    const std::vector<RasterPage> specs = {page, second};
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const zlpcl::Page &out = job.pages[p];
        EXPECT_TRUE(out.endedByFormFeed);
        ASSERT_EQ(out.bytesPerRow, 3u * page.width);
        // The filter may give more rows than the page asked for, so only a lower bound is checked.
        // It also keeps the comparison below inside the decoded pixels: 360 bytes by 40 rows are
        // 14400 bytes, compared with the start of the page.
        ASSERT_GE(out.rowCount, page.height);
        const std::vector<unsigned char> want = rastergen::pageBytes(specs[p]);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.pixels.begin()));
    }
    ASSERT_FALSE(job.pjlLines.empty());
    EXPECT_EQ(job.pjlLines.front(), "@PJL");
    EXPECT_EQ(job.pjlLines.back(), "@PJL EOJ NAME=\"Test Job\"");
    EXPECT_EQ(job.uelCount, 5u);  // start, after the download, job end, two closing
}

TEST(JobLanguageEndToEnd, GrayJobWithoutDownloadAndCollatedCopies)
{
    // The filter collates by itself (the sample PPD lets it make the
    // copies): the whole job, frame included, goes out twice.
    TempDir dir;
    RasterPage page;
    page.width = 64;
    page.height = 10;
    FilterArgs args = jobArgs(dir, {page}, "ZLControl=Gray ZLColorRenderStyle=Vivid Collate=True");
    args.copies = "2";
    // Quotes would end the PJL string early and a newline would end the line. Each quote becomes a
    // space and the text from the newline on is dropped, so the expected title is "Gray  copy "
    // with two spaces inside and one at the end.
    args.title = "Gray \"copy\"\nX";
    zltest::RunResult run = zltest::runFilter(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The halves are compared before masking, so the copies must agree in their reception time
    // too. An odd size could not be two equal copies.
    ASSERT_EQ(run.out.size() % 2, 0u);
    const std::string first = run.out.substr(0, run.out.size() / 2);
    EXPECT_EQ(first, run.out.substr(run.out.size() / 2));

    const std::string stream = maskTime(first);
    std::string palette = "\x1b&p0S\x1b*v0a0b0c0i";
    for (int i = 1; i <= 254; ++i) {
        std::string n = std::to_string(i);
        palette += "*v" + n + "a" + n + "b" + n + "c" + n + "i";
    }
    palette += "*v255a255b255c255I";
    // Although a rendering style is asked for, a grey job has no colour route, no download and no
    // exit before it enters PCL. QTY and COPIES stay at 1, because the filter repeats the job
    // itself and a count of 2 would multiply the copies. With no paper source chosen, trays 1 to 7
    // each get a media line.
    const std::string head =
        jobStart("Gray  copy ") +
        "@PJL SET MANUALFEED=OFF\n"
        "@PJL SET DENSITY=0\n"
        "@PJL SET ZELMEDIAINTRAY1=MEDIUM\n@PJL SET ZELMEDIAINTRAY2=MEDIUM\n"
        "@PJL SET ZELMEDIAINTRAY3=MEDIUM\n@PJL SET ZELMEDIAINTRAY4=MEDIUM\n"
        "@PJL SET ZELMEDIAINTRAY5=MEDIUM\n@PJL SET ZELMEDIAINTRAY6=MEDIUM\n"
        "@PJL SET ZELMEDIAINTRAY7=MEDIUM\n"
        "@PJL SET ZELTONERSAVEMODE=OFF\n"
        "@PJL SET DUPLEX=OFF\n"
        "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n"
        "@PJL SET QTY=1\n"
        "@PJL SET COPIES=1\n"
        "@PJL SET ZELDRUMCLEANINGMODE=OFF\n"
        "@PJL SET ORIENTATION=PORTRAIT\n"
        "@PJL SET ZELGLOSSYPRINT=OFF\n"
        "@PJL SET RENDERMODE = GRAYSCALE\n"
        "@PJL ENTER LANGUAGE=PCL\n"
        "\x1b" "E\x1b&l1X\x1b&l0S\x1b&l7H\x1b&n6WdPlain\x1b&u600D\x1b*t600R\x1b&l2A\x1b&l0O"
        "\x1b&b1M\x1b*v1N\x1b*v1O\x1b*l204O\x1b&l0E\x1b*v6W" +
        bytes({0, 1, 8, 8, 8, 8}) + "\x1b*o3W" + bytes({6, 4, 6}) + "\x1b*o3W" + bytes({6, 0, 0}) +
        "\x1b*o3W" + bytes({6, 1, 0}) + palette + "\x1b*r0F\x1b*p0X\x1b*p100Y";
    // The page count is that of one copy, so it is 1 even though two copies are printed.
    const std::string tail = "\x1b" "E" + UEL +
                             "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1\n"
                             "@PJL COMMENT PREPRINTINFO : PRINTPAGES=1\n"
                             "@PJL COMMENT PREPRINTINFO : RENDERMODE=GRAYSCALE\n"
                             "@PJL COMMENT PREPRINTINFO : DUPLEX=SIMPLEX\n"
                             "@PJL EOJ NAME=\"Gray  copy \"\n" +
                             UEL + UEL;
    ASSERT_GT(stream.size(), head.size() + tail.size());
    EXPECT_EQ(stream.substr(0, head.size()), head);
    EXPECT_EQ(stream.substr(stream.size() - tail.size()), tail);
    // The byte right before the job end must be the form feed that ends the page.
    EXPECT_EQ(stream[stream.size() - tail.size() - 1], '\f');
}

TEST(JobLanguageEndToEnd, UninstalledParameterFolderOnlyLosesTheDownload)
{
    // The project's PPD as shipped names the installed folder; where it is
    // missing the job still prints, says why on a DEBUG line, and has no
    // download.
    TempDir dir;
    RasterPage page;
    page.width = 16;
    page.height = 4;
    FilterArgs args = jobArgs(dir, {page}, "ZLControl=Office ZLColorRenderStyle=sRGB");
    // jobArgs has already written a PPD that points to the sample folder. The original is read
    // again, its folder is set to one that does not exist, and the result is written over the same
    // path, so args needs no change.
    std::string ppd = zltest::readFile(zltest::samplePpdPath());
    ppd = std::regex_replace(ppd, std::regex("\\*ZLCCMParamPath: \"[^\"]*\""),
                             "*ZLCCMParamPath: \"" + dir.file("missing") + "\"");
    zltest::writeFile(args.ppd, ppd);
    zltest::RunResult run = zltest::runFilter(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("ZELWRITE"), std::string::npos);
    // The PCL switch follows the colour route line directly, so the exit that would close a
    // download must be left out together with the download.
    EXPECT_NE(run.out.find("@PJL SET ZELCOLORROUTE=ASIC\n@PJL ENTER LANGUAGE=PCL\n"),
              std::string::npos);
    bool debug = false;
    for (const std::string &line : run.errLines()) {
        // A missing parameter file must not raise an error line, since the job itself prints.
        EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
        // The fixed text is tested at the start of the line and the file separately, because the
        // folder in between changes with each run. The chosen style, sRGB, gives the file its
        // name.
        if (line.rfind("DEBUG: Colour-matching parameters not sent: cannot open ", 0) == 0 &&
            line.find("/missing/sRGB.ccm") != std::string::npos)
            debug = true;
    }
    EXPECT_TRUE(debug) << run.err;
}

}  // namespace
