// The streamed page path through the real binary: bands go out while the
// page's later rows are still on their way; a page that fails after the
// job's first bytes leaves the printer in no raster and no PJL job; the
// collated replay can be canceled; jobs of one queue never share a spool.

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterProcess.h"
#include "FilterRun.h"
#include "RasterGen.h"
#include "pcldecode.h"

using rastergen::RasterPage;
using rastergen::Pattern;
using zltest::FilterArgs;
using zltest::FilterProcess;
using zltest::RunResult;
using zltest::TempDir;

namespace {

const std::string kUel = "\x1b%-12345X";
const std::string kPageEnd = "\x1b*p0X\x1b*p100Y\x0c";

RasterPage page(uint32_t w, uint32_t h, Pattern p, uint32_t dpi = 600)
{
    RasterPage s;
    s.width = w;
    s.height = h;
    s.xdpi = s.ydpi = dpi;
    s.pattern = p;
    return s;
}

std::string uncompressed(const TempDir &dir, const std::vector<RasterPage> &pages)
{
    const std::string path = dir.file("pages.ras");
    EXPECT_TRUE(rastergen::writeRaster(path, pages, rastergen::Format::Uncompressed));
    return zltest::readFile(path);
}

// Bytes of an uncompressed stream up to row `row` of page `index` (the
// pages before it whole): sync word, then per page a 1,796-byte header and
// its rows.
size_t offsetOfRow(const std::vector<RasterPage> &pages, size_t index, size_t row)
{
    size_t at = 4;
    for (size_t i = 0; i < index; ++i)
        at += 1796 + static_cast<size_t>(pages[i].width) * 3 * pages[i].height;
    return at + 1796 + static_cast<size_t>(pages[index].width) * 3 * row;
}

std::vector<std::string> pageLines(const std::string &err)
{
    std::vector<std::string> lines;
    static const std::regex kPage("PAGE: [^\n]*\n");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), kPage); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

TEST(Streaming, FirstBandLeavesBeforeTheLastRowArrives)
{
    TempDir dir;
    // A 600-dpi page of 2,000 rows: eight bands.
    const std::vector<RasterPage> pages = {page(1200, 2000, Pattern::Photo)};
    const std::string stream = uncompressed(dir, pages);
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        FilterArgs a = zltest::sampleJob(dir, "");
        a.inputFile.clear();
        a.env["ZL_THREADS"] = threads;
        FilterProcess p(a);
        // The job header, the page header and three bands' rows.
        const size_t firstPart = offsetOfRow(pages, 0, 3 * 256);
        ASSERT_TRUE(p.feed(stream.substr(0, firstPart)));
        // More than the 64 KiB buffer of compressed rows comes out while
        // the rest of the page has not been written yet.
        EXPECT_TRUE(p.waitFor([&] { return zltest::countOf(p.out(), "\x1b*rC") >= 1 && p.out().size() >= 65536; },
                              20000))
            << p.out().size() << " bytes out; " << p.err();
        ASSERT_TRUE(p.feed(stream.substr(firstPart)));
        EXPECT_EQ(p.finish(), 0) << p.err();
        zlpcl::Job job = zlpcl::parseJob(p.out());
        EXPECT_TRUE(job.ok());
        ASSERT_EQ(job.pages.size(), 1u);
        EXPECT_EQ(job.pages[0].rowCount, 2000u);
    }
}

// Every failure after the job's first byte: the page is closed as far as
// its bands went, the job ends with its PJL end and the universal exit, and
// only the pages that went out whole are counted.
TEST(Streaming, FailuresAfterTheFirstByteCloseThePageAndTheJob)
{
    TempDir dir;
    RasterPage eightBit = page(100, 50, Pattern::Gradient);
    eightBit.bitsPerPixel = 8;
    RasterPage wide = page(11000, 300, Pattern::Random, 1200);
    struct Case {
        const char *name;
        std::vector<RasterPage> pages;
        size_t cutPage, cutRow;       // cut the stream there (cutPage == npos: no cut)
        std::string error;
        size_t pagesCounted;
        size_t pageEnds;              // pages closed in the stream
    };
    const size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {"rows end in the third band of page 2",
         {page(300, 400, Pattern::Text), page(300, 1000, Pattern::Photo)}, 1, 600,
         "ERROR: Page 2: raster data ends early", 1, 2},
        {"rows end in the first band of page 1", {page(300, 1000, Pattern::Photo)}, 0, 100,
         "ERROR: Page 1: raster data ends early", 0, 0},
        {"a bad header after two good pages",
         {page(200, 300, Pattern::Text), page(200, 300, Pattern::Photo), eightBit}, none, 0,
         "ERROR: Page 3: unsupported raster format", 2, 2},
        {"a page too wide for one block after a good page",
         {page(300, 400, Pattern::Text, 1200), wide}, none, 0,
         "ERROR: Page 2: a raster row of 33000 bytes cannot be compressed into one block", 1, 2},
    };
    for (const Case &c : cases) {
        std::string streams[2];
        for (int t = 0; t < 2; ++t) {
            const char *threads = t == 0 ? "1" : "4";
            SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
            std::string data = uncompressed(dir, c.pages);
            if (c.cutPage != none)
                data.resize(offsetOfRow(c.pages, c.cutPage, c.cutRow) + 77);
            const std::string raster = dir.file("cut.ras");
            zltest::writeFile(raster, data);
            FilterArgs a = zltest::sampleJob(dir, raster);
            a.env["ZL_THREADS"] = threads;
            RunResult r = zltest::runFilter(a);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_EQ(pageLines(r.err).size(), c.pagesCounted) << r.err;
            EXPECT_EQ(zltest::countOf(r.out, kPageEnd), c.pageEnds);
            if (c.pageEnds == 0 && c.pagesCounted == 0) {
                EXPECT_TRUE(r.out.empty()) << "nothing of a job that failed before its first byte";
                continue;
            }
            // The stream decodes cleanly: every raster that starts ends,
            // the job ends, and the printer leaves PJL.
            zlpcl::Job job = zlpcl::parseJob(r.out);
            EXPECT_TRUE(job.ok()) << (job.errors.empty() ? "" : job.errors.front());
            EXPECT_EQ(zltest::countOf(r.out, "\x1b*r3A"), zltest::countOf(r.out, "\x1b*rC"));
            EXPECT_EQ(zltest::countOf(r.out, "@PJL EOJ NAME="), 1u);
            ASSERT_GE(r.out.size(), kUel.size());
            EXPECT_EQ(r.out.substr(r.out.size() - kUel.size()), kUel);
            streams[t] = std::regex_replace(r.out, std::regex("ReceptionTime=[^\"]*"), "");
        }
        EXPECT_EQ(streams[0], streams[1]) << c.name << ": the same bytes with one thread and four";
    }
}

// The job's stream, once; 30 copies of it are replayed to a reader that
// stops reading until the filter was canceled.
TEST(Streaming, CancelStopsTheCollatedReplay)
{
    TempDir dir;
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {page(1000, 600, Pattern::Random)}));
    FilterArgs a = zltest::sampleJob(dir, raster);
    const size_t once = zltest::runFilter(a).out.size();
    ASSERT_GT(once, 200000u);
    a.copies = "30";
    FilterProcess p(a);
    // The first copy and some of the replay, then the cancel.
    ASSERT_TRUE(p.waitFor([&] { return p.out().size() > once + 100000; }, 20000)) << p.err();
    p.signal(SIGTERM);
    EXPECT_EQ(p.finish(), 1) << p.err();
    EXPECT_LT(p.out().size(), 29 * once) << "the replay stopped";
    EXPECT_NE(p.err().find("INFO: Job canceled\n"), std::string::npos) << p.err();
    EXPECT_EQ(p.err().find("INFO: Ready to print."), std::string::npos) << p.err();
    const std::string end = "\x1b" "E" + kUel;
    EXPECT_EQ(p.out().substr(p.out().size() - end.size()), end);
}

TEST(Streaming, ReadyToPrintComesAfterTheReplay)
{
    TempDir dir;
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {page(1000, 300, Pattern::Random)}));
    FilterArgs a = zltest::sampleJob(dir, raster);
    a.copies = "2";
    // Nobody reads the data stream yet: the filter is held inside the
    // replay and must not say that the job is ready.
    FilterProcess p(a);
    EXPECT_FALSE(p.waitForErr([&] { return p.err().find("INFO: Ready to print.") != std::string::npos; }, 1500))
        << p.err();
    EXPECT_EQ(p.finish(), 0) << p.err();
    const auto lines = RunResult{0, "", p.err()}.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "INFO: Ready to print.\n");
    EXPECT_EQ(zltest::countOf(p.out(), kPageEnd), 2u);
}

// Two jobs of one queue at the same time, the first held up by a reader
// that does not read: each replays only its own stream.
TEST(Streaming, SimultaneousJobsOfOneQueueKeepTheirOwnSpool)
{
    TempDir dir;
    const std::string rasterA = dir.file("a.ras"), rasterB = dir.file("b.ras");
    ASSERT_TRUE(rastergen::writeRaster(rasterA, {page(600, 400, Pattern::Random)}));
    RasterPage other = page(600, 400, Pattern::Random);
    other.seed = 99;
    ASSERT_TRUE(rastergen::writeRaster(rasterB, {other, other}));
    FilterArgs a = zltest::sampleJob(dir, rasterA);
    a.copies = "3";
    FilterArgs b = zltest::sampleJob(dir, rasterB);
    b.copies = "3";
    b.title = "Other";
    FilterProcess first(a);   // blocks once its output pipe is full
    RunResult second = zltest::runFilter(b);
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(first.finish(), 0) << first.err();
    for (const std::string *out : std::vector<const std::string *>{&first.out(), &second.out}) {
        ASSERT_EQ(out->size() % 3, 0u);
        const size_t third = out->size() / 3;
        EXPECT_EQ(out->substr(third, third), out->substr(0, third));
        EXPECT_EQ(out->substr(2 * third), out->substr(0, third));
    }
    EXPECT_EQ(zltest::countOf(first.out(), kPageEnd), 3u);
    EXPECT_EQ(zltest::countOf(second.out, kPageEnd), 6u);
}

}  // namespace
