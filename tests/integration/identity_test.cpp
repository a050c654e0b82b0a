// The whole data stream of a table of jobs, pinned by its SHA-256: every
// colour mode, dithered rows, photo mode, the border, three resolutions,
// padded rows, several pages, collated copies and rows that need more than
// one block per band. The hashes were taken from the filter that held each
// page whole in memory; the streamed pipeline must give the same bytes with
// one worker thread and with four.
//
// ZL_IDENTITY_PRINT=1 prints the table's hashes instead of checking them;
// ZL_IDENTITY_FILTER=<path> then runs another build of the filter (an entry
// added later is pinned with the build the table was first taken from).

#include <cstdlib>
#include <string>
#include <vector>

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

// Chooses both the base PPD file and whether the border keyword is added. ppdFor splits each value
// into those two questions, so a new enumerator has to be added to both of its tests, or it falls
// into the dither branch without a border.
enum class Ppd { Sample, SampleBorder, Dither, DitherBorder };

// One line of the table. The name only labels failures and printed hashes, while options and
// copies go to the filter as they stand. The digest belongs to the stream after its reception time
// was masked, not to the raw output.
struct Job {
    const char *name;
    Ppd ppd;
    const char *options;
    const char *copies;
    std::vector<RasterPage> pages;
    const char *sha256;
};

// Builds one page description with square resolution. The arguments are positional, so an entry
// that needs padding must also spell out the resolution: page(333, 600, Pattern::Gradient, 600, 6)
// is a 600 dpi page with 6 extra bytes on each row.
RasterPage page(uint32_t w, uint32_t h, Pattern p, uint32_t dpi = 600, uint32_t pad = 0,
              uint32_t seed = 1)
{
    RasterPage s;
    s.width = w;
    s.height = h;
    s.xdpi = s.ydpi = dpi;
    s.pattern = p;
    s.extraBytesPerLine = pad;
    s.seed = seed;
    return s;
}

// The table is built on the first call and then shared by the one-thread and the four-thread run,
// so both are held to the same digests. A change to an entry's pages, options, copies or PPD
// changes its stream and so needs a new digest.
const std::vector<Job> &jobs()
{
    static const std::vector<Job> table = {
        {"colour text 2 pages", Ppd::Sample, "ZLControl=Auto", "1",
         {page(640, 700, Pattern::Text), page(640, 300, Pattern::Bars)},
         "dd45b9a4d18959ce3156023bcfcb56f484855aa10abf985836d2996bf1486456"},
        {"office colour", Ppd::Sample, "ZLControl=Office", "1",
         {page(400, 520, Pattern::Photo)},
         "f30b863862778ccf95ac4e9bd9c8b46754c88c6ceb6716d36ffd83caffa568ad"},
        {"no colour matching, padded rows", Ppd::Sample, "ZLControl=NoPrCm", "1",
         {page(333, 600, Pattern::Gradient, 600, 6)},
         "b6d4e863aa1b2689a78e863b522397ca64343d169e533883a858a2d44982a4ab"},
        {"grey, padded rows", Ppd::Sample, "ZLControl=Gray", "1",
         {page(333, 600, Pattern::Photo, 600, 9), page(200, 257, Pattern::Text)},
         "2db80d5a9f2caa381c3b582fd73accfd3a7c52566bbab24fcfbe23d359ec728d"},
        {"grey 300 dpi", Ppd::Sample, "ZLControl=Gray ZLResolution=300x300dpi", "1",
         {page(300, 513, Pattern::Gradient, 300)},
         "707a6ce455b2ca6ab813243dfaf3f9190586a487c23aa05f5d2ee63b52009606"},
        {"colour 1200 dpi", Ppd::Sample, "ZLResolution=1200x1200dpi", "1",
         {page(800, 1100, Pattern::Photo, 1200)},
         "e1caabd147217abf3c4fe65e8aa33c5f1eb6213e917bbdf0545ab63f586dbf17"},
        {"rows need several blocks", Ppd::Sample, "ZLControl=Auto", "1",
         {page(2400, 600, Pattern::Random)},
         "2c12517df3eeeeb7cb6fbe8f700348aa9d1e8b73939572acb8e6edd2515d96ad"},
        {"grey rows need several blocks", Ppd::Sample, "ZLControl=Gray", "1",
         {page(6000, 300, Pattern::Random)},
         "0f16989b2155029b8919b7c7f995e4e1c41e8543041f89f11d6201f96b2ea579"},
        {"photo mode", Ppd::Sample, "ZLPhotoMode=True", "1",
         {page(300, 530, Pattern::Photo)},
         "222337f58695900f9a21ee6fc74383f383bf2caabc853b7a601482bfe8acb16b"},
        {"photo mode grey", Ppd::Sample, "ZLPhotoMode=True ZLControl=Gray", "1",
         {page(211, 300, Pattern::Text, 600, 3)},
         "a705708948c673040953d9a466bdf17357ce984c3c2795b3ced9dd7debed88ef"},
        {"photo mode, several bands, padded rows", Ppd::Sample, "ZLPhotoMode=True", "1",
         {page(1001, 1100, Pattern::Photo, 600, 6), page(150, 99, Pattern::Gradient)},
         "84285cbdc24076693b906461aff63a5e17244f70a91f081e6267276e8f92e1f5"},
        {"photo mode dithered, border", Ppd::DitherBorder, "ZLPhotoMode=True", "1",
         {page(777, 800, Pattern::Photo)},
         "a0ccd027a64b8e27cbb4bd1ebbda58ca0c51c5204c23e8c04ea9cce050716d84"},
        {"photo mode 1200 dpi grey", Ppd::Sample, "ZLPhotoMode=True ZLControl=Gray ZLResolution=1200x1200dpi", "1",
         {page(900, 1500, Pattern::Text, 1200)},
         "e11c9a9d052f94b822759e7a5d16321492c4c11dc54c057787b366a1528629d8"},
        {"border colour", Ppd::SampleBorder, "ZLControl=Auto", "1",
         {page(500, 700, Pattern::Text), page(1, 600, Pattern::Black)},
         "1f46de240c22d15ce31b143c2d27e5d64afc53434f403a566f097b19d8ad8d1b"},
        {"border grey, narrow and padded", Ppd::SampleBorder, "ZLControl=Gray", "1",
         {page(1, 600, Pattern::Black), page(2, 520, Pattern::Black),
          page(5, 300, Pattern::Black, 600, 3), page(300, 600, Pattern::Gradient, 600, 6)},
         "498893d485d82bf868825727b0d2ad8dc366e17d69875cc38ed1d59014b9c1fc"},
        {"dithered", Ppd::Dither, "", "1",
         {page(650, 700, Pattern::Photo), page(13, 300, Pattern::Gradient)},
         "7ecf1fe0f28bbd1080342e0e0781f485cb61e8ed26d34465a03b4b834fd5a34c"},
        {"dithered border, narrow", Ppd::DitherBorder, "", "1",
         {page(8, 600, Pattern::Black), page(17, 530, Pattern::Black),
          page(1, 300, Pattern::Black), page(400, 600, Pattern::Photo)},
         "c0c9a44b57fd08d0e9fea34b80d125cc75c34e345e78a6bce3d677e6ace5a2a3"},
        {"collated copies", Ppd::Sample, "Collate=True", "3",
         {page(300, 400, Pattern::Text), page(300, 400, Pattern::Photo, 600, 0, 7)},
         "7b65735b797175f995cadb401c1666a1c5959f3107a77e35a62b4c112807fbef"},
    };
    return table;
}

// Writes the PPD for one job into the job's own folder and returns its path. The folder must
// outlive the filter run that reads it.
std::string ppdFor(const TempDir &dir, Ppd kind)
{
    std::string text;
    if (kind == Ppd::Sample || kind == Ppd::SampleBorder) {
        text = zltest::readFile(zltest::samplePpdPath());
    } else {
        // The dither PPD names the library at its installed place. The test swaps that line for
        // the library in the build tree, so the code just built is the one that runs.
        text = zltest::readFile(ZL_SOURCE_DIR "/ppd/ZLColorLaser-Dither.ppd");
        const std::string line = "*ZLDitherLibrary: \"/usr/lib/ZLRasterToPCL/libzldither.so\"";
        size_t at = text.find(line);
        // The function returns a string, so a fatal ASSERT, which needs a void function, cannot be
        // used here. The failure is recorded and the check below keeps replace from being called
        // with npos, which would throw.
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, line.size(), "*ZLDitherLibrary: \"" ZL_BINARY_DIR "/libzldither.so\"");
    }
    // The keyword is appended to the text, so the base PPD has to end in a newline for it to start
    // a line of its own.
    if (kind == Ppd::SampleBorder || kind == Ppd::DitherBorder)
        text += "*ZLSupportBorder: True\n";
    const std::string path = dir.file("job.ppd");
    zltest::writeFile(path, text);
    return path;
}

// Hashes through a file and the system's sha256sum, which prints the digest, then the file name. A
// digest of 256 bits is 64 hex digits, so the first 64 characters are kept. If the program prints
// nothing, the result is empty and matches no entry.
std::string sha256(const TempDir &dir, const std::string &data)
{
    const std::string path = dir.file("stream.bin");
    zltest::writeFile(path, data);
    RunResult r = zltest::runCommand({"/usr/bin/sha256sum", path});
    return r.out.substr(0, 64);
}

// Sets up and runs the filter for one entry. The thread count stays text all the way from the test
// parameter to the environment variable.
RunResult runJob(const TempDir &dir, const Job &job, const char *threads)
{
    const std::string raster = dir.file("in.ras");
    EXPECT_TRUE(rastergen::writeRaster(raster, job.pages));
    FilterArgs a = zltest::sampleJob(dir, raster);
    a.ppd = ppdFor(dir, job.ppd);
    a.options = job.options;
    a.copies = job.copies;
    a.env["ZL_THREADS"] = threads;
    // The other program is used only when both variables are set. In a checking run
    // ZL_IDENTITY_FILTER alone changes nothing, so the digests are then compared with the output
    // of the regular filter.
    if (const char *other = getenv("ZL_IDENTITY_FILTER"); other && getenv("ZL_IDENTITY_PRINT"))
        a.program = other;
    return zltest::runFilter(a);
}

// The parameter is the value given to ZL_THREADS.
class Identity : public ::testing::TestWithParam<const char *> {};

TEST_P(Identity, EveryJobGivesTheRecordedStream)
{
    const bool print = getenv("ZL_IDENTITY_PRINT") != nullptr;
    for (const Job &job : jobs()) {
        // Each job gets a fresh folder, because the raster, the PPD and the stream have the same
        // file names in every run.
        TempDir dir;
        RunResult r = runJob(dir, job, GetParam());
        // A failed run ends the whole table, whereas a wrong digest further down is only recorded,
        // so one run can report several changed entries.
        ASSERT_EQ(r.status, 0) << job.name << "\n" << r.err;
        // A filter that leaves with status 0 but reports no page is caught here, before its output
        // is hashed or printed as a new digest.
        ASSERT_NE(zltest::countOf(r.err, "PAGE: "), 0u) << job.name << "\n" << r.err;
        // The reception time differs from run to run, so it has to be masked before hashing or no
        // digest could be repeated.
        const std::string hash = sha256(dir, zltest::maskReceptionTime(r.out));
        if (print)
            printf("%-36s %s (%zu bytes)\n", job.name, hash.c_str(), r.out.size());
        else
            EXPECT_EQ(hash, job.sha256) << job.name;
    }
}

// The suffix makes the two instances readable as threads1 and threads4.
INSTANTIATE_TEST_SUITE_P(Threads, Identity, ::testing::Values("1", "4"),
                         [](const auto &param) { return std::string("threads") + param.param; });

}  // namespace
