// The job driver through the real binary, as CUPS runs it: arguments, PPD
// and raster failures, page messages, the band plan, spool, debug and
// collated copies, and the header checks that keep bad pages from crashing.

#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"
#include "TestUtil.h"

using rastergen::RasterPage;
using rastergen::Pattern;
using zltest::FilterArgs;
using zltest::RunResult;
using zltest::TempDir;

namespace {

// Each test writes a raster file into its own temporary folder, runs the filter on it as a
// separate process, and checks exit status, standard output and standard error. rasterFile and
// jobArgs build a job that should succeed, and a test then changes just the fields it is about.
// commandValues and count pick PCL commands out of the output stream, so the checks rest on what a
// printer would receive. No state passes between tests, but rasterFile gives the same path for
// every call with the default name in one folder, so a run must finish before the next such call.
std::string rasterFile(const TempDir &dir, const std::vector<RasterPage> &pages,
                       rastergen::Format format = rastergen::Format::Compressed,
                       const std::string &name = "in.ras")
{
    std::string path = dir.file(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string. A failed write is recorded and the test goes on
    // with the path.
    EXPECT_TRUE(rastergen::writeRaster(path, pages, format));
    return path;
}

FilterArgs jobArgs(const TempDir &dir, const std::string &raster)
{
    return zltest::sampleJob(dir, raster);
}

// Every value of a PCL command such as "\x1b*r<n>T", in stream order.
std::vector<long> commandValues(const std::string &stream, const std::string &prefix, char final)
{
    std::vector<long> values;
    size_t pos = 0;
    while ((pos = stream.find(prefix, pos)) != std::string::npos) {
        // Stepping past the prefix before anything else guarantees progress, even when no number
        // follows it.
        pos += prefix.size();
        size_t end = pos;
        // The cast matters because the stream is binary: isdigit is undefined for a negative char.
        while (end < stream.size() && (isdigit(static_cast<unsigned char>(stream[end])) || stream[end] == '-'))
            ++end;
        // Several commands share a prefix, so a match counts only with at least one digit and the
        // wanted final letter. With prefix "\x1b*r" and final 'T', "\x1b*r256T" yields 256, while
        // "\x1b*r3A" ends in the wrong letter and "\x1b*rC" has no number.
        if (end < stream.size() && end > pos && stream[end] == final)
            values.push_back(std::stol(stream.substr(pos, end - pos)));
        pos = end;
    }
    return values;
}

size_t count(const std::string &haystack, const std::string &needle)
{
    return zltest::countOf(haystack, needle);
}

TEST(Driver, RejectsBadInvocationsWithTheExactMessage)
{
    TempDir dir;
    std::string raster = rasterFile(dir, {RasterPage{}});
    std::string noModel = dir.file("nomodel.ppd");
    std::string model = zltest::minimalPpd("");
    // The pattern takes the whole line with its line feed, so the PPD stays well formed and lacks
    // just this one attribute.
    std::string withoutModel = std::regex_replace(model, std::regex("\\*ModelName:[^\n]*\n"), "");
    zltest::writeFile(noModel, withoutModel);
    std::string noNick = dir.file("nonick.ppd");
    zltest::writeFile(noNick, std::regex_replace(model, std::regex("\\*NickName:[^\n]*\n"), ""));

    struct Case {
        const char *name;
        FilterArgs args;
        std::string err;
    };
    std::vector<Case> cases;
    {
        FilterArgs a = jobArgs(dir, raster);
        // The file argument is optional, so argc 6 and 7 are both valid. This case and the next
        // sit just outside that range on either side.
        a.argcOverride = 5;
        cases.push_back({"argc 5", a, "ERROR: ZLRasterToPCL job-id user title copies options [file]\n"});
    }
    {
        FilterArgs a = jobArgs(dir, raster);
        a.extraArgs = {"extra"};
        cases.push_back({"argc 8", a, "ERROR: ZLRasterToPCL job-id user title copies options [file]\n"});
    }
    {
        FilterArgs a = jobArgs(dir, raster);
        a.unsetPpd = true;
        cases.push_back({"no PPD", a, "ERROR: PPD environment variable not set!\n"});
    }
    {
        FilterArgs a = jobArgs(dir, raster);
        a.ppd = dir.file("missing.ppd");
        cases.push_back({"missing PPD", a, "ERROR: Unable to load PPD file \"" + a.ppd + "\"!\n"});
    }
    {
        FilterArgs a = jobArgs(dir, raster);
        a.ppd = noModel;
        cases.push_back({"no model", a, "ERROR: No ModelName attribute in PPD file \"" + noModel + "\"!\n"});
    }
    {
        FilterArgs a = jobArgs(dir, raster);
        a.ppd = noNick;
        cases.push_back({"no nickname", a, "ERROR: No NickName attribute in PPD file \"" + noNick + "\"!\n"});
    }
    {
        // The file is never created. The expected message still names it "-", followed by the
        // system's text for the error.
        FilterArgs a = jobArgs(dir, dir.file("absent.ras"));
        cases.push_back({"missing raster", a,
                         "ERROR: Unable to open raster file -: No such file or directory\n"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = zltest::runFilter(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        std::vector<std::string> errors = r.messages();
        // ASSERT guards the index below: with no message at all, errors[0] would be out of bounds.
        // It also ends the test at the first such case, so later rows do not run.
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_EQ(errors[0], c.err);
    }
}

TEST(Driver, StreamWithoutPagesIsReportedButNotAFailure)
{
    TempDir dir;
    std::string empty = rasterFile(dir, {});
    zltest::writeFile(dir.file("garbage.ras"), "this is not a raster stream");
    for (const std::string &input : {empty, dir.file("garbage.ras"), std::string()}) {
        FilterArgs a = jobArgs(dir, input);
        if (input.empty())
            a.stdinFile = "/dev/null";  // standard input without argv[6]
        RunResult r = zltest::runFilter(a);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("ERROR: No pages found!\n"), std::string::npos) << r.err;
        // Exit status 0 alone does not mean that something was printed, so the readiness message
        // must be absent as well.
        EXPECT_EQ(r.err.find("INFO: Ready to print."), std::string::npos);
    }
}

TEST(Driver, ReportsEveryPageAndReadiness)
{
    TempDir dir;
    RasterPage page;
    // The copy count in the page header is only reported, as the second number of "PAGE: 1 3". It
    // does not multiply the pages in the stream, which the footer count at the end of the loop
    // checks: 2, not 6.
    page.copies = 3;
    std::string raster = rasterFile(dir, {page, page});
    // Standard input as well as the file argument.
    for (bool viaStdin : {false, true}) {
        FilterArgs a = jobArgs(dir, raster);
        if (viaStdin) {
            a.stdinFile = raster;
            a.omitFileArg = true;
        }
        RunResult r = zltest::runFilter(a);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        // Debug lines are dropped so that the comparison below can fix the exact text and order of
        // all the others.
        for (const std::string &l : r.errLines())
            if (l.rfind("DEBUG: ", 0) != 0)
                lines.push_back(l);
        EXPECT_EQ(lines, (std::vector<std::string>{"INFO: Printing page 1\n", "PAGE: 1 3\n",
                                                   "INFO: Printing page 2\n", "PAGE: 2 3\n",
                                                   "INFO: Ready to print.\n"}));
        EXPECT_EQ(count(r.out, "\x1b*p100Y\x0c"), 2u);
    }
}

TEST(Driver, PlansBandsOfAtMost256Rows)
{
    TempDir dir;
    struct Case {
        uint32_t height, dpi;
        size_t bands;
        long last;
    } cases[] = {
        {6600, 600, 26, 200},   // 25 bands of 256 and one of 200
        {200, 600, 1, 200},
        {256, 600, 1, 256},
        {30000, 600, 118, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        RasterPage page;
        page.width = 8;
        page.height = c.height;
        page.xdpi = page.ydpi = c.dpi;
        page.pattern = Pattern::Random;
        RunResult r = zltest::runFilter(jobArgs(dir, rasterFile(dir, {page})));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<long> rows = commandValues(r.out, "\x1b*r", 'T');
        // Every row of the table expects at least one band, so passing this also makes rows.back()
        // valid.
        ASSERT_EQ(rows.size(), c.bands);
        // Only the last band may be short. With a single band the loop body never runs and the
        // check after it covers that band.
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            EXPECT_EQ(rows[i], 256);
        EXPECT_EQ(rows.back(), c.last);
        // Each band must open and close its own raster block, so both commands occur once per
        // band.
        EXPECT_EQ(count(r.out, "\x1b*r3A"), c.bands);
        EXPECT_EQ(count(r.out, "\x1b*rC"), c.bands);
        // Every transfer must carry at least one byte and at most 32,767, whichever band it
        // belongs to.
        for (long length : commandValues(r.out, "\x1b*b", 'W')) {
            EXPECT_GT(length, 0);
            EXPECT_LE(length, 32767);
        }
    }
}

TEST(Driver, CollatesCopiesByReplayingTheSpoolFile)
{
    TempDir dir;
    std::string raster = rasterFile(dir, {RasterPage{}, RasterPage{}});
    FilterArgs once = jobArgs(dir, raster);
    RunResult single = zltest::runFilter(once);
    ASSERT_EQ(single.status, 0) << single.err;

    FilterArgs a = jobArgs(dir, raster);
    a.copies = "3";
    RunResult r = zltest::runFilter(a);
    ASSERT_EQ(r.status, 0) << r.err;
    // The job three times over, the first copy as it was rendered.
    ASSERT_EQ(r.out.size() % 3, 0u);
    const size_t third = r.out.size() / 3;
    // Only the sizes are compared with the separate run, because the stream holds a reception time
    // that may differ between runs. Copies within one run are replayed from the same bytes and
    // must be identical.
    EXPECT_EQ(third, single.out.size());
    EXPECT_EQ(r.out.substr(third, third), r.out.substr(0, third));
    EXPECT_EQ(r.out.substr(2 * third), r.out.substr(0, third));
    // The spool copy had no name and is gone.
    EXPECT_EQ(zltest::runCommand({"/bin/ls", "-A", dir.path()}).out, "in.ras\n");

    // No replay: one copy, collation not asked for, or the printer collates.
    FilterArgs uncollated = jobArgs(dir, raster);
    uncollated.copies = "3";
    uncollated.options = "com.apple.print.PrintSettings.PMCopyCollate..b.=false";
    FilterArgs hard = jobArgs(dir, raster);
    hard.copies = "3";
    hard.options = "ZLHardCollate=True";
    // All three jobs must send the two pages once. If the filter replayed the stream for three
    // copies, six page ends would be counted.
    for (const FilterArgs &b : {once, uncollated, hard}) {
        RunResult s = zltest::runFilter(b);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(count(s.out, "\x1b*p100Y\x0c"), 2u) << b.options;
    }
}

TEST(Driver, DebugModeWritesTheStreamToTheCachesFolderOnly)
{
    TempDir dir;
    std::string raster = rasterFile(dir, {RasterPage{}});
    FilterArgs a = jobArgs(dir, raster);
    a.options = "ZLOutputToFile=True";
    RunResult r = zltest::runFilter(a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    std::string file = zltest::readFile(dir.file("__ZelOutput__.dat"));
    FilterArgs normal = jobArgs(dir, raster);
    // Sizes again, not contents, since these are two runs with their own reception times.
    EXPECT_EQ(file.size(), zltest::runFilter(normal).out.size());
    EXPECT_EQ(count(file, "\x1b*p100Y\x0c"), 1u);
}

// Debug mode with collated copies: the first copy in the first debug file,
// the further ones replayed from it into the second, nothing on the output.
TEST(Driver, DebugModeKeepsCollatedCopiesInTheSecondDebugFile)
{
    TempDir dir;
    std::string raster = rasterFile(dir, {RasterPage{}});
    // Two runs: their reception times may differ by a second.
    const std::string single = zltest::maskReceptionTime(zltest::runFilter(jobArgs(dir, raster)).out);
    // Without this an empty stream would make the comparisons below pass with nothing written.
    ASSERT_FALSE(single.empty());
    FilterArgs a = jobArgs(dir, raster);
    a.copies = "3";
    a.options = "ZLOutputToFile=True";
    RunResult r = zltest::runFilter(a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(zltest::maskReceptionTime(zltest::readFile(dir.file("__ZelOutput__.dat"))), single);
    // Three copies in all: one in the first file and the remaining two, back to back, in the
    // second.
    EXPECT_EQ(zltest::maskReceptionTime(zltest::readFile(dir.file("__ZelOutput2__.dat"))), single + single);
}

TEST(Driver, SpoolCopyCannotBeReachedByName)
{
    TempDir dir;
    std::string raster = rasterFile(dir, {RasterPage{}});
    FilterArgs a = jobArgs(dir, raster);
    a.copies = "2";
    // Whatever waits at the name the spool file once had - a file anyone
    // may read and write, a link to a victim, a FIFO, a folder - is left
    // alone, and the job's copies come from its own stream.
    std::string victim = dir.file("victim");
    zltest::writeFile(victim, "precious");
    struct Planted {
        const char *printer;
        // Returns 0 on success, like the system calls the lambdas end in. The lambdas capture
        // nothing, which is what lets them convert to a plain function pointer.
        int (*plant)(const std::string &path, const std::string &victim);
    } planted[] = {
        {"Open", [](const std::string &p, const std::string &) {
             zltest::writeFile(p, "");
             // chmod sets the mode regardless of the umask, so the file really is open to
             // everyone.
             return chmod(p.c_str(), 0666);
         }},
        {"Link", [](const std::string &p, const std::string &v) { return symlink(v.c_str(), p.c_str()); }},
        {"Hard", [](const std::string &p, const std::string &v) { return ::link(v.c_str(), p.c_str()); }},
        {"Fifo", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0666); }},
        {"Folder", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0777); }},
        {"../escape", nullptr},
    };
    for (const Planted &c : planted) {
        SCOPED_TRACE(c.printer);
        // The planted name is the fixed prefix plus the printer name, which is why each row also
        // sets its own printer for the job.
        std::string name = dir.file(std::string("__ZelOutput__") + c.printer);
        if (c.plant) {
            ASSERT_EQ(c.plant(name, victim), 0);
        }
        a.printer = c.printer;
        // A filter that opened the planted FIFO could block here, as nothing reads from the other
        // end.
        RunResult r = zltest::runFilter(a);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.out.empty());
        ASSERT_EQ(r.out.size() % 2, 0u);
        EXPECT_EQ(r.out.substr(0, r.out.size() / 2), r.out.substr(r.out.size() / 2));
        // Both link rows lead to this file, so a write through either the symbolic or the hard
        // link would show here.
        EXPECT_EQ(zltest::readFile(victim), "precious");
        struct stat st;
        // lstat looks at the entry itself, not at what a link points to. The link count leaves out
        // the hard link, a regular file that rightly holds the 8 bytes of "precious". What remains
        // is the world-writable file, which must still be empty.
        if (c.plant && lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            EXPECT_EQ(st.st_size, 0) << "nothing of the job in a file another account can read";
        }
    }
}

TEST(Driver, InconsistentHeadersEndTheJobWithAnError)
{
    TempDir dir;
    RasterPage eightBit;
    eightBit.bitsPerPixel = 8;
    eightBit.width = 30;  // bytes per line 90 = 3 x width, 8 bits claimed
    RasterPage zeroRes;
    zeroRes.ydpi = 0;
    struct Case {
        const char *name;
        RasterPage page;
    } cases[] = {{"8 bits per pixel", eightBit}, {"resolution 0", zeroRes}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A good page goes first, so the test shows that page 1 is still reported and that the
        // error names the right page.
        RunResult r = zltest::runFilter(jobArgs(dir, rasterFile(dir, {RasterPage{}, c.page})));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("PAGE: 1 1\n"), std::string::npos);
        EXPECT_NE(r.err.find("ERROR: Page 2: "), std::string::npos) << r.err;
        // The search is case-sensitive, so the "Page 2" in the error message does not match.
        EXPECT_EQ(r.err.find("PAGE: 2"), std::string::npos);
    }
}

TEST(Driver, TruncatedPageIsAnErrorNotAPrintedPage)
{
    TempDir dir;
    RasterPage page;
    page.height = 300;
    // Uncompressed, so that cutting the end of the file removes pixel bytes directly. The page
    // must hold more than the 5,000 bytes cut below, or the cut would reach its header and lead to
    // a different message.
    std::string raster = rasterFile(dir, {page}, rastergen::Format::Uncompressed);
    std::string data = zltest::readFile(raster);
    zltest::writeFile(raster, data.substr(0, data.size() - 5000));
    RunResult r = zltest::runFilter(jobArgs(dir, raster));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: Page 1: raster data ends early"), std::string::npos) << r.err;
    // A page is reported only once it is complete, so a job that fails in its first page has no
    // page line at all.
    EXPECT_EQ(r.err.find("PAGE: "), std::string::npos);
}

TEST(Driver, GradationReadsEachPageOnlyOnce)
{
    // With gradation the page buffer is four times the page; the read must
    // still take only the page's own rows, so the second page survives.
    TempDir dir;
    std::string ppd = dir.file("gradation.ppd");
    zltest::writeFile(ppd, zltest::minimalPpd(
                               "*OpenUI *ZLGradation/Gradation: Boolean\n"
                               "*OrderDependency: 20 AnySetup *ZLGradation\n"
                               "*DefaultZLGradation: True\n"
                               "*ZLGradation True/On: \"\"\n"
                               "*ZLGradation False/Off: \"\"\n"
                               "*CloseUI: *ZLGradation\n"));
    RasterPage page;
    page.height = 64;
    // Three pages stored back to back without compression: a read that took more than its 64 rows
    // would eat into the next page, and the line for page 3 would not appear.
    std::string raster = rasterFile(dir, {page, page, page}, rastergen::Format::Uncompressed);
    FilterArgs a = jobArgs(dir, raster);
    a.ppd = ppd;
    RunResult r = zltest::runFilter(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("PAGE: 3 1\n"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(Driver, RowTooWideForOneTransferEndsTheJobWithAnError)
{
    // 11,000 colour pixels of noise: 33,000 bytes that no method shortens,
    // more than one raster transfer can carry.
    TempDir dir;
    RasterPage page;
    // 11,000 pixels of 3 bytes make 33,000 bytes, 233 more than the 32,767 that the band test
    // accepts as the longest transfer.
    page.width = 11000;
    page.height = 3;
    page.xdpi = page.ydpi = 1200;
    // The noise is essential: a row with repeated bytes could be compressed below the limit, and
    // the job would then print.
    page.pattern = Pattern::Random;
    RunResult r = zltest::runFilter(jobArgs(dir, rasterFile(dir, {page})));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: Page 1: a raster row of 33000 bytes cannot be compressed into one block\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("PAGE: "), std::string::npos);
}

}  // namespace

namespace {

TEST(Driver, PrinterDefaultOutputChoiceCollatesThroughTheSpoolFile)
{
    // "PrinterDefault" sends the stream to standard output like "False"; the
    // filter's own collated copies then come from the spool file, never from
    // a debug file left in the caches folder by an earlier job.
    TempDir dir;
    std::string ppd = dir.file("default-output.ppd");
    std::string text = zltest::readFile(zltest::samplePpdPath());
    const std::string choice = "*ZLOutputToFile False/Off: \"\"\n";
    // The sample PPD must contain this exact line. Otherwise find gives npos and the replace below
    // would throw instead of failing with a clear message.
    ASSERT_NE(text.find(choice), std::string::npos);
    text.replace(text.find(choice), choice.size(),
                 choice + "*ZLOutputToFile PrinterDefault/Printer Default: \"\"\n");
    zltest::writeFile(ppd, text);
    // Planted as a trap: a filter that took its second copy from here would send halves that
    // differ.
    zltest::writeFile(dir.file("__ZelOutput__.dat"), "stale debug stream");

    FilterArgs a = jobArgs(dir, rasterFile(dir, {RasterPage{}}));
    a.ppd = ppd;
    a.copies = "2";
    a.options = "ZLOutputToFile=PrinterDefault";
    RunResult r = zltest::runFilter(a);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    ASSERT_EQ(r.out.size() % 2, 0u);
    EXPECT_EQ(r.out.substr(0, r.out.size() / 2), r.out.substr(r.out.size() / 2));
    // The old file must also be left unwritten, since this choice does not turn debug output on.
    EXPECT_EQ(zltest::readFile(dir.file("__ZelOutput__.dat")), "stale debug stream");
}

}  // namespace
