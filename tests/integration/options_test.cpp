// Option resolution over small PPDs parsed by libcups and job options parsed
// by cupsParseOptions, exactly as the filter's driver does it.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CupsLegacy.h"
#include "FilterRun.h"
#include "Main.h"
#include "Options.h"
#include "TestUtil.h"
#include "Utility.h"

using zltest::TempDir;
using zltest::EnvSetting;
using zltest::bytes;

namespace {

// A PickOne option block; the first choice is the default.
std::string pickOne(const std::string &keyword, const std::vector<std::string> &choices)
{
    // The list must not be empty: at(0) throws if it is. The first choice becomes the default, so
    // the order of the choices decides what is marked when the job says nothing.
    std::string s = "*OpenUI *" + keyword + ": PickOne\n*OrderDependency: 50 AnySetup *" +
                    keyword + "\n*Default" + keyword + ": " + choices.at(0) + "\n";
    // Every choice, the default included, gets its own line with an empty code, since option
    // resolution is tested on the choice names alone.
    for (const std::string &c : choices)
        s += "*" + keyword + " " + c + ": \"\"\n";
    s += "*CloseUI: *" + keyword + "\n";
    return s;
}

// The value is written as it is given. A caller that needs a quoted PPD value puts the quotes into
// the text, as for "\"1.5\"".
std::string attr(const std::string &keyword, const std::string &value)
{
    return "*" + keyword + ": " + value + "\n";
}

// The job's values as text, the form in which the record takes them; the copies are parsed only by
// makeZelOption.
struct JobArgs {
    std::string user = "alice";
    std::string title = "Test Job";
    std::string copies = "1";
};

// One resolved job: the PPD opened and its defaults and the job options
// marked, then makeZelOption on a zero-filled record (or a record filled with
// stale bytes, to show that every field gets its value).
class Resolved {
public:
    // The steps follow a fixed order: parse the PPD, mark its defaults, mark the job options over
    // them, fill in the record's inputs, and only then resolve.
    Resolved(const std::string &ppdText, const std::string &options, const JobArgs &args = {},
             int fill = 0)
        : args_(args)
    {
        std::string path = dir_.file("test.ppd");
        zltest::writeFile(path, ppdText);
        ppd_ = legacy::ppdOpenFile(path.c_str());
        // A fatal gtest assertion cannot be used in a constructor. The failure is recorded and the
        // work goes on without a PPD, hence the null checks below.
        EXPECT_NE(ppd_, nullptr) << "PPD does not parse";
        if (ppd_)
            legacy::ppdMarkDefaults(ppd_);
        numOptions_ = cupsParseOptions(options.c_str(), 0, &options_);
        if (ppd_)
            legacy::cupsMarkOptions(ppd_, numOptions_, options_);
        // The record is plain C memory, so it can be filled with any byte before use. With a fill
        // of 0xA5, a field that makeZelOption leaves out keeps a conspicuous value.
        record_ = static_cast<zel_raster *>(malloc(sizeof(zel_raster)));
        memset(record_, fill, sizeof(zel_raster));
        // The filter's settings of the environment the test set.
        context_ = settingsFromEnvironment();
        // The record keeps a pointer to this member, so the settings live exactly as long as the
        // object that owns the record.
        record_->context = &context_;
        record_->programName = "ZLTestQueue";
        // The texts come from the member copy and not from the parameter, which may be a temporary
        // that ends with the constructor call.
        record_->userName = args_.user.c_str();
        record_->title = args_.title.c_str();
        record_->copiesArg = args_.copies.c_str();
        record_->numOptions = numOptions_;
        record_->options = options_;
        record_->ppd = ppd_;
        // Last, because it reads the inputs set above: the context, the texts, the options and the
        // PPD.
        makeZelOption(record_);
    }
    // The two Shift-JIS texts are heap copies owned by the record, and free() accepts them when
    // they are null. applicationName is not freed: it points either at the copy already released
    // or at text inside the options.
    ~Resolved()
    {
        free(record_->titleSJIS);
        free(record_->applicationNameSJIS);
        free(record_);
        cupsFreeOptions(numOptions_, options_);
        if (ppd_)
            legacy::ppdClose(ppd_);
    }
    // The object owns raw memory, parsed options and an open PPD; a copy would release each of
    // them twice.
    Resolved(const Resolved &) = delete;
    Resolved &operator=(const Resolved &) = delete;

    const zel_raster &r() const { return *record_; }
    // Lets a test write job->copies for a field; r() is there where a whole record or a pointer to
    // member is needed.
    const zel_raster *operator->() const { return record_; }
    // Returns the option's own text and not a copy, so a test can check by address that the record
    // points at it.
    const char *option(const char *name) const { return cupsGetOption(name, numOptions_, options_); }

private:
    TempDir dir_;
    JobArgs args_;
    ppd_file_t *ppd_ = nullptr;
    int numOptions_ = 0;
    cups_option_t *options_ = nullptr;
    zel_raster *record_ = nullptr;
    JobContext context_;
};

// Every test runs with an empty preferences folder and the hexadecimal
// job-account form, whatever the machine has.
class Options : public ::testing::Test {
protected:
    // Resolved reads the environment in its constructor, so both settings must be in place before
    // a test creates its first job.
    void SetUp() override
    {
        prefs_ = std::make_unique<EnvSetting>("ZL_PREFERENCES_DIR", prefsDir_.path().c_str());
        plain_ = std::make_unique<EnvSetting>("ZL_JOB_ACCOUNT_PLAIN", nullptr);
    }
    void TearDown() override
    {
        // Ended in the reverse order of SetUp, while the folder that the preferences variable
        // names still exists.
        plain_.reset();
        prefs_.reset();
    }
    void writeJobAccountFile(const std::string &content)
    {
        // The result is ignored because the folder already exists on later calls within one test,
        // as in the loop over random files.
        mkdir((prefsDir_.path() + "/ZELSTORE").c_str(), 0700);
        zltest::writeFile(prefsDir_.path() + "/ZELSTORE/ZLJA.prefs", content);
    }

    // Declared before the two settings, so that it is destroyed after them.
    TempDir prefsDir_;
    std::unique_ptr<EnvSetting> prefs_;
    std::unique_ptr<EnvSetting> plain_;
};

// ---------------------------------------------------------------------------
// Defaults

// paperSize and paperId follow the page size name: the PPD's default page
// size (Letter) unless said otherwise.
void expectDefaults(const zel_raster &r, int32_t paperSize = 2, int32_t paperId = 1)
{
    // Codes.
    const int32_t zeroCodes[] = {
        r.hardCollate,    r.paperSource,   r.mediaType,       r.duplexMode,
        r.traySwitch,     r.longEdgeFeed,  r.paperSizeCheck,  r.mptPaperSizeCheck,
        r.manualFeed,     r.resolutionCode, r.tonerSave,      r.multiOutputMode,
        r.outputModeBlack, r.alwaysKToner, r.drumCleaning,    r.density,
        r.outputToFile,   r.photoMode,     r.trapping,        r.highGlossMode,
        r.brightness,     r.contrast,      r.ditherPattern,   r.ditherSize,
        r.marketEdition,  r.paperOrientation, r.colorControl, r.colorRenderStyle,
        r.blackFinish};
    // The number in the message is the position in the list above, counted from 0: "code #2" is
    // mediaType.
    for (size_t i = 0; i < sizeof zeroCodes / sizeof zeroCodes[0]; ++i)
        EXPECT_EQ(zeroCodes[i], 0) << "code #" << i;
    // Flags.
    const uint8_t zeroFlags[] = {
        r.duplexWritten,     r.hasCollateOption,   r.deviceCopies,
        r.supportCUPaperSizeCheck, r.supportCustomManualFeedCheckOff, r.supportV1200,
        r.supportPCLMediaTypeUserType, r.hasMediaWeight, r.hasDuplex,
        r.hasTraySwitch,     r.hasLongEdgeFeed,    r.hasPaperSizeCheck,
        r.hasMPTPaperSizeCheck, r.hasManualFeed,   r.hasColorControl,
        r.hasColorRenderStyle, r.hasTonerSave,     r.hasMultiOutputMode,
        r.hasOutputModeBlack, r.hasTrapping,       r.hasHighGlossMode,
        r.hasBrightness,     r.hasContrast,        r.fastMono,
        r.hasBlackFinish,    r.hasAlwaysKToner,    r.supportBorder,
        r.extendedPageCommands, r.unifiedDriver};
    // Counted like the codes, in a separate list because the flags are a different type.
    for (size_t i = 0; i < sizeof zeroFlags / sizeof zeroFlags[0]; ++i)
        EXPECT_EQ(zeroFlags[i], 0) << "flag #" << i;
    // The exceptions.
    EXPECT_EQ(r.collateRequested, 1);
    // This follows from the resolution code 0 checked above, which is the code of 300x300dpi.
    EXPECT_EQ(r.upgrade300To600, 1);
    EXPECT_EQ(r.hasJobAccount, 1);
    EXPECT_EQ(r.sendCustomDimensions, 1);
    EXPECT_EQ(r.deviceClass, 5);
    EXPECT_EQ(r.deviceHighResolution, 1);
    EXPECT_EQ(r.copies, 1);
    EXPECT_EQ(r.numberUp, 1);
    // Without account options and without a line in the account file, the job's user name serves
    // as the account name, with the ID "0".
    EXPECT_STREQ(r.jobAccountName, "alice");
    EXPECT_STREQ(r.jobAccountId, "0");
    // The defaults 2 and 1 are Letter in the two paper tables. A caller whose job names another
    // paper passes that paper's codes.
    EXPECT_EQ(r.paperSize, paperSize);
    EXPECT_EQ(r.paperId, paperId);
    EXPECT_EQ(r.customWidth, 0.0);
    EXPECT_EQ(r.customHeight, 0.0);
    EXPECT_EQ(r.flapShift, 0.0);
    // Texts.
    EXPECT_EQ(r.ditherLibraryPath, nullptr);
    // An absent text is a null pointer and not an empty string, so code that uses these fields has
    // to check for null.
    EXPECT_EQ(r.applicationName, nullptr);
    EXPECT_EQ(r.applicationNameSJIS, nullptr);
    EXPECT_EQ(r.titleSJIS, nullptr);
    EXPECT_EQ(r.ccmParamPath, nullptr);
    EXPECT_EQ(r.ccmFileMonitor6500kContrast, nullptr);
    EXPECT_EQ(r.ccmFileMonitor6500kVivid, nullptr);
    EXPECT_EQ(r.ccmFileMonitor9300k, nullptr);
    EXPECT_EQ(r.ccmFileDigitalCamera, nullptr);
    EXPECT_EQ(r.ccmFileSRGB, nullptr);
}

TEST_F(Options, DefaultsWhenThePpdDefinesNothing)
{
    // Job options that name printer options the PPD lacks change nothing.
    const char *jobOptions =
        "ZLTonerSave=True ZLDuplex=DuplexTumble ZLColorBrightness=10 ZLDitherContrast=5 "
        "ZLResolution=600x600dpi ZLJobAccountName=426F62 ZLJobAccountID=3432";
    // With the second fill value the record starts as garbage, so a field that is left unset shows
    // up instead of passing as 0.
    for (int fill : {0x00, 0xA5}) {
        SCOPED_TRACE(fill);
        Resolved job(zltest::minimalPpd(""), jobOptions, {}, fill);
        expectDefaults(job.r());
    }
}

// A null record is left alone, silently. A record without a PPD (a front
// end that resolves the options before it has one) gets every default: job
// options that name printer options count for nothing, and the paper
// follows the job's "media" alone.
TEST_F(Options, NullRecordAndRecordWithoutPpd)
{
    // The capture surrounds the call, so a message written for a null record would fail the
    // comparison with the empty text.
    testing::internal::CaptureStderr();
    makeZelOption(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    cups_option_t *options = nullptr;
    const int n = cupsParseOptions("media=A4 ZLTonerSave=True ZLDuplex=DuplexTumble ZLDensity=1",
                                   0, &options);
    // Built by hand because Resolved always opens a PPD. Here the record's PPD pointer stays null
    // from the zero fill.
    zel_raster *r = static_cast<zel_raster *>(calloc(1, sizeof(zel_raster)));
    // Declared in the test itself because the record stores only its address.
    const JobContext context = settingsFromEnvironment();
    r->context = &context;
    r->userName = "alice";
    r->title = "Test Job";
    r->copiesArg = "1";
    r->numOptions = n;
    r->options = options;
    makeZelOption(r);
    // ZLDensity is read from the job options whatever the PPD says.
    EXPECT_EQ(r->density, 1);
    // Density is the one value that differs from the defaults here, so it is put back to 0 to let
    // the common check cover the rest.
    r->density = 0;
    // 26 and 9 are the two codes of A4, taken from the job's "media" text.
    expectDefaults(*r, 26, 9);
    // No Shift-JIS copies need freeing: expectDefaults has just checked that both are null.
    free(r);
    cupsFreeOptions(n, options);
}

TEST_F(Options, NoPageSizeOptionMeansNoPaperName)
{
    std::string ppd;
    std::string full = zltest::minimalPpd("");
    size_t pos = 0;
    // Copies the PPD line by line, each with its newline. The position moves to just after the
    // newline found, so the text is expected to end in one.
    while (pos < full.size()) {
        size_t end = full.find('\n', pos);
        std::string line = full.substr(pos, end - pos + 1);
        // Drops every line that mentions PageSize: the option, its default and its choices go
        // together, and no page size can be marked.
        if (line.find("PageSize") == std::string::npos)
            ppd += line;
        pos = end + 1;
    }
    Resolved job(ppd, "");
    // With neither a marked size nor a "media" text there is no paper name to look up. The size
    // stays 0 and the ID is 256, the value also seen for papers that have no ID row.
    EXPECT_EQ(job->paperSize, 0);
    EXPECT_EQ(job->paperId, 256);
    // The media text is found in the paper tables directly and needs no page size in the PPD.
    Resolved withMedia(ppd, "media=A4");
    EXPECT_EQ(withMedia->paperSize, 26);
    EXPECT_EQ(withMedia->paperId, 9);
}

// ---------------------------------------------------------------------------
// Coded options

struct CodedCase {
    // One option in a small PPD, an optional job choice and the code expected in the record. The
    // pointers to members let a single loop check a different field in each case.
    const char *keyword;
    std::vector<std::string> choices;  // first is the PPD default
    // When set, it is sent as a job option; it takes effect only if the PPD has that choice.
    const char *jobChoice;             // marked through the job options; null: default
    int32_t zel_raster::*field;
    // The flag tells that the PPD has the option at all, apart from whether the choice gave a
    // code.
    uint8_t zel_raster::*flag;         // null: the option has no flag
    int32_t expected;
};

// Most options appear with a choice other than the first, so the job option must really replace
// the default. Cases with a null job choice show that the PPD default is looked up too: "Tray4"
// gives 10.
const CodedCase kCoded[] = {
    {"ZLHardCollate", {"False", "True"}, "True", &zel_raster::hardCollate, nullptr, 1},
    {"ZLHardCollate", {"PrinterDefault", "True"}, nullptr, &zel_raster::hardCollate, nullptr, 2},
    {"ZLPaperSource", {"Auto", "Tray3"}, "Tray3", &zel_raster::paperSource, nullptr, 5},
    {"ZLPaperSource", {"Auto", "MPT"}, "MPT", &zel_raster::paperSource, nullptr, 9},
    {"ZLPaperSource", {"Tray4", "Auto"}, nullptr, &zel_raster::paperSource, nullptr, 10},
    {"ZLMediaType", {"Plain", "Transparency"}, "Transparency", &zel_raster::mediaType, nullptr, 7},
    {"ZLMediaType", {"Plain", "Labels"}, "Labels", &zel_raster::mediaType, nullptr, 8},
    {"ZLMediaType", {"Plain", "UserType6"}, "UserType6", &zel_raster::mediaType, nullptr, 18},
    {"ZLMediaType", {"Plain", "UltraHeavy3"}, "UltraHeavy3", &zel_raster::mediaType, nullptr, 99},
    {"ZLTraySwitch", {"Off", "On"}, "On", &zel_raster::traySwitch, &zel_raster::hasTraySwitch, 1},
    {"ZLLongEdgeFeed", {"False", "True"}, "True", &zel_raster::longEdgeFeed,
     &zel_raster::hasLongEdgeFeed, 1},
    {"ZLPaperSizeCheck", {"True", "False"}, "False", &zel_raster::paperSizeCheck,
     &zel_raster::hasPaperSizeCheck, 0},
    {"ZLMPTPaperSizeCheck", {"False", "PrinterDefault"}, "PrinterDefault",
     &zel_raster::mptPaperSizeCheck, &zel_raster::hasMPTPaperSizeCheck, 2},
    {"ZLManualFeed", {"False", "True"}, "True", &zel_raster::manualFeed, &zel_raster::hasManualFeed, 1},
    {"ZLDuplex", {"None", "DuplexNoTumble"}, "DuplexNoTumble", &zel_raster::duplexMode,
     &zel_raster::hasDuplex, 2},
    {"ZLDuplex", {"None", "DuplexTumble"}, nullptr, &zel_raster::duplexMode, &zel_raster::hasDuplex, 1},
    {"ZLAlwaysKToner", {"False", "True"}, "True", &zel_raster::alwaysKToner,
     &zel_raster::hasAlwaysKToner, 1},
    {"ZLDrumCleaning", {"False", "On"}, "On", &zel_raster::drumCleaning, nullptr, 1},
    {"ZLResolution", {"600x600dpi", "1200x1200dpi"}, "1200x1200dpi", &zel_raster::resolutionCode,
     nullptr, 12},
    {"ZLResolution", {"600x600dpi", "400x400dpi"}, "400x400dpi", &zel_raster::resolutionCode,
     nullptr, 14},
    {"ZLResolution", {"Q600xQ600dpi"}, nullptr, &zel_raster::resolutionCode, nullptr, 8},
    {"ZLControl", {"Auto", "Gray"}, "Gray", &zel_raster::colorControl, &zel_raster::hasColorControl, 3},
    {"ZLControl", {"Office", "Gray"}, nullptr, &zel_raster::colorControl,
     &zel_raster::hasColorControl, 1},
    {"ZLColorRenderStyle", {"Auto", "sRGB"}, "sRGB", &zel_raster::colorRenderStyle,
     &zel_raster::hasColorRenderStyle, 5},
    {"ZLBlackFinish", {"Gloss", "Matte"}, "Matte", &zel_raster::blackFinish,
     &zel_raster::hasBlackFinish, 2},
    {"ZLTonerSave", {"False", "True"}, "True", &zel_raster::tonerSave, &zel_raster::hasTonerSave, 1},
    {"ZLMultiOutputMode", {"PrinterSetting", "False"}, "False", &zel_raster::multiOutputMode,
     &zel_raster::hasMultiOutputMode, 1},
    {"ZLMultiOutputMode", {"PrinterSetting", "Light"}, "Light", &zel_raster::multiOutputMode,
     &zel_raster::hasMultiOutputMode, 6},
    {"ZLOutputModeBlack", {"False", "True"}, "True", &zel_raster::outputModeBlack,
     &zel_raster::hasOutputModeBlack, 1},
    {"ZLOutputToFile", {"False", "True"}, "True", &zel_raster::outputToFile, nullptr, 1},
    {"ZLDitherPattern", {"Mesh", "LineArt"}, "LineArt", &zel_raster::ditherPattern, nullptr, 2},
    {"ZLDitherSize", {"Fine", "Coarse"}, "Coarse", &zel_raster::ditherSize, nullptr, 3},
    {"ZLPhotoMode", {"False", "True"}, "True", &zel_raster::photoMode, nullptr, 1},
    {"ZLTrapping", {"PrinterSetting", "Off"}, "Off", &zel_raster::trapping, &zel_raster::hasTrapping, 1},
    {"ZLTrapping", {"PrinterSetting", "Wide"}, "Wide", &zel_raster::trapping, &zel_raster::hasTrapping, 3},
    {"ZLHighGlossMode", {"False", "True"}, "True", &zel_raster::highGlossMode,
     &zel_raster::hasHighGlossMode, 1},
    // Choices are compared case-sensitively: the flag is set, the code stays 0.
    {"ZLTonerSave", {"false", "true"}, "true", &zel_raster::tonerSave, &zel_raster::hasTonerSave, 0},
    {"ZLDuplex", {"none", "duplextumble"}, "duplextumble", &zel_raster::duplexMode,
     &zel_raster::hasDuplex, 0},
    {"ZLControl", {"Auto", "GRAY"}, "GRAY", &zel_raster::colorControl, &zel_raster::hasColorControl, 0},
    // A choice missing from the table leaves the default.
    {"ZLPaperSource", {"Tray2", "Tray9"}, "Tray9", &zel_raster::paperSource, nullptr, 0},
};

TEST_F(Options, CodedOptions)
{
    for (const CodedCase &c : kCoded) {
        // A null job choice leaves the job options empty, so the PPD's first choice stays marked.
        std::string jobOptions = c.jobChoice ? std::string(c.keyword) + "=" + c.jobChoice : "";
        SCOPED_TRACE(std::string(c.keyword) + " " + jobOptions);
        // A new PPD and record for each case, so marks and values cannot carry over from the one
        // before.
        Resolved job(zltest::minimalPpd(pickOne(c.keyword, c.choices)), jobOptions);
        EXPECT_EQ(job.r().*c.field, c.expected);
        // The flag must be 1 even where the expected code is 0, as with the choice "true", which
        // is no row of the table.
        if (c.flag) {
            EXPECT_EQ(job.r().*c.flag, 1);
        }
    }
}

TEST_F(Options, JobOptionsDoNotOverrideTheMarkedChoice)
{
    // The code comes from the marked PPD choice: a job option whose choice the
    // PPD lacks is not marked, so the PPD default stays.
    Resolved job(zltest::minimalPpd(pickOne("ZLPaperSource", {"Tray1", "Tray2"})),
                 "ZLPaperSource=Tray3");
    // 1 is the code of Tray1, the PPD's first choice. Reading the job option directly would have
    // given 5, the code of Tray3.
    EXPECT_EQ(job->paperSource, 1);
}

// ---------------------------------------------------------------------------
// Attributes

struct AttrCase {
    // An attribute is a single line of the PPD with no choices, so these cases need no job
    // options.
    const char *keyword;
    const char *value;
    uint8_t zel_raster::*field;
    uint8_t expected;
};

// The accepted word differs by attribute: most take "True" in any case, and the USERTYPE one takes
// "Yes" and not "True". cupsManualCopies works in reverse: "False" means that the device makes the
// copies, so deviceCopies becomes 1.
const AttrCase kAttrs[] = {
    {"ZLSupportCUPaperSizeCheck", "True", &zel_raster::supportCUPaperSizeCheck, 1},
    {"ZLSupportCUPaperSizeCheck", "TRUE", &zel_raster::supportCUPaperSizeCheck, 1},
    {"ZLSupportCUPaperSizeCheck", "Yes", &zel_raster::supportCUPaperSizeCheck, 0},
    {"ZLSupportCustomManualFeed_CheckOFF", "true", &zel_raster::supportCustomManualFeedCheckOff, 1},
    {"ZLSupport_V1200", "True", &zel_raster::supportV1200, 1},
    {"ZLSupport_V1200", "False", &zel_raster::supportV1200, 0},
    {"ZLSupportBorder", "True", &zel_raster::supportBorder, 1},
    {"ZL0042817", "True", &zel_raster::extendedPageCommands, 1},
    {"ZLUnifiedDriver", "True", &zel_raster::unifiedDriver, 1},
    {"ZLFastMono", "True", &zel_raster::fastMono, 1},
    {"ZLFastMono", "Truer", &zel_raster::fastMono, 0},
    {"ZLSupportPCLMediaTypeUSERTYPE", "Yes", &zel_raster::supportPCLMediaTypeUserType, 1},
    {"ZLSupportPCLMediaTypeUSERTYPE", "yes", &zel_raster::supportPCLMediaTypeUserType, 1},
    {"ZLSupportPCLMediaTypeUSERTYPE", "True", &zel_raster::supportPCLMediaTypeUserType, 0},
    {"cupsManualCopies", "False", &zel_raster::deviceCopies, 1},
    {"cupsManualCopies", "false", &zel_raster::deviceCopies, 1},
    {"cupsManualCopies", "True", &zel_raster::deviceCopies, 0},
};

TEST_F(Options, AttributeFlags)
{
    for (const AttrCase &c : kAttrs) {
        SCOPED_TRACE(std::string(c.keyword) + ": " + c.value);
        // The PPD holds only this attribute beyond the minimal text, so no other line can set the
        // flag.
        Resolved job(zltest::minimalPpd(attr(c.keyword, c.value)), "");
        EXPECT_EQ(job.r().*c.field, c.expected);
    }
}

TEST_F(Options, AttributeTexts)
{
    // The values are written in quotes, and the record must give them back without the quotes. The
    // two options at the end are there for their presence flags only.
    std::string ppd = zltest::minimalPpd(
        attr("ZLDitherLibrary", "\"/usr/lib/zl/libZLDither.so\"") +
        attr("ZLCCMParamPath", "\"/usr/share/zl/ccm\"") +
        attr("ZLCCMParamFile_Monitor6500k_Contrast", "\"m65c.dat\"") +
        attr("ZLCCMParamFile_Monitor6500k_Vivid", "\"m65v.dat\"") +
        attr("ZLCCMParamFile_Monitor9300k", "\"m93.dat\"") +
        attr("ZLCCMParamFile_DigitalCamera", "\"dc.dat\"") + attr("ZLCCMParamFile_sRGB", "\"srgb.dat\"") +
        pickOne("Collate", {"True", "False"}) + pickOne("ZLMediaWeight", {"Light", "Heavy"}));
    Resolved job(ppd, "");
    EXPECT_STREQ(job->ditherLibraryPath, "/usr/lib/zl/libZLDither.so");
    EXPECT_STREQ(job->ccmParamPath, "/usr/share/zl/ccm");
    EXPECT_STREQ(job->ccmFileMonitor6500kContrast, "m65c.dat");
    EXPECT_STREQ(job->ccmFileMonitor6500kVivid, "m65v.dat");
    EXPECT_STREQ(job->ccmFileMonitor9300k, "m93.dat");
    EXPECT_STREQ(job->ccmFileDigitalCamera, "dc.dat");
    EXPECT_STREQ(job->ccmFileSRGB, "srgb.dat");
    // The flag reports only that the option exists. Its choice is judged separately, in
    // collateRequested.
    EXPECT_EQ(job->hasCollateOption, 1);
    EXPECT_EQ(job->hasMediaWeight, 1);
}

// ---------------------------------------------------------------------------
// Copies, collation, number-up

TEST_F(Options, Copies)
{
    // The leading digits count, so "12x" is 12. Text without digits, zero, negative numbers and
    // numbers beyond int32_t give 1 rather than a limit value, while 2147483647, the largest that
    // fits, is kept.
    struct Case {
        const char *arg;
        int32_t copies;
    } cases[] = {{"0", 1}, {"-3", 1}, {"abc", 1}, {"", 1}, {"5", 5}, {"12x", 12},
                 {"99999999999999999999", 1}, {"2147483647", 2147483647}};
    for (const Case &c : cases) {
        JobArgs args;
        args.copies = c.arg;
        Resolved job(zltest::minimalPpd(""), "", args);
        EXPECT_EQ(job->copies, c.copies) << c.arg;
    }
}

TEST_F(Options, CollationAndNumberUp)
{
    // Collation is on unless the option's value is exactly "False" in any case; "No" and "False0"
    // leave it on. A number-up that is not positive, not a number or too large becomes 1.
    struct Case {
        const char *options;
        uint8_t collate;
        int32_t numberUp;
    } cases[] = {
        {"", 1, 1},
        {"com.apple.print.PrintSettings.PMCopyCollate..b.=False", 0, 1},
        {"com.apple.print.PrintSettings.PMCopyCollate..b.=fAlSe", 0, 1},
        {"COM.APPLE.PRINT.PRINTSETTINGS.PMCOPYCOLLATE..B.=FALSE", 0, 1},
        {"com.apple.print.PrintSettings.PMCopyCollate..b.=True", 1, 1},
        {"com.apple.print.PrintSettings.PMCopyCollate..b.=No", 1, 1},
        {"com.apple.print.PrintSettings.PMCopyCollate..b.=False0", 1, 1},
        {"number-up=4", 1, 4},
        {"Number-Up=2", 1, 2},
        {"number-up=0", 1, 1},
        {"number-up=-2", 1, 1},
        {"number-up=abc", 1, 1},
        {"number-up=99999999999", 1, 1},
    };
    // Both fields are checked in each case, so an option meant for one must leave the other at its
    // default.
    for (const Case &c : cases) {
        Resolved job(zltest::minimalPpd(""), c.options);
        EXPECT_EQ(job->collateRequested, c.collate) << c.options;
        EXPECT_EQ(job->numberUp, c.numberUp) << c.options;
    }
}

TEST_F(Options, CupsCollateChoiceAsksForUncollatedCopies)
{
    // A Boolean option and not the PickOne form of pickOne, written as PPDs declare Collate, so
    // that the marking of both the plain and the IPP option is covered.
    const std::string ppd = zltest::minimalPpd("*OpenUI *Collate/Collate: Boolean\n"
                                               "*DefaultCollate: True\n"
                                               "*Collate True/On: \"\"\n"
                                               "*Collate False/Off: \"\"\n"
                                               "*CloseUI: *Collate\n");
    // One request for uncollated copies is enough: in the last case the marked Collate choice is
    // True, yet the other option turns collation off.
    struct Case {
        const char *options;
        uint8_t collate;
    } cases[] = {
        {"", 1},
        {"Collate=True", 1},
        {"Collate=False", 0},
        {"multiple-document-handling=separate-documents-uncollated-copies", 0},
        {"multiple-document-handling=separate-documents-collated-copies", 1},
        {"Collate=True com.apple.print.PrintSettings.PMCopyCollate..b.=False", 0},
    };
    for (const Case &c : cases) {
        Resolved job(ppd, c.options);
        EXPECT_EQ(job->collateRequested, c.collate) << c.options;
    }
}

// ---------------------------------------------------------------------------
// Paper size, custom sizes, orientation, flap shift, duplex swap

TEST_F(Options, PaperSize)
{
    // The expected values cover four fields, since one media text decides them together.
    struct Case {
        const char *options;
        int32_t paperSize;
        // 256 where the paper ID table has no row for the paper. B6HALF is such a case: it has the
        // number 65520, which is 0xFFF0, but no ID.
        int32_t paperId;
        // Width and height are in points and stay 0 for named papers. 8.5x11in gives 8.5 * 72 =
        // 612 and 11 * 72 = 792, and 1x2ft gives 864 and 1728.
        double width;
        double height;
    } cases[] = {
        {"media=A4", 26, 9, 0, 0},
        {"media=B6HALF", 65520, 256, 0, 0},
        {"media=ZLEnvYou0", 138, 256, 0, 0},
        {"media=Envelope4Rotated", 76, 271, 0, 0},
        // A text the tables do not know: the PPD size that libcups marked
        // for it (its PPD names in any case, PWG names, lists).
        {"media=a4", 26, 9, 0, 0},
        {"media=Letter,Tray1", 2, 1, 0, 0},
        {"media=Tray1,A4", 26, 9, 0, 0},
        {"media=na_letter_8.5x11in", 2, 1, 0, 0},
        {"media=iso_a4_210x297mm", 26, 9, 0, 0},
        {"media=iso_a4_210x297mm PageSize=A4", 26, 9, 0, 0},  // as cupsd passes it on
        {"media=iso_a3_297x420mm", 2, 1, 0, 0},  // not in the PPD: its default size
        {"media=Unknown", 2, 1, 0, 0},
        {"", 2, 1, 0, 0},                         // the PPD's default page size
        {"PageSize=A4", 26, 9, 0, 0},             // the size the job named
        {"PageRegion=A4", 26, 9, 0, 0},
        {"PageSize=Custom.612x792", 2, 1, 0, 0},  // a custom size needs the media text
        {"media=A4 PageSize=Letter", 26, 9, 0, 0},  // a table name in "media" decides
        {"MEDIA=A4", 26, 9, 0, 0},                // option names in any case
        {"media=Custom.595.28x841.89", 101, 256, 595.28, 841.89},
        {"media=Custom.612.00x792.00", 101, 256, 612.0, 792.0},
        {"media=custom.612.5x792.00", 101, 256, 612.05, 792.0},  // always hundredths
        {"media=CUSTOM.100.07x200.7", 101, 256, 100.07, 200.07},
        // The CUPS form: without the four separators, or with a unit.
        {"media=Custom.612x792", 101, 256, 612.0, 792.0},
        {"media=Custom.612.5x792", 101, 256, 612.5, 792.0},
        {"media=Custom.8.5x11in", 101, 256, 612.0, 792.0},
        {"media=Custom.8.5x11.0in", 101, 256, 612.0, 792.0},
        {"media=Custom.100x150mm", 101, 256, 100 * 72 / 25.4, 150 * 72 / 25.4},
        {"media=Custom.10x15cm", 101, 256, 10 * 72 / 2.54, 15 * 72 / 2.54},
        {"media=Custom.1x2ft", 101, 256, 864.0, 1728.0},
        {"media=Custom.612x792pt", 101, 256, 612.0, 792.0},
        {"media=Custom.612x792px", 101, 256, 0, 0},          // unknown unit
        {"media=Custom.8.5x11furlongs", 101, 256, 0, 0},
        {"media=Custom.0x10x5", 101, 256, 0, 0},
        {"media=Custom.x792", 101, 256, 0, 0},
        {"media=Custom.12345678x5", 101, 256, 0, 0},         // beyond any paper
        {"media=Custom.1234567x5", 101, 256, 1234567.0, 5.0},
        {"media=Custom.99999999999.00x5.00in", 101, 256, 0, 0},
        {"media=Custom", 101, 256, 0, 0},
        {"media=Custom612x792", 101, 256, 0, 0},
        {"media=Custom.99999999999.00x5.00", 101, 256, 0, 0},  // part too large
        {"media=Custom.abc.defxghi.jkl", 101, 256, 0, 0},        // no digits: zero parts
        {"media=Custom.-5.00x10.00", 101, 256, -5.0, 10.0},
    };
    // In the form with all four separators, the digits after each point are a whole number of
    // hundredths. "612.5" there is 612 + 5/100 = 612.05, while the same digits in the CUPS form
    // "612.5x792" mean 612.5.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        Resolved job(zltest::minimalPpd(""), c.options);
        // A text beginning with "Custom" gets 101 and 256 even when its sides cannot be read; then
        // only the sides stay 0.
        EXPECT_EQ(job->paperSize, c.paperSize);
        EXPECT_EQ(job->paperId, c.paperId);
        // The sides converted from millimetres and centimetres are not exact in binary, so a small
        // tolerance is allowed.
        EXPECT_NEAR(job->customWidth, c.width, 1e-9);
        EXPECT_NEAR(job->customHeight, c.height, 1e-9);
    }
}

TEST_F(Options, PaperSizeCustomTextIsReadFrom255Characters)
{
    // The height's hundredths end after character 255: their digits beyond it
    // are cut off.
    std::string media = "Custom.612.01x792.";
    // The text so far has 18 characters, so 237 zeros fill it up to 255 and "99" follows as
    // characters 256 and 257. If they were read, the height would be 792.99.
    media += std::string(255 - media.size(), '0') + "99";
    Resolved job(zltest::minimalPpd(""), "media=" + media);
    EXPECT_EQ(job->paperSize, 101);
    EXPECT_NEAR(job->customWidth, 612.01, 1e-9);
    EXPECT_NEAR(job->customHeight, 792.0, 1e-9);
}

TEST_F(Options, OrientationAndFlapShiftPerMedia)
{
    // The keyword is a prefix with the paper's name added, so each paper can have its own
    // orientation and shift. The PPD also has the bare prefix, for jobs that name no size.
    std::string ppd = zltest::minimalPpd(
        attr("ZLPageOrientation_A4", "Landscape") + attr("ZLPageOrientation_Letter", "0Portrait") +
        attr("ZLPageOrientation_", "ReverseLandscape") +
        attr("ZLPageOrientation_B5", "landscape") +
        attr("ZLFlapShift_A4", "\"1.5\"") + attr("ZLFlapShift_Letter", "\"0.5\"") +
        attr("ZLFlapShift_", "\"-2.25\"") + attr("ZLFlapShift_B5", "\"inf\"") +
        // 40 characters: the longest PPD keyword.
        attr("ZLPageOrientation_ABCDEFGHIJKLMNOPQRSTUV", "Landscape"));
    struct Case {
        const char *options;
        // The codes of the orientation table: Landscape is 2 and ReverseLandscape is 4. 0 means
        // that no orientation was taken from the PPD.
        int32_t orientation;
        double flapShift;
    } cases[] = {
        {"media=A4", 2, 1.5},
        {"media=Letter", 0, 0.0},  // values beginning with 0 are ignored
        {"", 4, -2.25},            // no media text: the bare prefix
        {"PageSize=A4", 2, 1.5},   // the page size the job named
        {"media=iso_a4_210x297mm", 2, 1.5},  // the PPD size of the PWG name
        {"media=B5", 0, 0.0},      // "landscape" is not a row; "inf" is not a shift
        {"media=Tabloid", 0, 0.0},
        {"media=ABCDEFGHIJKLMNOPQRSTUV", 2, 0.0},
        // A longer keyword cannot be in a PPD; libcups would cut it to the
        // 40-character one above.
        {"media=ABCDEFGHIJKLMNOPQRSTUVW", 0, 0.0},
    };
    // The Tabloid case shows that the bare prefix is no fallback: a paper that is named but has no
    // attribute of its own gets 0 for both values.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        Resolved job(ppd, c.options);
        EXPECT_EQ(job->paperOrientation, c.orientation);
        // The shift is given as text in the PPD. Halves and quarters are exact in binary, so no
        // wider tolerance is needed.
        EXPECT_DOUBLE_EQ(job->flapShift, c.flapShift);
    }
}

TEST_F(Options, DuplexBindingSwapsOnLandscapeCustomPages)
{
    // All three choices are present, so that each one can be marked and the swap seen in both
    // directions.
    std::string ppd =
        zltest::minimalPpd(pickOne("ZLDuplex", {"None", "DuplexNoTumble", "DuplexTumble"}));
    struct Case {
        const char *media;
        const char *choice;
        // The codes are 1 for None, 2 for DuplexNoTumble and 3 for DuplexTumble. The swap
        // exchanges 2 and 3 and leaves 1 alone.
        int32_t duplexMode;
    } cases[] = {
        {"Custom.842.00x595.00", "DuplexTumble", 2},
        {"Custom.842.00x595.00", "DuplexNoTumble", 3},
        {"Custom.842.00x595.00", "None", 1},
        {"Custom.595.00x842.00", "DuplexTumble", 3},
        {"Custom.595.00x842.00", "DuplexNoTumble", 2},
        {"Custom.600.00x600.00", "DuplexTumble", 3},
        {"Custom.600.01x600.00", "DuplexTumble", 2},
        {"A4", "DuplexTumble", 3},
        {"Custom.842x595", "DuplexTumble", 2},    // the CUPS form
        {"Custom.842x595px", "DuplexTumble", 3},  // unreadable: no sides, no swap
    };
    // The width must be strictly greater than the height: 600.01x600.00 swaps and 600.00x600.00
    // does not. A named paper has sides of 0, so it does not swap either.
    for (const Case &c : cases) {
        std::string options = std::string("media=") + c.media + " ZLDuplex=" + c.choice;
        SCOPED_TRACE(options);
        Resolved job(ppd, options);
        EXPECT_EQ(job->hasDuplex, 1);
        EXPECT_EQ(job->duplexMode, c.duplexMode);
    }
    // Without the option in the PPD the mode stays 0, which is not the code of None, and the swap
    // must not turn it into something else.
    Resolved noDuplex(zltest::minimalPpd(""), "media=Custom.842.00x595.00 ZLDuplex=DuplexTumble");
    EXPECT_EQ(noDuplex->duplexMode, 0);
    EXPECT_EQ(noDuplex->hasDuplex, 0);
}

// Two-sided and grey pages asked for the way IPP clients and desktop dialogs
// ask for them: a PPD whose options are ZLDuplex and ZLControl.
TEST_F(Options, DialogSidesAndColourModeReachTheZLOptions)
{
    // Both options start with the neutral choice, so the codes 1 and 0 in the first case show what
    // holds when the job asks for nothing.
    const std::string ppd =
        zltest::minimalPpd(pickOne("ZLDuplex", {"None", "DuplexNoTumble", "DuplexTumble"}) +
                           pickOne("ZLControl", {"Auto", "Office", "NoPrCm", "Gray"}));
    // Each request must change only its own field, so both codes are given in every case. For the
    // last one, the long edge gives 2, and the landscape page then turns it into 3.
    struct Case {
        const char *options;
        int32_t duplexMode;    // Duplex:: codes
        int32_t colorControl;  // ColorControl:: codes
    } cases[] = {
        {"", 1, 0},
        {"sides=two-sided-long-edge", 2, 0},
        {"sides=two-sided-short-edge", 3, 0},
        {"sides=one-sided", 1, 0},
        {"Duplex=DuplexNoTumble", 2, 0},
        {"Duplex=DuplexTumble", 3, 0},
        {"Duplex=None", 1, 0},
        {"print-color-mode=monochrome", 1, 3},
        {"print-color-mode=auto-monochrome", 1, 3},
        {"print-color-mode=color", 1, 0},
        {"ColorModel=Gray", 1, 3},
        {"ColorModel=RGB", 1, 0},
        {"sides=two-sided-long-edge print-color-mode=monochrome", 2, 3},
        {"Duplex=DuplexNoTumble ColorModel=Gray", 2, 3},
        // The ZL options named by the job decide.
        {"sides=two-sided-long-edge ZLDuplex=None", 1, 0},
        {"Duplex=DuplexTumble ZLDuplex=DuplexNoTumble", 2, 0},
        {"print-color-mode=monochrome ZLControl=Office", 1, 1},
        {"ColorModel=Gray ZLControl=Auto", 1, 0},
        // On a landscape custom page the binding swaps as for ZLDuplex.
        {"media=Custom.842x595 sides=two-sided-long-edge", 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        // The requests are resolved together with the marks of the ZL options, so a case can name
        // both and show which one decides.
        Resolved job(ppd, c.options);
        EXPECT_EQ(job->duplexMode, c.duplexMode);
        EXPECT_EQ(job->colorControl, c.colorControl);
    }
    // A one-sided or colour request leaves the queue's own choice.
    const std::string twoSidedGrey =
        zltest::minimalPpd(pickOne("ZLDuplex", {"DuplexTumble", "None", "DuplexNoTumble"}) +
                           pickOne("ZLControl", {"Gray", "Auto"}));
    // Of the two-sided and grey settings neither is withdrawn: the codes stay 3 for DuplexTumble
    // and 3 for Gray.
    Resolved kept(twoSidedGrey, "sides=one-sided print-color-mode=color ColorModel=RGB");
    EXPECT_EQ(kept->duplexMode, 3);
    EXPECT_EQ(kept->colorControl, 3);
    // Without the options in the PPD nothing is asked of the printer, and a
    // colour mode without a Gray choice stays as it is.
    Resolved none(zltest::minimalPpd(pickOne("ZLControl", {"Auto", "Office"})),
                  "sides=two-sided-long-edge print-color-mode=monochrome");
    // The PPD has no ZLDuplex, so a two-sided request sets neither the flag nor a mode.
    EXPECT_EQ(none->hasDuplex, 0);
    EXPECT_EQ(none->duplexMode, 0);
    // The PPD offers only Auto and Office, so the code remains that of Auto, which is 0.
    EXPECT_EQ(none->colorControl, 0);
}

// ---------------------------------------------------------------------------
// Density, brightness, contrast, 300 dpi

TEST_F(Options, Density)
{
    // The range is -2 to 2. A value outside it becomes 0 and is not moved to the nearer end, so 3
    // gives 0 and not 2. The number is read as an integer, which makes 1 out of "1.9".
    struct Case {
        const char *options;
        int32_t density;
    } cases[] = {{"ZLDensity=3", 0},  {"ZLDensity=-2", -2}, {"ZLDensity=2", 2},
                 {"ZLDensity=-3", 0}, {"zldensity=1", 1},   {"ZLDensity=1.9", 1},
                 {"ZLDensity=abc", 0}, {"", 0},
                 {"ZLDensity=-99999999999999999999", 0}};
    for (const Case &c : cases) {
        // The PPD does not define ZLDensity, which shows that the value is read from the job
        // options and not from a mark.
        Resolved job(zltest::minimalPpd(""), c.options);
        EXPECT_EQ(job->density, c.density) << c.options;
    }
}

TEST_F(Options, BrightnessAndContrastSources)
{
    // The only choice is "0", so a value such as 60 cannot be marked. The PPD option decides
    // whether the setting exists, and the number itself is read from the job options.
    const std::string colorB = pickOne("ZLColorBrightness", {"0"});
    const std::string ditherB = pickOne("ZLDitherBrightness", {"0"});
    const std::string colorC = pickOne("ZLColorContrast", {"0"});
    const std::string ditherC = pickOne("ZLDitherContrast", {"0"});
    // The colour options accept -50 to 50 and the dither options -100 to 100. A value outside its
    // range becomes 0, so 60 fails as colour brightness while 75 passes as dither brightness.
    struct Case {
        std::string ppd;
        const char *options;
        int32_t brightness;
        // The flag follows the PPD alone: it is 1 even when the value was rejected or missing, and
        // 0 when the PPD has neither option.
        uint8_t hasBrightness;
        int32_t contrast;
        uint8_t hasContrast;
    } cases[] = {
        {colorB, "ZLColorBrightness=60", 0, 1, 0, 0},
        {colorB, "ZLColorBrightness=-50", -50, 1, 0, 0},
        {colorB, "ZLColorBrightness=50", 50, 1, 0, 0},
        {colorB, "ZLColorBrightness=-51", 0, 1, 0, 0},
        {ditherB, "ZLDitherBrightness=-100", -100, 1, 0, 0},
        {ditherB, "ZLDitherBrightness=150", 0, 1, 0, 0},
        {ditherB, "ZLDitherBrightness=75", 75, 1, 0, 0},
        // The colour option wins; the dither option is not consulted.
        {colorB + ditherB, "ZLDitherBrightness=20", 0, 1, 0, 0},
        {colorB + ditherB, "ZLColorBrightness=-7 ZLDitherBrightness=20", -7, 1, 0, 0},
        // The PPD decides which option applies.
        {ditherB, "ZLColorBrightness=10", 0, 1, 0, 0},
        {"", "ZLColorBrightness=10 ZLDitherBrightness=10", 0, 0, 0, 0},
        {colorC, "ZLColorContrast=50", 0, 0, 50, 1},
        {colorC, "ZLColorContrast=51", 0, 0, 0, 1},
        {ditherC, "ZLDitherContrast=-100", 0, 0, -100, 1},
        {ditherC, "ZLDitherContrast=101", 0, 0, 0, 1},
        {colorC + ditherC, "ZLDitherContrast=20", 0, 0, 0, 1},
        // Brightness and contrast choose their sources independently.
        {colorB + ditherC, "zlcolorbrightness=12 ZLDitherContrast=-90", 12, 1, -90, 1},
        {ditherB + colorC, "ZLDitherBrightness=99 ZLColorContrast=-3", 99, 1, -3, 1},
        {colorB + colorC, "ZLColorBrightness=99999999999 ZLColorContrast=x", 0, 1, 0, 1},
    };
    // When the PPD has both options of a pair, only the colour one is read. A dither value of 20
    // then gives 0, though it is within its range.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        Resolved job(zltest::minimalPpd(c.ppd), c.options);
        EXPECT_EQ(job->brightness, c.brightness);
        EXPECT_EQ(job->hasBrightness, c.hasBrightness);
        EXPECT_EQ(job->contrast, c.contrast);
        EXPECT_EQ(job->hasContrast, c.hasContrast);
    }
}

TEST_F(Options, Upgrade300To600)
{
    // The first choice is 600x600dpi, so the case without job options gives code 1. "bogus" can be
    // marked because the PPD has it, but the resolution table has no row for it.
    const std::string resolutions =
        pickOne("ZLResolution", {"600x600dpi", "300x300dpi", "1200x1200dpi", "bogus"});
    struct Case {
        std::string ppd;
        const char *options;
        int32_t code;
        // 1 exactly when the code is 0. That includes a PPD without the option and a choice
        // without a row, not just a request for 300x300dpi.
        uint8_t upgrade;
    } cases[] = {
        {"", "", 0, 1},
        {resolutions, "", 1, 0},
        {resolutions, "ZLResolution=300x300dpi", 0, 1},
        {resolutions, "ZLResolution=1200x1200dpi", 12, 0},
        {resolutions, "ZLResolution=bogus", 0, 1},  // no row: code 0 is 300 dpi
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        Resolved job(zltest::minimalPpd(c.ppd), c.options);
        EXPECT_EQ(job->resolutionCode, c.code);
        EXPECT_EQ(job->upgrade300To600, c.upgrade);
    }
}

// ---------------------------------------------------------------------------
// Market edition and Shift-JIS copies

const char *kAppOption = "com.apple.print.JobInfo.PMApplicationName";

TEST_F(Options, MarketEditionAndShiftJISCopies)
{
    // The nine characters of the application name used below, two bytes each in Shift-JIS.
    const std::string appSJIS = bytes({0x83, 0x65, 0x83, 0x4C, 0x83, 0x58, 0x83, 0x67, 0x83,
                                       0x47, 0x83, 0x66, 0x83, 0x42, 0x83, 0x62, 0x83, 0x67});
    // The three kanji of the title take two bytes each, and the ASCII rest is the same in both
    // encodings.
    const std::string titleSJIS = bytes({0x90, 0xBF, 0x8B, 0x81, 0x8F, 0x91}) + "_2024.pdf";
    // Copies are made for the editions 1 and 5 only. A spelling that is not a row, such as "rgn5",
    // gives edition 0 and so no copies.
    struct Case {
        const char *edition;  // null: no ZLUSER attribute
        int32_t marketEdition;
        bool copies;
    } cases[] = {
        {"RGN1", 1, true}, {"RGN5", 5, true},  {"RGN0", 0, false}, {"RGN2", 2, false},
        {"RGN10", 10, false}, {"rgn5", 0, false}, {"RGN55", 0, false}, {nullptr, 0, false},
    };
    JobArgs args;
    args.title = "請求書_2024.pdf";
    // The single quotes make cupsParseOptions take everything between them as one value.
    std::string options = std::string(kAppOption) + "='テキストエディット'";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edition ? c.edition : "(none)");
        std::string ppd = zltest::minimalPpd(c.edition ? attr("ZLUSER", c.edition) : "");
        Resolved job(ppd, options, args);
        EXPECT_EQ(job->marketEdition, c.marketEdition);
        // The name itself must be there in every case; only the encoding of the text it points to
        // differs.
        ASSERT_NE(job->applicationName, nullptr);
        if (c.copies) {
            ASSERT_NE(job->applicationNameSJIS, nullptr);
            // Both fields hold the same address, so the copy has one owner and must be freed once,
            // through applicationNameSJIS.
            EXPECT_EQ(job->applicationName, job->applicationNameSJIS);
            EXPECT_EQ(std::string(job->applicationNameSJIS), appSJIS);
            ASSERT_NE(job->titleSJIS, nullptr);
            EXPECT_EQ(std::string(job->titleSJIS), titleSJIS);
        } else {
            EXPECT_EQ(job->applicationNameSJIS, nullptr);
            // Compared by address and not by content: without a conversion the record borrows the
            // text from the options, which must therefore outlive it.
            EXPECT_EQ(job->applicationName, job.option(kAppOption));  // the option text itself
            EXPECT_EQ(job->titleSJIS, nullptr);
        }
    }
}

TEST_F(Options, ShiftJISCopiesOnlyWhenSomethingConverts)
{
    // Edition 5 is one of the two that convert, so a missing copy below is due to the text and not
    // to the edition.
    std::string ppd = zltest::minimalPpd(attr("ZLUSER", "RGN5"));
    {
        // No application-name option: no name, no copy; the title still converts.
        Resolved job(ppd, "");
        EXPECT_EQ(job->applicationName, nullptr);
        EXPECT_EQ(job->applicationNameSJIS, nullptr);
        ASSERT_NE(job->titleSJIS, nullptr);
        // An ASCII title reads the same after conversion, but it is still a copy of its own.
        EXPECT_STREQ(job->titleSJIS, "Test Job");
    }
    {
        // Texts without a valid UTF-8 prefix, or empty: no copies.
        JobArgs args;
        args.title = "";
        // 0xFF and 0xFE never occur in UTF-8, so nothing can be converted from the first byte on.
        // The empty title has nothing to convert either.
        Resolved job(ppd, std::string(kAppOption) + "=\xFF\xFE", args);
        ASSERT_NE(job->applicationName, nullptr);
        // When the conversion gives nothing, the name falls back to the unconverted option text
        // instead of null.
        EXPECT_EQ(job->applicationName, job.option(kAppOption));
        EXPECT_EQ(job->applicationNameSJIS, nullptr);
        EXPECT_EQ(job->titleSJIS, nullptr);
    }
    {
        // A long title is cut before the first character that does not fit.
        JobArgs args;
        // Each of the 600 characters takes three bytes in UTF-8 and two in Shift-JIS, so the whole
        // title would need 1200 bytes.
        for (int i = 0; i < 600; ++i)
            args.title += "表";
        Resolved job(ppd, "", args);
        ASSERT_NE(job->titleSJIS, nullptr);
        // At most 799 bytes fit before the terminator. 399 characters make 798, and the next one
        // would need two bytes where one is left, so it is dropped whole.
        EXPECT_EQ(strlen(job->titleSJIS), 798u);
    }
}

// ---------------------------------------------------------------------------
// Job account

const std::string kAccountOptions =
    pickOne("ZLJobAccountName", {"None"}) + pickOne("ZLJobAccountID", {"None"});

TEST_F(Options, JobAccountHexadecimalForm)
{
    // 300 characters, more than the 255 that the account fields keep.
    const std::string longName(300, 'N');
    std::string longHex;
    // One pair of digits per character: 0x4E is 'N', which gives 600 digits for the 300
    // characters.
    for (char c : longName) {
        (void)c;
        longHex += "4E";
    }
    // The digits are decoded in pairs, and a digit that is not hexadecimal counts as 0: "4G" gives
    // 0x40, which is '@'. In "41004200" the second byte is 0, so the text ends after "A". An odd
    // length such as that of "414" gives an empty text.
    struct Case {
        std::string options;
        std::string name;
        std::string id;
    } cases[] = {
        {"ZLJobAccountName=426F62 ZLJobAccountID=3432", "Bob", "42"},
        {"ZLJobAccountName=e5b1b1e794b0", "\xE5\xB1\xB1\xE7\x94\xB0", "0"},
        {"ZLJobAccountName=4E6F6E65 ZLJobAccountID=4E6F6E65", "alice", "0"},  // "None"
        {"ZLJobAccountName=4e6f6e65", "alice", "0"},
        {"ZLJobAccountName=6E6F6E65", "none", "0"},  // "none" is a name
        {"", "alice", "0"},
        {"ZLJobAccountName= ZLJobAccountID=", "", ""},       // empty texts
        {"ZLJobAccountName=414 ZLJobAccountID=3", "", ""},   // odd lengths
        {"ZLJobAccountName=4G", "@", "0"},
        {"ZLJobAccountName=41004200", "A", "0"},
        {"ZLJobAccountName=Bob", "", "0"},  // plain text is not hexadecimal
        {"zljobaccountname=426F62", "Bob", "0"},
        {"ZLJobAccountName=" + longHex + " ZLJobAccountID=" + longHex, longName.substr(0, 255),
         longName.substr(0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.substr(0, 80));
        // The PPD must offer both account options, or the job's values would not be used at all.
        Resolved job(zltest::minimalPpd(kAccountOptions), c.options);
        // An option that is absent or spells "None" gives the user name and "0". An option that is
        // present but empty gives an empty text.
        EXPECT_EQ(std::string(job->jobAccountName), c.name);
        EXPECT_EQ(std::string(job->jobAccountId), c.id);
        EXPECT_EQ(job->hasJobAccount, 1);
    }
}

TEST_F(Options, JobAccountPlainForm)
{
    // Replaces the fixture's setting for this test. It is a local object, so it ends with the test
    // body, before TearDown ends the fixture's own.
    EnvSetting plain("ZL_JOB_ACCOUNT_PLAIN", "1");
    const std::string longText(300, 'p');
    // The text is taken as it stands, so "426F62" is a name and "None" is too. Unlike in the
    // hexadecimal form, an empty value falls back to the user name and "0".
    struct Case {
        std::string options;
        std::string name;
        std::string id;
    } cases[] = {
        {"ZLJobAccountName=Bob ZLJobAccountID=42", "Bob", "42"},
        {"ZLJobAccountName= ZLJobAccountID=", "alice", "0"},
        {"", "alice", "0"},
        {"ZLJobAccountName=426F62", "426F62", "0"},
        {"ZLJobAccountName=None", "None", "0"},
        {"ZLJobAccountName='Team A'", "Team A", "0"},
        {"ZLJobAccountName=" + longText + " ZLJobAccountID=" + longText, longText.substr(0, 255),
         longText.substr(0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.substr(0, 80));
        // The plain form is picked up through the environment settings that Resolved reads when it
        // is constructed.
        Resolved job(zltest::minimalPpd(kAccountOptions), c.options);
        EXPECT_EQ(std::string(job->jobAccountName), c.name);
        EXPECT_EQ(std::string(job->jobAccountId), c.id);
    }
}

TEST_F(Options, JobAccountFromTheFileUnlessThePpdOffersBothOptions)
{
    // A line holds the user, the ID and the account name in that order. The line for alice comes
    // second, so the search must go past a line for another user.
    writeJobAccountFile("bob,8,Team B\nalice,7,Team A\n");
    // One option alone is not enough to switch from the file to the job options, so each is also
    // tried without the other.
    const std::string onlyName = pickOne("ZLJobAccountName", {"None"});
    const std::string onlyId = pickOne("ZLJobAccountID", {"None"});
    struct Case {
        std::string ppd;
        const char *user;
        std::string name;
        std::string id;
    } cases[] = {
        {"", "alice", "Team A", "7"},
        {onlyName, "alice", "Team A", "7"},
        {onlyId, "bob", "Team B", "8"},
        {"", "carol", "carol", "0"},        // no line for the user
        {kAccountOptions, "alice", "Bob", "42"},  // the options decide
    };
    // The job options are the same in every case and would give "Bob" and "42". The PPD and the
    // user alone decide where the account comes from.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        JobArgs args;
        args.user = c.user;
        Resolved job(zltest::minimalPpd(c.ppd), "ZLJobAccountName=426F62 ZLJobAccountID=3432",
                     args);
        EXPECT_EQ(std::string(job->jobAccountName), c.name);
        EXPECT_EQ(std::string(job->jobAccountId), c.id);
    }

    // The line names the right user but its ID is empty. It is rejected as a whole, so the name
    // "X" is not used either.
    writeJobAccountFile("alice,,X\n");  // malformed: the user name, ID 0
    Resolved malformed(zltest::minimalPpd(""), "");
    EXPECT_STREQ(malformed->jobAccountName, "alice");
    EXPECT_STREQ(malformed->jobAccountId, "0");
}

TEST_F(Options, JobAccountUserNameIsCutToFit)
{
    JobArgs args;
    // Longer than each of the limits below, so the length of the result shows which path supplied
    // the name.
    args.user = std::string(400, 'u');
    {
        Resolved job(zltest::minimalPpd(""), "", args);  // no file
        EXPECT_EQ(std::string(job->jobAccountName), std::string(255, 'u'));
        EXPECT_STREQ(job->jobAccountId, "0");
    }
    {
        // The PPD now has both options but the job names neither, so the name is the user's again,
        // with the same limit of 255.
        Resolved job(zltest::minimalPpd(kAccountOptions), "", args);
        EXPECT_EQ(std::string(job->jobAccountName), std::string(255, 'u'));
    }
    // A file that has no line for this user takes another path than a missing file.
    writeJobAccountFile("alice,1,A\n");
    {
        Resolved job(zltest::minimalPpd(""), "", args);  // no line: the file's 199 bytes
        // Here the user name passes through the file lookup, which keeps fewer characters than the
        // field has room for.
        EXPECT_EQ(std::string(job->jobAccountName), std::string(199, 'u'));
        EXPECT_STREQ(job->jobAccountId, "0");
    }
}

// ---------------------------------------------------------------------------
// Hostile input

std::string richPpd()
{
    // One PPD that turns on many parts of the resolution at once: duplex, resolution, brightness,
    // contrast, both account options, a converting market edition and the attributes for A4.
    return zltest::minimalPpd(
        pickOne("ZLDuplex", {"None", "DuplexNoTumble", "DuplexTumble"}) +
        pickOne("ZLResolution", {"600x600dpi", "300x300dpi"}) +
        pickOne("ZLColorBrightness", {"0"}) + pickOne("ZLDitherContrast", {"0"}) +
        kAccountOptions + attr("ZLUSER", "RGN1") + attr("ZLPageOrientation_A4", "Landscape") +
        attr("ZLFlapShift_A4", "\"1.0\""));
}

TEST_F(Options, HostileOptionStringsResolve)
{
    std::string ppd = richPpd();
    // The strings aim at lengths beyond the fixed buffers, custom sizes with missing or repeated
    // separators, numbers just outside the int range, cut-off UTF-8 sequences and unbalanced
    // quotes.
    std::vector<std::string> hostile = {
        "media=" + std::string(5000, 'x'),
        "media=Custom." + std::string(3000, '.'),
        "media=Custom.1.2x" + std::string(3000, '9') + ".5",
        "media=Custom.x.x.x.",
        "media=Custom...x.",
        "media=Custom.1.1x1",
        "number-up=-2147483649 ZLDensity=2147483648 ZLColorBrightness=-2147483649",
        "ZLJobAccountName=" + std::string(100001, 'F') + " ZLJobAccountID=" + std::string(5000, '0'),
        std::string(kAppOption) + "=" + std::string(100000, '\xE3'),
        std::string(kAppOption) + "='" + std::string(3000, '\\') + "'",
        "'media=A4 ZLDuplex=\"DuplexTumble",
        "= = = ==== ,,, \"\" '' \\",
        std::string("media=\x01\x02\x7F\xFF"),
    };
    for (const std::string &options : hostile) {
        // Cut to 60 characters, because some of these strings are 100000 characters long.
        SCOPED_TRACE(options.substr(0, 60));
        Resolved job(ppd, options);
        // Exact values are not the point here; only the limits that must hold for every input are
        // checked.
        EXPECT_GE(job->copies, 1);
        EXPECT_GE(job->numberUp, 1);
        // The search stops after 256 bytes, so a result below that proves a terminating null
        // inside the range without reading beyond it.
        EXPECT_LT(strnlen(job->jobAccountName, 256), 256u);
        EXPECT_LT(strnlen(job->jobAccountId, 256), 256u);
        // The conversion may give nothing, and then there is no copy to measure.
        if (job->applicationNameSJIS) {
            EXPECT_LT(strlen(job->applicationNameSJIS), 800u);
        }
        // Digits of great length must not turn into an infinite or undefined width.
        EXPECT_TRUE(std::isfinite(job->customWidth));
    }

    // Random option strings over the same PPD.
    std::mt19937 rng(99);
    const std::vector<std::string> names = {"media", "ZLDuplex", "ZLDensity", "number-up",
                                            "ZLColorBrightness", "ZLDitherContrast",
                                            "ZLJobAccountName", "ZLJobAccountID", kAppOption};
    for (int round = 0; round < 400; ++round) {
        std::string options;
        // 0 to 5 options, so the empty string is tried as well.
        int count = static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            options += names[rng() % names.size()] + "=";
            // About a third of the values start like a custom size, whichever option they belong
            // to; purely random text would hardly ever reach that code.
            if (rng() % 3 == 0)
                options += "Custom.";
            size_t length = rng() % 300;
            // About half of the characters come from the 14 that occur in numbers and custom
            // sizes, the rest are arbitrary bytes. A zero byte among them ends the string early,
            // because it is passed on as C text.
            for (size_t k = 0; k < length; ++k)
                options.push_back(static_cast<char>(rng() % 2 ? "0123456789.xA-"[rng() % 14]
                                                              : static_cast<int>(rng() & 0xFF)));
            options += " ";
        }
        JobArgs args;
        // Removes the title that JobArgs sets by default before random bytes are added.
        args.title.clear();
        // Up to 899 bytes, so some titles are longer than the converted copy can hold.
        for (size_t k = 0, n = rng() % 900; k < n; ++k)
            args.title.push_back(static_cast<char>(rng() & 0xFF));
        Resolved job(ppd, options, args);
        // Fatal, unlike in the list above: the same cause would otherwise fail again in many of
        // the 400 rounds.
        ASSERT_GE(job->copies, 1);
        ASSERT_LT(strnlen(job->jobAccountName, 256), 256u);
        ASSERT_LT(strnlen(job->jobAccountId, 256), 256u);
        // The title may have no part that converts, and then there is no copy. If there is one,
        // 799 bytes is the most it may have.
        if (job->titleSJIS) {
            ASSERT_LE(strlen(job->titleSJIS), 799u);
        }
    }
}

TEST_F(Options, HostileJobAccountFileResolves)
{
    // A seed of its own, so this sequence does not depend on the test above.
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        std::string file;
        // Two thirds of the bytes come from the pieces of a valid line for alice, so partial
        // matches are likely. The literal has 11 characters, and index 11 is its terminating null,
        // which puts zero bytes into the file as well.
        for (size_t k = 0, n = rng() % 5000; k < n; ++k)
            file.push_back(static_cast<char>(rng() % 3 ? "alice,7 \n\r\t"[rng() % 12]
                                                       : static_cast<int>(rng() & 0xFF)));
        writeJobAccountFile(file);
        // The PPD has no account options, so the file is consulted for the default user, alice.
        Resolved job(zltest::minimalPpd(""), "");
        ASSERT_LT(strnlen(job->jobAccountName, 256), 256u);
        ASSERT_LT(strnlen(job->jobAccountId, 256), 256u);
        // Whatever the file contains, the name must not be empty, since the user name is there to
        // fall back on.
        ASSERT_GT(strlen(job->jobAccountName), 0u);
    }
}

}  // namespace
