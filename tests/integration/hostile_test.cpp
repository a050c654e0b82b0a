// Hostile input through the real binary, one table row per case with the
// exact messages and exit status: broken and lying raster streams, extreme
// job arguments, PPDs naming missing files, folders that cannot be written
// and a standard output that stops taking data. None may crash, hang or
// exit 0 after losing a page it was given.
//
// libcups's reader reports a page header that it refuses (bytes per line not
// a whole number of pixels, height 0, bytes per line 0) or that the stream
// cuts short exactly like the end of the stream; the filter tells them
// apart, also in compressed streams that libcups reads ahead.
//
// Code the filter loads (authentication plug-in, dither library) is loaded
// only from files that no other account can change: refusals read like a
// missing library, with a "DEBUG: " line saying why.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/raster.h>
#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"

extern char **environ;

using rastergen::RasterPage;
using zltest::FilterArgs;
using zltest::RunResult;
using zltest::TempDir;

namespace {

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Raw raster streams: an uncompressed version-3 stream written byte by byte,
// so that its headers can say what libcups's writer would never write.

cups_page_header2_t header(uint32_t width, uint32_t height, uint32_t bytesPerLine,
                           uint32_t bitsPerPixel = 24, uint32_t xdpi = 600, uint32_t ydpi = 600)
{
    cups_page_header2_t h;
    memset(&h, 0, sizeof h);
    h.HWResolution[0] = xdpi;
    h.HWResolution[1] = ydpi;
    h.NumCopies = 1;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBytesPerLine = bytesPerLine;
    h.cupsBitsPerPixel = bitsPerPixel;
    h.cupsBitsPerColor = bitsPerPixel == 1 ? 1 : bitsPerPixel == 48 ? 16 : 8;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = bitsPerPixel < 24 ? CUPS_CSPACE_W : CUPS_CSPACE_RGB;
    h.cupsNumColors = bitsPerPixel < 24 ? 1 : 3;
    return h;
}

struct RawPage {
    cups_page_header2_t header;
    size_t pixelBytes;  // bytes of pixel data that follow the header
};

std::string rawStream(const std::vector<RawPage> &pages)
{
    std::string s;
    const uint32_t sync = CUPS_RASTER_SYNC;  // "RaS3": uncompressed, native byte order
    s.append(reinterpret_cast<const char *>(&sync), sizeof sync);
    for (const RawPage &p : pages) {
        s.append(reinterpret_cast<const char *>(&p.header), sizeof p.header);
        for (size_t i = 0; i < p.pixelBytes; ++i)
            s.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    }
    return s;
}

// A consistent 4 x 2 colour page.
RawPage goodPage() { return {header(4, 2, 12), 24}; }

std::string generated(const TempDir &dir, const std::vector<RasterPage> &pages,
                      rastergen::Format format)
{
    std::string path = dir.file("generated.ras");
    EXPECT_TRUE(rastergen::writeRaster(path, pages, format));
    return zltest::readFile(path);
}

FilterArgs jobArgs(const TempDir &dir, const std::string &raster)
{
    return zltest::sampleJob(dir, raster);
}

Lines messages(const RunResult &r) { return r.messages(); }

using zltest::countOf;

// Pages in a data stream: every page ends in its footer and a form feed.
size_t pagesIn(const std::string &stream) { return countOf(stream, "\x1b*p0X\x1b*p100Y\x0c"); }

// The text lines of the data stream (PJL lines among them), without "\n".
Lines streamLines(const std::string &stream)
{
    Lines lines;
    size_t start = 0;
    while (start < stream.size()) {
        size_t end = stream.find('\n', start);
        if (end == std::string::npos)
            break;
        lines.push_back(stream.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool hasLine(const std::string &stream, const std::string &line)
{
    for (const std::string &l : streamLines(stream))
        if (l == line)
            return true;
    return false;
}

// Every PJL line of the job: "@PJL" first, no control byte, at most 1,022
// bytes before its line feed.
void expectCleanPjl(const std::string &stream)
{
    const std::string uel = "\x1b%-12345X";
    size_t pos = 0;
    while ((pos = stream.find(uel, pos)) != std::string::npos) {
        pos += uel.size();
        while (pos < stream.size() && stream.compare(pos, uel.size(), uel) != 0) {
            size_t end = stream.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            const std::string line = stream.substr(pos, end - pos);
            pos = end + 1;
            EXPECT_EQ(line.rfind("@PJL", 0), 0u) << line;
            EXPECT_LE(line.size(), 1022u) << line.substr(0, 80);
            for (unsigned char c : line)
                EXPECT_TRUE(c >= 0x20 && c != 0x7F) << line.substr(0, 80);
            if (line == "@PJL ENTER LANGUAGE=PCL" || line.find("DATA=H") != std::string::npos)
                break;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(Hostile, BrokenAndLyingRasterStreams)
{
    TempDir dir;
    const std::string good = rawStream({goodPage()});
    RasterPage random;
    random.width = 100;
    random.height = 50;
    random.pattern = rastergen::Pattern::Random;
    const std::string twoUncompressed =
        generated(dir, {random, random}, rastergen::Format::Uncompressed);
    const std::string oneCompressed = generated(dir, {random}, rastergen::Format::Compressed);
    const std::string threeCompressed =
        generated(dir, {random, random, random}, rastergen::Format::Compressed);
    const size_t pageBytes = 100 * 3 * 50;
    // Where page 2's header starts in the compressed stream (all pages alike).
    const size_t secondHeader = oneCompressed.size();
    const size_t headerBytes = sizeof(cups_page_header2_t);
    // A compressed stream whose second header libcups refuses: read ahead
    // with page 1, it is taken from libcups's buffer without a read.
    std::string refusedCompressed = oneCompressed;
    {
        const cups_page_header2_t h = header(4, 2, 8);
        refusedCompressed.append(reinterpret_cast<const char *>(&h), sizeof h);
        refusedCompressed.append(16, '\x01');
    }

    struct Case {
        const char *name;
        std::string stream;
        Lines messages;
        int status;
        size_t pages;  // pages in the data stream
    };
    const Lines noPages = {"ERROR: No pages found!\n"};
    const std::string cut = "the raster stream ends inside the page header\n";
    const std::string refused = "invalid raster page header\n";
    const uint32_t big = 0x7FFFFFFFu;
    std::vector<Case> cases = {
        // Streams that end where a page may end.
        {"sync word only", good.substr(0, 4), noPages, 0, 0},
        {"three compressed pages", threeCompressed,
         {"PAGE: 1 1\n", "PAGE: 2 1\n", "PAGE: 3 1\n", "INFO: Ready to print.\n"}, 0, 3},
        {"two of three compressed pages", threeCompressed.substr(0, 2 * secondHeader - 4),
         {"PAGE: 1 1\n", "PAGE: 2 1\n", "INFO: Ready to print.\n"}, 0, 2},
        // Streams cut inside a page header.
        {"cut in the first header", good.substr(0, 4 + 900), {"ERROR: Page 1: " + cut}, 1, 0},
        {"cut in the second header, uncompressed",
         twoUncompressed.substr(0, 4 + 1796 + pageBytes + 900), {"PAGE: 1 1\n", "ERROR: Page 2: " + cut},
         1, 1},
        {"cut 900 bytes into the second of three compressed headers",
         threeCompressed.substr(0, secondHeader + 900), {"PAGE: 1 1\n", "ERROR: Page 2: " + cut}, 1, 1},
        {"one byte of the second compressed header", threeCompressed.substr(0, secondHeader + 1),
         {"PAGE: 1 1\n", "ERROR: Page 2: " + cut}, 1, 1},
        {"all but 10 bytes of the second compressed header",
         threeCompressed.substr(0, secondHeader + headerBytes - 10),
         {"PAGE: 1 1\n", "ERROR: Page 2: " + cut}, 1, 1},
        {"all but one byte of the third compressed header",
         threeCompressed.substr(0, 2 * secondHeader - 4 + headerBytes - 1),
         {"PAGE: 1 1\n", "PAGE: 2 1\n", "ERROR: Page 3: " + cut}, 1, 2},
        {"cut in the first page, compressed", oneCompressed.substr(0, 5000),
         {"ERROR: Page 1: raster data ends early (0 of 15000 bytes)\n"}, 1, 0},
        {"cut in the second page, uncompressed",
         twoUncompressed.substr(0, twoUncompressed.size() - 1000),
         {"PAGE: 1 1\n", "ERROR: Page 2: raster data ends early (0 of 15000 bytes)\n"}, 1, 1},
        // Lies that libcups passes on.
        {"bytes per line below 3 x width", rawStream({{header(4, 2, 9), 18}}),
         {"ERROR: Page 1: inconsistent raster header (width 4, height 2, 9 bytes per line)\n"}, 1, 0},
        {"the same lie on page 2", rawStream({goodPage(), {header(4, 2, 9), 18}}),
         {"PAGE: 1 1\n",
          "ERROR: Page 2: inconsistent raster header (width 4, height 2, 9 bytes per line)\n"},
         1, 1},
        {"width 0", rawStream({{header(0, 2, 12), 24}}),
         {"ERROR: Page 1: invalid raster size 0 x 2\n"}, 1, 0},
        {"width 2^31 - 1", rawStream({{header(big, 1, 2147483646), 0}}),
         {"ERROR: Page 1: inconsistent raster header (width 2147483647, height 1, 2147483646 "
          "bytes per line)\n"},
         1, 0},
        {"height 2^31 - 1", rawStream({{header(4, big, 12), 48}}),
         {"ERROR: Page 1: page too large (4 x 2147483647 pixels, 12 bytes per line)\n"}, 1, 0},
        {"height 2^31", rawStream({{header(4, big + 1, 12), 48}}),
         {"ERROR: Page 1: invalid raster size 4 x 2147483648\n"}, 1, 0},
        {"a page of 2.7 GB", rawStream({{header(30000, 30000, 90000), 90000}}),
         {"ERROR: Page 1: page too large (30000 x 30000 pixels, 90000 bytes per line)\n"}, 1, 0},
        {"horizontal resolution 0", rawStream({{header(4, 2, 12, 24, 0, 600), 24}}),
         {"ERROR: Page 1: invalid resolution 0x600 dpi\n"}, 1, 0},
        {"vertical resolution 0", rawStream({{header(4, 2, 12, 24, 600, 0), 24}}),
         {"ERROR: Page 1: invalid resolution 600x0 dpi\n"}, 1, 0},
        {"1 bit per pixel", rawStream({{header(32, 2, 4, 1), 8}}),
         {"ERROR: Page 1: unsupported raster format (1 bits per pixel, 24 needed)\n"}, 1, 0},
        {"8 bits per pixel", rawStream({{header(12, 2, 12, 8), 24}}),
         {"ERROR: Page 1: unsupported raster format (8 bits per pixel, 24 needed)\n"}, 1, 0},
        {"32 bits per pixel", rawStream({{header(4, 2, 16, 32), 32}}),
         {"ERROR: Page 1: unsupported raster format (32 bits per pixel, 24 needed)\n"}, 1, 0},
        {"48 bits per pixel", rawStream({{header(4, 2, 24, 48), 48}}),
         {"ERROR: Page 1: unsupported raster format (48 bits per pixel, 24 needed)\n"}, 1, 0},
        // Lies that libcups refuses.
        {"bytes per line not whole pixels", rawStream({{header(4, 2, 8), 16}}),
         {"ERROR: Page 1: " + refused}, 1, 0},
        {"height 0", rawStream({{header(4, 0, 12), 0}}), {"ERROR: Page 1: " + refused}, 1, 0},
        {"width and bytes per line 0", rawStream({{header(0, 2, 0), 0}}),
         {"ERROR: Page 1: " + refused}, 1, 0},
        {"refused header after page 1", rawStream({goodPage(), {header(4, 2, 8), 16}}),
         {"PAGE: 1 1\n", "ERROR: Page 2: " + refused}, 1, 1},
        {"refused header after a compressed page", refusedCompressed,
         {"PAGE: 1 1\n", "ERROR: Page 2: " + refused}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raster = dir.file("hostile.ras");
        zltest::writeFile(raster, c.stream);
        RunResult r = zltest::runFilter(jobArgs(dir, raster));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(messages(r), c.messages) << r.err;
        // A job carries exactly the pages that went out whole. One that
        // failed before its first byte sends nothing; one that failed later
        // is closed: the printer is left in no raster and no PJL job.
        EXPECT_EQ(pagesIn(r.out), c.pages);
        if (c.pages == 0) {
            EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes";
        } else {
            EXPECT_EQ(countOf(r.out, "@PJL EOJ NAME="), 1u);
            const std::string uel = "\x1b%-12345X";
            EXPECT_EQ(r.out.substr(r.out.size() - uel.size()), uel);
        }
    }
}

TEST(Hostile, ExtremeJobArguments)
{
    TempDir dir;
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {RasterPage{}}));
    const std::string shiftJisPpd = dir.file("sjis.ppd");
    zltest::writeFile(shiftJisPpd, zltest::readFile(zltest::samplePpdPath()) + "*ZLUSER: \"RGN1\"\n");

    // The kernel takes one argument of at most 128 KiB with its NUL.
    const std::string longTitle(131071, 'A');
    const std::string cut(1023 - strlen("@PJL JOB NAME=\"") - strlen("\"\n"), 'A');
    const std::string dirtyTitle = "Bad \xff\xfe\"q\"\ttab\x01rest";
    const std::string dirtyUser = "us\xe9r\x1b[31m";

    struct Case {
        const char *name;
        std::string title, user, copies, options, ppd;
        Lines pjl;  // lines the data stream must hold
    };
    std::string garbageOptions = "=== \"unterminated 'x {a=b} \x01\x02 ZLControl=\"Gray";
    std::string manyOptions;
    for (int i = 0; i < 7000; ++i)  // about 100 KB, within one argument
        manyOptions += "opt" + std::to_string(i) + "=value ";
    std::vector<Case> cases = {
        {"title of 131071 bytes", longTitle, "alice", "1", "", "",
         {"@PJL JOB NAME=\"" + cut + "\"", "@PJL EOJ NAME=\"" + cut + "\""}},
        {"invalid UTF-8 and control bytes in title and user", dirtyTitle, dirtyUser, "1", "", "",
         {"@PJL JOB NAME=\"Bad \xff\xfe q \"", "@PJL ZELAUXJOBINFO DATA=\"UserName=us\xe9r\"",
          "@PJL ZELAUXJOBINFO DATA=\"DocumentName=Bad \xff\xfe q \"",
          "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"us\xe9r\" JOBNAME=\"Bad \xff\xfe q \""}},
        // The Shift-JIS copy keeps the longest valid UTF-8 prefix.
        {"invalid UTF-8 title, Shift-JIS edition", dirtyTitle, "alice", "1", "", shiftJisPpd,
         {"@PJL JOB NAME=\"Bad \xff\xfe q \"", "@PJL ZELAUXJOBINFO DATA=\"DocumentName=Bad \"",
          "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"Bad \""}},
        {"empty title and user", "", "", "1", "", "",
         {"@PJL JOB NAME=\"\"", "@PJL ZELAUXJOBINFO DATA=\"UserName=\"",
          "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0"}},
        {"garbage options", "t", "alice", "1", garbageOptions, "", {"@PJL SET COPIES=1"}},
        {"seven thousand options", "t", "alice", "1", manyOptions, "", {"@PJL SET COPIES=1"}},
        {"copies not a number", "t", "alice", "abc", "", "", {"@PJL SET COPIES=1"}},
        {"negative copies", "t", "alice", "-5", "", "", {"@PJL SET COPIES=1"}},
        {"copies beyond 32 bits", "t", "alice", "99999999999999999999", "", "",
         {"@PJL SET COPIES=1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterArgs a = jobArgs(dir, raster);
        a.title = c.title;
        a.user = c.user;
        a.copies = c.copies;
        a.options = c.options;
        if (!c.ppd.empty())
            a.ppd = c.ppd;
        RunResult r = zltest::runFilter(a);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(messages(r), (Lines{"PAGE: 1 1\n", "INFO: Ready to print.\n"})) << r.err;
        // One copy of the job, its PJL lines whole.
        EXPECT_EQ(pagesIn(r.out), 1u);
        EXPECT_EQ(countOf(r.out, "@PJL EOJ NAME="), 1u);
        expectCleanPjl(r.out);
        for (const std::string &line : c.pjl)
            EXPECT_TRUE(hasLine(r.out, line)) << line.substr(0, 100);
    }
}

TEST(Hostile, PpdsNamingMissingFilesAndUnwritableFolders)
{
    TempDir dir;
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {RasterPage{}}));
    const std::string sample = zltest::readFile(zltest::samplePpdPath());
    auto ppdWith = [&](const std::string &name, const std::string &extra) {
        std::string path = dir.file(name);
        zltest::writeFile(path, sample + extra);
        return path;
    };
    const std::string missingLibrary = dir.file("no/libzldither.so");
    const std::string emptyFolder = dir.file("empty");
    ASSERT_EQ(mkdir(emptyFolder.c_str(), 0700), 0);
    // A regular file where a folder should be: no one can create files below
    // it, not even root.
    const std::string notAFolder = dir.file("plainfile");
    zltest::writeFile(notAFolder, "x");

    // The colour-matching folder: an empty one, or the project's with the
    // sRGB file named outside it.
    const std::regex folder("\\*ZLCCMParamPath: \"[^\"]*\"");
    const std::string ccmMissing = dir.file("ccm1.ppd");
    zltest::writeFile(ccmMissing,
                      std::regex_replace(sample, folder, "*ZLCCMParamPath: \"" + emptyFolder + "\""));
    const std::string ccmOutside = dir.file("ccm2.ppd");
    zltest::writeFile(ccmOutside,
                      std::regex_replace(std::regex_replace(sample, folder,
                                                            "*ZLCCMParamPath: \"" ZL_SOURCE_DIR
                                                            "/ppd/ccm\""),
                                         std::regex("\"sRGB\\.ccm\""), "\"../ccm/sRGB.ccm\""));

    const std::string garbagePpd = dir.file("garbage.ppd");
    std::string garbage;
    for (int i = 0; i < 20000; ++i)
        garbage.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    zltest::writeFile(garbagePpd, garbage);

    struct Case {
        const char *name;
        std::string ppd, options, copies;
        std::map<std::string, std::string> env;
        Lines messages;
        int status;
    };
    const Lines printed = {"PAGE: 1 1\n", "INFO: Ready to print.\n"};
    std::vector<Case> cases = {
        {"PPD of binary garbage", garbagePpd, "", "1", {},
         {"ERROR: Unable to load PPD file \"" + garbagePpd + "\"!\n"}, 1},
        {"dither library missing",
         ppdWith("dither1.ppd", "*ZLDitherLibrary: \"" + missingLibrary + "\"\n"), "", "1", {},
         {"ERROR: Unable to load the dither library \"" + missingLibrary + "\"\n"}, 1},
        {"dither library without a full path",
         ppdWith("dither2.ppd", "*ZLDitherLibrary: \"libzldither.so\"\n"), "", "1", {},
         {"ERROR: The dither library \"libzldither.so\" is not given as a full path\n"}, 1},
        // The download is left out; the job prints.
        {"colour-matching file missing", ccmMissing, "ZLControl=Office ZLColorRenderStyle=Natural",
         "1", {}, printed, 0},
        {"colour-matching file outside its folder", ccmOutside,
         "ZLControl=Office ZLColorRenderStyle=sRGB", "1", {}, printed, 0},
        {"spool folder cannot hold files", zltest::samplePpdPath(), "", "2",
         {{"TMPDIR", notAFolder + "/tmp"}},
         {"ERROR: Unable to open output file -: Not a directory\n"}, 1},
        {"caches folder cannot hold files", zltest::samplePpdPath(), "ZLOutputToFile=True", "1",
         {{"ZL_CACHES_DIR", notAFolder + "/caches"}},
         {"ERROR: Unable to open output file -: Not a directory\n"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterArgs a = jobArgs(dir, raster);
        a.ppd = c.ppd;
        a.options = c.options;
        a.copies = c.copies;
        for (const auto &[k, v] : c.env)
            a.env[k] = v;
        RunResult r = zltest::runFilter(a);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(messages(r), c.messages) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(pagesIn(r.out), 1u);
            EXPECT_EQ(r.out.find("ZELWRITE"), std::string::npos);
        } else {
            EXPECT_TRUE(r.out.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Loaded code that another account could change or replace: the
// authentication plug-in (folder form, ZL_PLUGINS_DIR) and the dither
// library (the PPD's ZLDitherLibrary). The fixtures are the test's own files
// with the modes, owners and links an attacker would need; /tmp stands for a
// folder that everyone can write.

const std::string kSampleCode = ZL_BINARY_DIR
    "/sample-plugins/PlugIns/AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so";
const std::string kDitherLibrary = ZL_BINARY_DIR "/libzldither.so";
const char *const kBundleCode = "/AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so";

void makeFolders(const std::string &path)
{
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        mkdir(path.substr(0, pos).c_str(), 0755);
        if (pos == std::string::npos)
            break;
    }
}

void copyCode(const std::string &from, const std::string &to)
{
    makeFolders(to.substr(0, to.rfind('/')));
    zltest::writeFile(to, zltest::readFile(from));
    chmod(to.c_str(), 0755);
}

// A plug-ins folder with a copy of the sample bundle below parent/name.
std::string pluginsCopy(const std::string &parent, const std::string &name)
{
    const std::string folder = parent + "/" + name;
    copyCode(kSampleCode, folder + kBundleCode);
    return folder;
}

enum class Change { None, GroupWritable, OthersWritable, Nobody, LinkTo };

// Applies the change to path (LinkTo: path becomes a link to target).
void change(const std::string &path, Change c, const std::string &target = "")
{
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    switch (c) {
    case Change::None:
        break;
    case Change::GroupWritable:
        ASSERT_EQ(chmod(path.c_str(), (st.st_mode & 07777) | S_IWGRP), 0);
        break;
    case Change::OthersWritable:
        ASSERT_EQ(chmod(path.c_str(), (st.st_mode & 07777) | S_IWOTH), 0);
        break;
    case Change::Nobody:
        ASSERT_EQ(chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0) << strerror(errno);
        break;
    case Change::LinkTo:
        ASSERT_EQ(rename(path.c_str(), (path + ".moved").c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        break;
    }
}

TEST(Hostile, PluginThatOtherAccountsCouldChange)
{
    TempDir dir(zltest::TempPlace::BuildTree);
    TempDir tmp;
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {RasterPage{}}));
    const std::string good = pluginsCopy(dir.path(), "good");

    struct Case {
        const char *name;
        std::string folder;   // ZL_PLUGINS_DIR
        std::string target;   // what is changed, below folder ("" the folder itself)
        Change change;
        std::string debug;    // the reason in the "DEBUG: " line; empty: loaded, or silence
        bool loaded;
    };
    std::vector<Case> cases = {
        {"a bundle that passes", good, "", Change::None, "", true},
        {"no bundle", dir.file("none"), "", Change::None, "", false},
        {"code writable by its group", "", kBundleCode, Change::GroupWritable,
         " is writable by its group", false},
        {"code writable by others", "", kBundleCode, Change::OthersWritable, " is writable by others",
         false},
        {"bundle folder writable by its group", "", "/AuthenticationPrint.bundle",
         Change::GroupWritable, " is writable by its group", false},
        {"plug-ins folder writable by its group", "", "", Change::GroupWritable,
         " is writable by its group", false},
        {"folder above the plug-ins folder writable by its group", "", "/..", Change::GroupWritable,
         " is writable by its group", false},
        {"code owned by another account", "", kBundleCode, Change::Nobody,
         " is owned by uid 65534, neither root nor the filter's account", false},
        {"Linux folder owned by another account", "", "/AuthenticationPrint.bundle/Contents/Linux",
         Change::Nobody, " is owned by uid 65534, neither root nor the filter's account", false},
        {"code swapped for a link to good code", "", kBundleCode, Change::LinkTo,
         " is a symbolic link", false},
        {"bundle swapped for a link", "", "/AuthenticationPrint.bundle", Change::LinkTo,
         " is a symbolic link", false},
        {"below /tmp", pluginsCopy(tmp.path(), "plugins"), "-", Change::None,
         "/tmp is writable by others", false},
        {"missing below /tmp", tmp.file("none"), "-", Change::None, "/tmp is writable by others",
         false},
    };
    int n = 0;
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change == Change::Nobody && geteuid() != 0)
            continue;  // only root can give a file away
        std::string changed;
        if (c.folder.empty()) {
            // A fresh copy in a folder of its own, so that "/.." is ours.
            const std::string parent = dir.file("case" + std::to_string(++n));
            c.folder = pluginsCopy(parent, "PlugIns");
            changed = c.target == "/.." ? parent : c.folder + c.target;
            change(changed, c.change, good + kBundleCode);
        }
        FilterArgs a = jobArgs(dir, raster);
        a.env["ZL_PLUGINS_DIR"] = c.folder;
        // The plug-in's objects live until the filter ends, by design; a
        // sanitizer build must not count them as leaks.
        a.env["LSAN_OPTIONS"] = "detect_leaks=0";
        RunResult r = zltest::runFilter(a);
        EXPECT_EQ(r.status, 0) << r.err;
        // Refused reads like missing: the same messages and data stream,
        // only a "DEBUG: " line more.
        EXPECT_EQ(messages(r), (Lines{"PAGE: 1 1\n", "INFO: Ready to print.\n"})) << r.err;
        EXPECT_EQ(r.out.find("@PJL ZELSAMPLEAUTH") != std::string::npos, c.loaded) << r.err;
        const std::string expected =
            c.debug.empty() ? "" : "DEBUG: The authentication plug-in is not loaded: " +
                                       (c.debug[0] == ' ' ? changed + c.debug : c.debug) + "\n";
        Lines notLoaded;
        for (const std::string &line : r.errLines())
            if (line.find("plug-in is not loaded") != std::string::npos)
                notLoaded.push_back(line);
        EXPECT_EQ(notLoaded, expected.empty() ? Lines{} : Lines{expected}) << r.err;
    }
}

TEST(Hostile, DitherLibraryThatOtherAccountsCouldChange)
{
    TempDir dir(zltest::TempPlace::BuildTree);
    TempDir tmp;
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {RasterPage{}}));
    const std::string ppd = zltest::readFile(ZL_SOURCE_DIR "/ppd/ZLColorLaser-Dither.ppd");
    const std::string installed = "\"/usr/lib/ZLRasterToPCL/libzldither.so\"";
    ASSERT_NE(ppd.find(installed), std::string::npos);
    const std::string good = dir.file("good/libzldither.so");
    copyCode(kDitherLibrary, good);
    const std::string tmpCopy = tmp.file("lib/libzldither.so");
    copyCode(kDitherLibrary, tmpCopy);

    struct Case {
        const char *name;
        std::string library;  // the PPD's path; empty: a fresh copy
        std::string target;   // what is changed: "" the library, "/.." its folder
        Change change;
        std::string debug;    // the reason ("DEBUG: " line); empty: the library loads
    };
    std::vector<Case> cases = {
        {"a library that passes", good, "-", Change::None, ""},
        {"missing", dir.file("none/libzldither.so"), "-", Change::None,
         dir.file("none") + " cannot be opened: No such file or directory"},
        {"writable by its group", "", "", Change::GroupWritable, " is writable by its group"},
        {"writable by others", "", "", Change::OthersWritable, " is writable by others"},
        {"folder writable by its group", "", "/..", Change::GroupWritable,
         " is writable by its group"},
        {"owned by another account", "", "", Change::Nobody,
         " is owned by uid 65534, neither root nor the filter's account"},
        {"folder owned by another account", "", "/..", Change::Nobody,
         " is owned by uid 65534, neither root nor the filter's account"},
        {"a link to a library that passes", "", "", Change::LinkTo, " is a symbolic link"},
        {"a folder that is a link", "", "/..", Change::LinkTo, " is a symbolic link"},
        {"below /tmp", tmpCopy, "-", Change::None, "/tmp is writable by others"},
    };
    int n = 0;
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change == Change::Nobody && geteuid() != 0)
            continue;  // only root can give a file away
        std::string changed;
        if (c.library.empty()) {
            c.library = dir.file("case" + std::to_string(++n) + "/libzldither.so");
            copyCode(kDitherLibrary, c.library);
            changed = c.target.empty() ? c.library : c.library.substr(0, c.library.rfind('/'));
            change(changed, c.change, c.target.empty() ? good : good.substr(0, good.rfind('/')));
        }
        std::string text = ppd;
        text.replace(text.find(installed), installed.size(), "\"" + c.library + "\"");
        FilterArgs a = jobArgs(dir, raster);
        a.ppd = dir.file("dither.ppd");
        zltest::writeFile(a.ppd, text);
        RunResult r = zltest::runFilter(a);
        if (c.debug.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(messages(r), (Lines{"PAGE: 1 1\n", "INFO: Ready to print.\n"})) << r.err;
            EXPECT_EQ(pagesIn(r.out), 1u);
            continue;
        }
        // Refused reads like missing: the same message and status, and a
        // "DEBUG: " line with the reason.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(messages(r),
                  (Lines{"ERROR: Unable to load the dither library \"" + c.library + "\"\n"}))
            << r.err;
        EXPECT_TRUE(r.out.empty());
        const std::string debug = "DEBUG: The dither library is not loaded: " +
                                  (c.debug[0] == ' ' ? changed + c.debug : c.debug) + "\n";
        const Lines lines = r.errLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), debug), lines.end())
            << "expected " << debug << "in\n" << r.err;
    }
}

// ---------------------------------------------------------------------------
// Standard output that stops taking data.

enum class Output { ClosedPipe, DevFull, Closed };

// Runs the filter with the given standard output; standard error is
// collected. A run that takes more than a minute is killed and reported.
RunResult runWithOutput(const FilterArgs &a, Output output)
{
    std::vector<std::string> argv = {a.printer, a.jobId, a.user, a.title, a.copies, a.options,
                                     a.inputFile};
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e; ++e)
        if (const char *eq = strchr(*e, '='))
            merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    for (const auto &[k, v] : a.env)
        merged[k] = v;
    merged["PPD"] = a.ppd;
    std::vector<std::string> env;
    for (const auto &[k, v] : merged)
        env.push_back(k + "=" + v);
    std::vector<char *> args, envp;
    for (auto &s : argv)
        args.push_back(s.data());
    args.push_back(nullptr);
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    int errPipe[2], outPipe[2];
    EXPECT_EQ(pipe(errPipe), 0);
    EXPECT_EQ(pipe(outPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (output) {
    case Output::ClosedPipe:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        break;
    case Output::DevFull:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    for (int fd : {errPipe[0], errPipe[1], outPipe[0], outPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid;
    int rc = posix_spawn(&pid, a.program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Nobody reads the pipe: its reading end is gone before the filter writes.
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    if (rc != 0) {
        close(errPipe[0]);
        ADD_FAILURE() << "spawn: " << strerror(rc);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{errPipe[0], POLLIN, 0};
        int n = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "the filter hangs";
            kill(pid, SIGKILL);
            break;
        }
        ssize_t got = read(errPipe[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.err.append(buffer, static_cast<size_t>(got));
    }
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(Hostile, StandardOutputThatStopsTakingData)
{
    TempDir dir;
    // A job that fits the 64 KiB buffer (the failure shows at the final
    // flush, after the pages) and one that does not (it shows while page 1
    // is sent, which then counts as not printed).
    const std::string small = dir.file("small.ras");
    ASSERT_TRUE(rastergen::writeRaster(small, {RasterPage{}}));
    RasterPage wide;
    wide.width = 2000;
    wide.height = 300;
    wide.pattern = rastergen::Pattern::Random;
    const std::string large = dir.file("large.ras");
    ASSERT_TRUE(rastergen::writeRaster(large, {wide, wide}));

    struct Case {
        const char *name;
        std::string raster;
        Output output;
        std::string copies;
        Lines messages;
    };
    const std::string epipe = "ERROR: Unable to write print data: Broken pipe\n";
    const std::string enospc = "ERROR: Unable to write print data: No space left on device\n";
    const std::string ebadf = "ERROR: Unable to write print data: Bad file descriptor\n";
    const std::string notSent = "ERROR: Page 1 was not sent completely\n";
    // The job is not reported ready when its stream could not go out.
    const Lines afterPages = {"PAGE: 1 1\n"};
    auto with = [](Lines lines, const std::string &last) {
        lines.push_back(last);
        return lines;
    };
    std::vector<Case> cases = {
        {"closed pipe, small job", small, Output::ClosedPipe, "1", with(afterPages, epipe)},
        {"closed pipe, large job", large, Output::ClosedPipe, "1", {epipe, notSent}},
        {"closed pipe, collated copies", small, Output::ClosedPipe, "3", with(afterPages, epipe)},
        {"/dev/full, small job", small, Output::DevFull, "1", with(afterPages, enospc)},
        {"/dev/full, large job", large, Output::DevFull, "1", {enospc, notSent}},
        // The raster file then takes descriptor 1, open for reading only.
        {"descriptor 1 closed", small, Output::Closed, "1", with(afterPages, ebadf)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterArgs a = jobArgs(dir, c.raster);
        a.copies = c.copies;
        RunResult r = runWithOutput(a, c.output);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(messages(r), c.messages) << r.err;
    }
}

}  // namespace
