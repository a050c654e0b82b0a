// What a print dialog or an IPP client asks for, through the real filter on
// the project's PPD: the page size however it is named (PPD names, the PWG
// names IPP clients send, PageSize, PageRegion, custom sizes), two-sided and
// grey pages however they are asked for. The stream's paper size command
// (ESC&l<n>A), its PJL paper line, its duplex command and its rows are
// checked.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"
#include "TestUtil.h"

namespace {

using rastergen::RasterPage;
using zltest::FilterArgs;
using zltest::TempDir;

struct Stream {
    std::string paperCommand;  // every ESC&l<n>A, joined by spaces
    std::string pjlPaper;      // the PREPRINTINFO PAPERSIZE line
    std::string dimensions;    // the ZELXDIMENSIONMILLIMETER/ZELYDIMENSIONMILLIMETER lines
    std::string duplex;        // every ESC&l<n>S
    std::string rows;          // every ESC*b<n>M and ESC/b<n>M (grey and colour rows)
    std::string printMode;     // every ESC&b<n>M
    std::string out;
};

std::string allOf(const std::string &text, const std::regex &re)
{
    std::string joined;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        if (!joined.empty())
            joined += ' ';
        joined += it->str();
    }
    return joined;
}

Stream run(const std::string &options)
{
    TempDir dir;
    FilterArgs a = zltest::sampleJob(dir, dir.file("in.ras"));
    RasterPage page;
    page.width = 64;
    page.height = 16;
    EXPECT_TRUE(rastergen::writeRaster(a.inputFile, {page, page}));
    a.options = options;
    zltest::RunResult r = zltest::runFilter(a);
    EXPECT_EQ(r.status, 0) << r.err;
    Stream s;
    // The reception time is the only part that differs from run to run.
    s.out = zltest::maskReceptionTime(r.out);
    s.paperCommand = allOf(r.out, std::regex("\x1b&l[0-9]+A"));
    s.pjlPaper = allOf(r.out, std::regex("@PJL COMMENT PREPRINTINFO : PAPERSIZE=[0-9]+"));
    s.dimensions = allOf(r.out, std::regex("@PJL SET ZEL[XY]DIMENSIONMILLIMETER=[0-9]+"));
    s.duplex = allOf(r.out, std::regex("\x1b&l[0-9]+S"));
    s.rows = allOf(r.out, std::regex("\x1b[*/]b[0-9]+M"));
    s.printMode = allOf(r.out, std::regex("\x1b&b[0-9]+M"));
    return s;
}

// Each media request against the PPD-name request that names the same size.
TEST(DialogOptions, EveryWayOfNamingAPageSizeGivesThePpdSize)
{
    struct Case {
        const char *request;
        const char *same;  // the request whose paper lines it must match
    } cases[] = {
        {"media=na_letter_8.5x11in", "media=Letter"},
        {"media=iso_a4_210x297mm", "media=A4"},
        {"media=iso_a4_210x297mm PageSize=A4", "media=A4"},  // as cupsd passes it on
        {"PageSize=A4", "media=A4"},
        {"PageRegion=A4", "media=A4"},
        {"media=a4", "media=A4"},
        {"media=Tray1,A4", "media=A4"},
        {"media=iso_a5_148x210mm", "media=A5"},
        {"PageSize=A5", "media=A5"},
        {"media=iso_a3_297x420mm", "media=A3"},
        {"media=na_legal_8.5x14in", "media=Legal"},
        {"media=na_executive_7.25x10.5in", "media=Executive"},
        {"media=jis_b5_182x257mm", "media=B5"},
        {"media=na_ledger_11x17in", "media=Tabloid"},
        {"media=na_number-10_4.125x9.5in", "media=Env10"},
        {"media=iso_dl_110x220mm", "media=EnvDL"},
        {"media=na_index-4x6_4x6in", "media=4x6"},
        {"PageSize=B6HALF", "media=B6HALF"},
        // Not a size of the PPD: the PPD's default, the size the page was made for.
        {"media=iso_a0_841x1189mm", ""},
        {"media=Unknown", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Stream got = run(c.request);
        Stream want = run(c.same);
        EXPECT_FALSE(got.paperCommand.empty());
        EXPECT_EQ(got.paperCommand, want.paperCommand);
        EXPECT_EQ(got.pjlPaper, want.pjlPaper);
        EXPECT_EQ(got.dimensions, want.dimensions);
    }
}

// The values of the PPD names and the custom sizes, as today.
TEST(DialogOptions, PaperLinesOfTheMediaTexts)
{
    struct Case {
        const char *request;
        const char *paperCommand;
        const char *pjlPaper;
        const char *dimensions;
    } cases[] = {
        {"", "\x1b&l2A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1", ""},
        {"media=Letter", "\x1b&l2A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1", ""},
        {"media=na_letter_8.5x11in", "\x1b&l2A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1", ""},
        {"media=A4", "\x1b&l26A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=9", ""},
        {"media=iso_a4_210x297mm", "\x1b&l26A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=9", ""},
        {"PageSize=A4", "\x1b&l26A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=9", ""},
        {"media=B6HALF", "\x1b&l101A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=256",
         "@PJL SET ZELXDIMENSIONMILLIMETER=64 @PJL SET ZELYDIMENSIONMILLIMETER=182"},
        // The media text rules decide custom sizes, PWG's custom names too.
        {"media=Custom.300x500", "\x1b&l101A", "@PJL COMMENT PREPRINTINFO : PAPERSIZE=256",
         "@PJL SET ZELXDIMENSIONMILLIMETER=106 @PJL SET ZELYDIMENSIONMILLIMETER=176"},
        {"media=Custom.300x500 PageSize=A4", "\x1b&l101A",
         "@PJL COMMENT PREPRINTINFO : PAPERSIZE=256",
         "@PJL SET ZELXDIMENSIONMILLIMETER=106 @PJL SET ZELYDIMENSIONMILLIMETER=176"},
        {"media=custom_100x150mm_100x150mm", "\x1b&l101A",
         "@PJL COMMENT PREPRINTINFO : PAPERSIZE=256",
         "@PJL SET ZELXDIMENSIONMILLIMETER=0 @PJL SET ZELYDIMENSIONMILLIMETER=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Stream s = run(c.request);
        EXPECT_EQ(s.paperCommand, c.paperCommand);  // in the PCL job header
        EXPECT_EQ(s.pjlPaper, c.pjlPaper);
        EXPECT_EQ(s.dimensions, c.dimensions);
    }
}

// Two-sided and grey pages asked for by IPP clients (sides,
// print-color-mode) and desktop dialogs (Duplex, ColorModel) give the
// streams of ZLDuplex and ZLControl=Gray; the ZL options, when named, decide;
// a job that names none of them is today's stream.
TEST(DialogOptions, SidesAndColourModeGiveTheZLStreams)
{
    struct Case {
        const char *request;
        const char *same;
    } cases[] = {
        {"sides=two-sided-long-edge", "ZLDuplex=DuplexNoTumble"},
        {"sides=two-sided-short-edge", "ZLDuplex=DuplexTumble"},
        {"Duplex=DuplexNoTumble", "ZLDuplex=DuplexNoTumble"},
        {"Duplex=DuplexTumble", "ZLDuplex=DuplexTumble"},
        {"print-color-mode=monochrome", "ZLControl=Gray"},
        {"ColorModel=Gray", "ZLControl=Gray"},
        {"sides=two-sided-long-edge print-color-mode=monochrome",
         "ZLDuplex=DuplexNoTumble ZLControl=Gray"},
        {"Duplex=DuplexNoTumble ColorModel=Gray", "ZLDuplex=DuplexNoTumble ZLControl=Gray"},
        {"sides=one-sided print-color-mode=color", ""},
        {"sides=two-sided-long-edge ZLDuplex=None print-color-mode=monochrome ZLControl=Auto", ""},
        {"Duplex=DuplexTumble ZLDuplex=DuplexNoTumble ColorModel=Gray ZLControl=Office",
         "ZLDuplex=DuplexNoTumble ZLControl=Office"},
    };
    const Stream plain = run("");
    EXPECT_EQ(plain.duplex, "\x1b&l0S");
    const Stream grey = run("ZLDuplex=DuplexNoTumble ZLControl=Gray");
    EXPECT_EQ(grey.duplex, "\x1b&l1S");
    EXPECT_EQ(grey.printMode, "\x1b&b1M");
    EXPECT_NE(grey.rows, plain.rows);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Stream got = run(c.request);
        Stream want = run(c.same);
        EXPECT_EQ(got.duplex, want.duplex);
        EXPECT_EQ(got.printMode, want.printMode);
        EXPECT_EQ(got.rows, want.rows);
        EXPECT_TRUE(got.out == want.out) << "the streams differ";
    }
}

}  // namespace
