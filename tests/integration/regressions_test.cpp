// Inputs that the fuzz harnesses and the sanitizers found to break the
// filter, kept as tests through the real binary (the sanitized suite runs
// them under AddressSanitizer and UndefinedBehaviorSanitizer too).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"

using rastergen::RasterPage;
using zltest::FilterArgs;
using zltest::RunResult;
using zltest::TempDir;

namespace {

FilterArgs jobArgs(const TempDir &dir, const std::string &ppd, const std::vector<RasterPage> &pages)
{
    std::string raster = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(raster, pages));
    FilterArgs a;
    a.ppd = ppd;
    a.inputFile = raster;
    a.env["TMPDIR"] = dir.path();
    a.env["ZL_CACHES_DIR"] = dir.path();
    return a;
}

// The PJL lines of a data stream: the text lines after each universal exit
// up to "@PJL ENTER LANGUAGE=PCL".
std::vector<std::string> pjlLines(const std::string &stream)
{
    const std::string uel = "\x1b%-12345X";
    std::vector<std::string> lines;
    size_t pos = stream.find(uel);
    while (pos != std::string::npos) {
        pos += uel.size();
        while (pos < stream.size() && stream.compare(pos, uel.size(), uel) != 0) {
            size_t end = stream.find('\n', pos);
            if (end == std::string::npos)
                end = stream.size();
            lines.push_back(stream.substr(pos, end - pos));
            pos = end + 1;
            if (lines.back() == "@PJL ENTER LANGUAGE=PCL" ||
                lines.back().find("DATA=H") != std::string::npos)
                break;
        }
        pos = stream.find(uel, pos);
    }
    return lines;
}

std::string replace(std::string text, const std::string &from, const std::string &to)
{
    size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    return text;
}

// Found by fuzz_options: the printer's media names come from PPD attribute
// values, which may hold line breaks, other control bytes and (through
// libcups's reading of damaged values) quotes. Written as they stood they
// split the weight line and put lines of the PPD's choosing into the PJL
// job. They are cleaned like every other outside text.
TEST(Regressions, PpdMediaNamesCannotAddPjlLines)
{
    TempDir dir;
    const std::string sample = zltest::readFile(zltest::samplePpdPath());
    const std::string line = "*ZLMediaWeight_Medium: \"MEDIUM\"\n";
    // As the fuzzer wrote it: libcups reads the value up to the zero byte,
    // opening quote included.
    static const char zeroByte[] =
        "*ZLMediaWeight_Medium: \"MED\0\0b0\0\x07\xc5-MediaWeight_MediumHeavy: \"MEDIUMHEAVY\"\n";
    struct Case {
        const char *name;
        std::string value;     // the PPD line that replaces the sample's
        std::string expected;  // the weight line of tray 1
    } cases[] = {
        {"line break", "*ZLMediaWeight_Medium: \"MEDIUM\n@PJL SET COPIES=99\nX\"\n",
         "@PJL SET ZELMEDIAINTRAY1=MEDIUM"},
        {"zero byte", std::string(zeroByte, sizeof zeroByte - 1),
         "@PJL SET ZELMEDIAINTRAY1= MED"},
        {"tab", "*ZLMediaWeight_Medium: \"MED\tIUM\"\n", "@PJL SET ZELMEDIAINTRAY1=MED"},
        {"nothing before the line break", "*ZLMediaWeight_Medium: \"\nMEDIUM\"\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string ppd = dir.file("media.ppd");
        zltest::writeFile(ppd, replace(sample, line, c.value));
        RunResult r = zltest::runFilter(jobArgs(dir, ppd, {RasterPage{}}));
        ASSERT_EQ(r.status, 0) << r.err;
        bool weightLine = false;
        for (const std::string &l : pjlLines(r.out)) {
            EXPECT_EQ(l.rfind("@PJL", 0), 0u) << l;
            EXPECT_NE(l, "@PJL SET COPIES=99");
            for (unsigned char ch : l)
                EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << l;
            if (l.rfind("@PJL SET ZELMEDIAINTRAY", 0) == 0) {
                EXPECT_EQ(l.find('"'), std::string::npos) << l;
                if (l.rfind("@PJL SET ZELMEDIAINTRAY1=", 0) == 0) {
                    weightLine = true;
                    EXPECT_EQ(l, c.expected);
                }
            }
        }
        // A name that cleaning leaves empty gives no weight line at all.
        EXPECT_EQ(weightLine, !c.expected.empty());
    }
}

// Found by fuzz_options: the colour-matching file names come from the PPD
// and go into "DEBUG: " lines when the file cannot be read. A line break in
// a name ended the DEBUG line and let the rest stand as a message of any
// kind ("ERROR: ", "PPD: ") for CUPS to act on.
TEST(Regressions, PpdFileNamesStayInsideTheirDebugLine)
{
    TempDir dir;
    const std::string sample = zltest::readFile(zltest::samplePpdPath());
    std::string ppd = dir.file("ccm.ppd");
    zltest::writeFile(ppd, replace(replace(sample, "Monitor6500k_Contrast.ccm\"",
                                           "Monitor\nERROR: injected\nPPD: ZLTonerSave=True\""),
                                   "\"/usr/share/ZLRasterToPCL/ccm\"",
                                   "\"" + dir.path() + "/ccm\nINFO: folder\""));
    FilterArgs a = jobArgs(dir, ppd, {RasterPage{}});
    a.options = "ZLControl=Office ZLColorRenderStyle=Natural";
    RunResult r = zltest::runFilter(a);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = {"PAGE: 1 1\n", "INFO: Ready to print.\n"};
    EXPECT_EQ(r.messages(), expected) << r.err;
}

// Found by fuzz_page under clang's UndefinedBehaviorSanitizer: the
// sharpening of the photo enhancement indexed the columns left of the first
// one with an unsigned index that wrapped (pointer arithmetic overflow).
// Narrow and short pages reach every edge of the 7 x 7 window.
TEST(Regressions, PhotoEnhancementOfTinyPages)
{
    TempDir dir;
    for (uint32_t width : {1u, 2u, 3u, 7u, 9u}) {
        for (uint32_t height : {1u, 4u, 8u}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            RasterPage page;
            page.width = width;
            page.height = height;
            page.pattern = rastergen::Pattern::Photo;
            FilterArgs a = jobArgs(dir, zltest::samplePpdPath(), {page});
            a.options = "ZLPhotoMode=True";
            RunResult r = zltest::runFilter(a);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find("PAGE: 1 1\n"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
