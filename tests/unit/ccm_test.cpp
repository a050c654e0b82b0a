// Colour-matching parameters: loading the files and the download inside the
// PJL environment.

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobLanguageSupport.h"
#include "ccm.h"
#include "pjl.h"

namespace {

using jltest::capture;
using jltest::PpdJob;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The escape code stops at the percent sign, which is no hex digit, so this is one ESC byte
// followed by the eight characters %-12345X. PJL uses this sequence to leave the current language.
const std::string UEL = "\x1b%-12345X";

// Bytes 0..255 repeated: every byte value, NUL and ESC included.
std::string parameterBytes(size_t n, int offset = 0)
{
    std::string s;
    // The sum wraps at 256, so offset 3 gives 03, 04 and so on, with the NUL at index 253. A load
    // or a download that treated the data as a C string would stop there and fail the comparison.
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i + static_cast<size_t>(offset)) & 0xFF));
    return s;
}

// Gives each test its own folder and a record that points at it. The member order matters: folder_
// is built from dir_, and record_ holds plain pointers into folder_ and context_, so it is
// declared last and destroyed first.
class CcmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record_ = jltest::blankRecord();
        record_->context = &context_;  // messages on standard error, as the filter's
        record_->ccmParamPath = folder_.c_str();
    }
    // Returns the whole buffer, not just the loaded part, so that a test can also look at the
    // bytes behind the loaded size. The caller sets size beforehand, which makes an untouched
    // value recognisable.
    std::string load(const char *name, unsigned long *size)
    {
        std::string buffer(kCcmParameterMaxSize, '\0');
        CCM_Param_Load(record_.get(), name, buffer.data(), *size);
        return buffer;
    }

    zltest::TempDir dir_;
    std::string folder_ = dir_.path();
    const JobContext context_ = filterJobContext();
    std::unique_ptr<zel_raster> record_;
};

TEST_F(CcmTest, LoadsAtMostTheLargestBlock)
{
    struct Row {
        size_t fileSize;
        unsigned long loaded;
    };
    // The rows sit on both sides of the 768-byte limit: 767 and 768 load whole, while of 1000
    // bytes only the first 768 arrive and the load still counts as a success.
    for (const Row &row : std::vector<Row>{{768, 768}, {1000, 768}, {5, 5}, {1, 1}, {767, 767}}) {
        SCOPED_TRACE(row.fileSize);
        const std::string data = parameterBytes(row.fileSize, 3);
        zltest::writeFile(dir_.file("p.ccm"), data);
        unsigned long size = 0;
        std::string buffer = load("p.ccm", &size);
        EXPECT_EQ(size, row.loaded);
        EXPECT_EQ(buffer.substr(0, size), data.substr(0, row.loaded));
        // The buffer started as all NULs, so for the 5-byte file the remaining 763 bytes must
        // still be NUL. This catches a load that writes more than it reports.
        EXPECT_EQ(buffer.substr(size), std::string(kCcmParameterMaxSize - size, '\0'));
    }
}

TEST_F(CcmTest, UnusableFilesLeaveTheSizeAndSayWhy)
{
    zltest::writeFile(dir_.file("empty.ccm"), "");
    mkdir(dir_.file("sub").c_str(), 0700);
    zltest::writeFile(dir_.file("sub/inner.ccm"), "inner");
    zltest::TempDir outside;
    zltest::writeFile(outside.file("evil.ccm"), "outside");
    // Builds a relative path that climbs out of the folder into the second temporary directory,
    // where the file really exists. The load has to refuse it because of its name, not because
    // nothing is there.
    const std::string escape = "../" + outside.path().substr(outside.path().rfind('/') + 1) +
                               "/evil.ccm";
    // A plain open for reading waits on a FIFO until a writer appears. None ever does here, so a
    // load that opened it that way would hang the test instead of reporting a file of the wrong
    // kind.
    mkfifo(dir_.file("fifo").c_str(), 0600);

    struct Row {
        const char *name;
        unsigned long size;  // expected after the load (starts at 77)
        const char *debug;   // part of the DEBUG line
    };
    // The start value 77 separates two outcomes: a refused file leaves the size alone, whereas an
    // empty file was opened and read and therefore sets it to 0.
    const std::vector<Row> rows = {
        {"missing.ccm", 77, "cannot open"},
        {"sub", 77, "not a regular file"},
        {"fifo", 77, "not a regular file"},
        {"sub/inner.ccm", 77, "not a plain file name"},
        {escape.c_str(), 77, "not a plain file name"},
        {"..", 77, "not a plain file name"},
        {"", 77, "not a plain file name"},
        {nullptr, 77, "names no folder or file"},
        {"empty.ccm", 0, "is empty"},
    };
    for (const Row &row : rows) {
        // A null name cannot be turned into a std::string, so the trace needs its own text for
        // that row.
        SCOPED_TRACE(row.name ? row.name : "(null)");
        unsigned long size = 77;
        CaptureStderr();
        load(row.name, &size);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(size, row.size);
        // rfind with position 0 can match only at the start of the text, so this demands that the
        // message begins with the DEBUG prefix. An unusable file must not be reported as an error.
        EXPECT_EQ(err.rfind("DEBUG: Colour-matching parameters not sent: ", 0), 0u) << err;
        EXPECT_NE(err.find(row.debug), std::string::npos) << err;
        EXPECT_EQ(err.find("ERROR"), std::string::npos);
    }

    // No folder, and a path that does not fit into 1,024 bytes.
    unsigned long size = 77;
    record_->ccmParamPath = nullptr;
    zltest::writeFile(dir_.file("p.ccm"), "abc");
    CaptureStderr();
    load("p.ccm", &size);
    EXPECT_NE(GetCapturedStderr().find("names no folder"), std::string::npos);
    // The slash and 1,100 letters already exceed the limit before the file name is added. The
    // record keeps only the pointer, so the string has to stay alive during the load.
    const std::string longFolder = "/" + std::string(1100, 'd');
    record_->ccmParamPath = longFolder.c_str();
    CaptureStderr();
    load("p.ccm", &size);
    EXPECT_NE(GetCapturedStderr().find("too long"), std::string::npos);
    // One check covers both loads above, since neither may change the size.
    EXPECT_EQ(size, 77u);
}

// ---------------------------------------------------------------------------
// The download, step 21 of the environment.

// The environment of a blank Office record up to and after the download.
const std::string kBefore = "@PJL SET MANUALFEED=OFF\n"
                            "@PJL SET DENSITY=0\n"
                            "@PJL SET ZELRESOLUTION=1200\n"
                            "@PJL SET COPIES=1\n"
                            "@PJL SET ZELDRUMCLEANINGMODE=OFF\n"
                            "@PJL SET ORIENTATION=PORTRAIT\n"
                            "@PJL SET RENDERMODE = COLOR\n"
                            "@PJL SET ZELCOLORROUTE=ASIC\n";
// The line expected directly after the download. Comparing kBefore, the block and kAfter as one
// string fixes the position of the download as well as its content.
const std::string kAfter = "@PJL SET ZELTONERSAVEBLACKPRESERVATION=ON\n";

// Adds the settings under which a download takes place. Tests then change single fields and
// compare the resulting PJL.
class CcmDownloadTest : public CcmTest {
protected:
    void SetUp() override
    {
        // Has to come first, because the base class creates the record that the following lines
        // fill in.
        CcmTest::SetUp();
        zel_raster *r = record_.get();
        r->resolutionCode = 12;
        r->hasColorControl = 1;
        r->colorControl = 1;
        r->hasColorRenderStyle = 1;
        // Style 1 selects natural.ccm, so the tests that leave the style alone work with that
        // file.
        r->colorRenderStyle = 1;
        r->hasMultiOutputMode = 1;
        r->multiOutputMode = 0;
        r->hasOutputModeBlack = 1;
        r->outputModeBlack = 1;
        r->ccmFileMonitor6500kContrast = "natural.ccm";
        r->ccmFileMonitor6500kVivid = "vivid.ccm";
        r->ccmFileMonitor9300k = "9300k.ccm";
        r->ccmFileDigitalCamera = "camera.ccm";
        r->ccmFileSRGB = "srgb.ccm";
    }
    // Runs the environment writer and returns what it sent; the messages go to err when the caller
    // wants them. A missing parameter file must not make the call fail, hence the check for 0 in
    // every run.
    std::string environment(std::string *err = nullptr)
    {
        CaptureStderr();
        std::string out = capture([&] {
            EXPECT_EQ(pjlMakeEnvironment(record_.get(), &record_->page), 0);
        });
        // Fetched even when err is null, because this call ends the capture. Googletest allows
        // only one capture of standard error at a time, so the next run would abort otherwise.
        std::string e = GetCapturedStderr();
        if (err)
            *err = e;
        return out;
    }
};

TEST_F(CcmDownloadTest, SendsTheFileBetweenItsLineAndAUniversalExit)
{
    struct Row {
        size_t fileSize;
        const char *hex;
        size_t sent;
    };
    // The length is written as eight upper-case hex digits and counts the bytes sent, not the file
    // size: 300 gives 0000012C, and the 1000-byte file announces 00000300, which is 768.
    for (const Row &row : std::vector<Row>{{768, "00000300", 768}, {1000, "00000300", 768},
                                           {5, "00000005", 5}, {300, "0000012C", 300}}) {
        SCOPED_TRACE(row.fileSize);
        const std::string data = parameterBytes(row.fileSize, 27);  // starts with ESC
        zltest::writeFile(dir_.file("natural.ccm"), data);
        std::string err;
        // The exit sequence follows the last data byte with no newline between them. The announced
        // length covers the data alone.
        EXPECT_BYTES(kBefore + "@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H" + row.hex + "\n" +
                         data.substr(0, row.sent) + UEL + kAfter,
                     environment(&err));
        EXPECT_EQ(err, "");
    }
}

TEST_F(CcmDownloadTest, EachStyleSendsItsOwnFile)
{
    const std::vector<std::pair<int, const char *>> styles = {
        {1, "natural.ccm"}, {2, "vivid.ccm"}, {3, "9300k.ccm"}, {4, "camera.ccm"}, {5, "srgb.ccm"}};
    // All five files exist before the first run, so choosing the wrong one shows up as different
    // content and not as a skipped download.
    for (const auto &s : styles)
        zltest::writeFile(dir_.file(s.second), std::string("file ") + s.second);
    for (const auto &s : styles) {
        SCOPED_TRACE(s.second);
        record_->colorRenderStyle = s.first;
        const std::string data = std::string("file ") + s.second;
        char hex[16];
        // For style 1 the content is "file natural.ccm", 16 characters, so the line ends in
        // H00000010.
        snprintf(hex, sizeof hex, "%08zX", data.size());
        EXPECT_BYTES(kBefore + "@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H" + hex + "\n" + data +
                         UEL + kAfter,
                     environment());
    }
}

TEST_F(CcmDownloadTest, NoDownloadOutsideTheOfficeStyles)
{
    // The files do not exist: a load would say so on a DEBUG line, so an
    // empty standard error shows that no file was even tried.
    struct Row {
        const char *name;
        bool hasStyle;
        int style;
        bool hasControl;
        int control;
        const char *render;
    };
    // The two rows without an option keep a value of 1 that would otherwise allow the download.
    // They show that the has-flags are consulted and not just the values.
    const std::vector<Row> rows = {
        {"auto style", true, 0, true, 1, "COLOR"},
        {"style 6", true, 6, true, 1, "COLOR"},
        {"auto colour", true, 1, true, 0, "COLOR"},
        {"no colour matching", true, 2, true, 2, "COLOR"},
        {"gray", true, 3, true, 3, "GRAYSCALE"},
        {"no style option", false, 1, true, 1, "COLOR"},
        {"no colour option", true, 1, false, 1, "GRAYSCALE"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        record_->hasColorRenderStyle = row.hasStyle;
        record_->colorRenderStyle = row.style;
        record_->hasColorControl = row.hasControl;
        record_->colorControl = row.control;
        std::string err;
        std::string out = environment(&err);
        EXPECT_EQ(out.find("ZELWRITE"), std::string::npos);
        EXPECT_NE(out.find(std::string("@PJL SET RENDERMODE = ") + row.render + "\n"),
                  std::string::npos);
        EXPECT_EQ(err, "");
    }
}

TEST_F(CcmDownloadTest, MissingFileOrNameSkipsOnlyTheDownload)
{
    // The first pass has a name but no file, the second has no name at all. In both, kBefore and
    // kAfter must join without a trace of the download line.
    for (int missingName = 0; missingName < 2; ++missingName) {
        SCOPED_TRACE(missingName ? "no file name in the PPD" : "no file");
        if (missingName)
            record_->ccmFileMonitor6500kContrast = nullptr;
        std::string err;
        EXPECT_BYTES(kBefore + kAfter, environment(&err));
        EXPECT_EQ(err.rfind("DEBUG: Colour-matching parameters not sent", 0), 0u) << err;
    }
    record_->ccmFileMonitor6500kContrast = "natural.ccm";
    // An empty file loads with size 0, and that too must leave out the line instead of announcing
    // a block of no bytes.
    zltest::writeFile(dir_.file("natural.ccm"), "");
    std::string err;
    EXPECT_BYTES(kBefore + kAfter, environment(&err));
    EXPECT_NE(err.find("is empty"), std::string::npos);
}

TEST(CcmFromPpd, SampleFilesThroughTheProjectPpd)
{
    // The project's PPD with its folder pointed at the shipped sample files.
    std::string ppd = zltest::readFile(zltest::samplePpdPath());
    const std::string key = "*ZLCCMParamPath: \"";
    size_t a = ppd.find(key);
    ASSERT_NE(a, std::string::npos);
    // Searching from behind the opening quote finds the closing one, so the replacement swaps just
    // the folder and leaves both quotes in place.
    size_t b = ppd.find('"', a + key.size());
    ppd.replace(a + key.size(), b - a - key.size(), ZL_SOURCE_DIR "/ppd/ccm");

    struct Row {
        const char *style;
        const char *file;
    };
    for (const Row &row : std::vector<Row>{{"Natural", "Monitor6500k_Contrast.ccm"},
                                           {"Vivid", "Monitor6500k_Vivid.ccm"},
                                           {"HighBrightness", "Monitor9300k.ccm"},
                                           {"DigCam", "DigitalCamera.ccm"},
                                           {"sRGB", "sRGB.ccm"}}) {
        SCOPED_TRACE(row.style);
        PpdJob job(ppd, std::string("ZLControl=Office ZLColorRenderStyle=") + row.style);
        const std::string data = zltest::readFile(ZL_SOURCE_DIR "/ppd/ccm/" + std::string(row.file));
        ASSERT_GT(data.size(), 0u);
        // A sample of at most 768 bytes is sent whole, which lets the expected block below use the
        // complete file.
        ASSERT_LE(data.size(), 768u);
        char line[80];
        snprintf(line, sizeof line, "@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H%08zX\n",
                 data.size());
        std::string out = capture([&] { pjlMakeEnvironment(job.record(), job.page()); });
        const std::string block = line + data + UEL;
        size_t at = out.find(block);
        ASSERT_NE(at, std::string::npos) << jltest::printable(out);
        // The download is the last step here (no black preservation option).
        EXPECT_EQ(at + block.size(), out.size());
        EXPECT_NE(out.find("@PJL SET RENDERMODE = COLOR\n@PJL SET ZELCOLORROUTE=ASIC\n" + block),
                  std::string::npos);
    }
    // The sample files are present this time, so the missing download is due to the Auto style
    // alone.
    PpdJob automatic(ppd, "ZLControl=Office ZLColorRenderStyle=Auto");
    std::string out = capture([&] { pjlMakeEnvironment(automatic.record(), automatic.page()); });
    EXPECT_EQ(out.find("ZELWRITE"), std::string::npos);
}

}  // namespace
