// User authentication through the real filter, as CUPS runs it: the MJL job
// around the PJL job from the job options, from the remembered record on the
// next job, from the settings file, and through the sample plug-in bundle,
// found by the setting or beside the executable.

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AuthTestSupport.h"
#include "FilterRun.h"
#include "RasterGen.h"

using authtest::accountJob;
using authtest::idJob;
using authtest::kAuthAttr;
using authtest::kMjlEnd;
using authtest::kUel;
using authtest::samplePluginJob;

namespace {

// expectFramed wants this directly after the MJL start, so any output between the two fails the
// test.
const std::string kPjlStart = kUel + "@PJL\n@PJL JOB NAME=\"Test Job\"\n";
const std::string kPjlEnd = "@PJL EOJ NAME=\"Test Job\"\n" + kUel + kUel;
// "0", the job-account ID without a job-account file, scrambled.
const std::string kIdZero = "67";

// No length check is needed: compare shortens the range to the text it has, and a text shorter
// than the prefix is then unequal.
bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The size test must come first. With a longer suffix the subtraction would wrap around and
    // compare would throw.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Picks the "PPD: " messages out of the filter's error output, by which CUPS is asked to change
// the queue's PPD. The lines keep their newline, so expected values need one too.
std::vector<std::string> ppdLines(const zltest::RunResult &run)
{
    std::vector<std::string> lines;
    for (const std::string &line : run.errLines())
        if (startsWith(line, "PPD: "))
            lines.push_back(line);
    return lines;
}

// Each test has its own temporary directory, but the jobs within a test share it. What one run
// stores under "credentials" is therefore there for the next, which the remembered-record test
// depends on.
class AuthEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        raster_ = dir_.file("in.ras");
        ASSERT_TRUE(rastergen::writeRaster(raster_, {rastergen::RasterPage{}}));
        // Stays empty: job() points the filter here, so no plug-in is found unless a test changes
        // the setting.
        mkdir(dir_.file("noplugins").c_str(), 0755);
        mkdir(dir_.file("prefs").c_str(), 0755);
    }
    // Prepares a run with a PPD of its own, made of the minimal one plus the given lines. Nothing
    // the filter reports is written into a PPD here, so a test that wants a remembered record must
    // pass it in ppdExtra.
    zltest::FilterArgs job(const std::string &ppdExtra, const std::string &options = "")
    {
        static int count = 0;
        // The counter gives every call a new name, queue1.ppd, queue2.ppd and so on, so a second
        // job never overwrites the PPD of the first.
        std::string ppd = dir_.file("queue" + std::to_string(++count) + ".ppd");
        zltest::writeFile(ppd, zltest::minimalPpd(ppdExtra));
        zltest::FilterArgs a;
        a.ppd = ppd;
        a.inputFile = raster_;
        a.options = options;
        // All the folders the filter reads or writes lie in the temporary directory, which keeps
        // the user's real settings and stored passwords out of the tests.
        a.env["TMPDIR"] = dir_.path();
        a.env["ZL_CACHES_DIR"] = dir_.path();
        a.env["ZL_PREFERENCES_DIR"] = dir_.file("prefs");
        a.env["ZL_CREDENTIALS_DIR"] = dir_.file("credentials");
        a.env["ZL_USER_HOMES_DIR"] = dir_.file("homes");
        a.env["ZL_PLUGINS_DIR"] = dir_.file("noplugins");
        return a;
    }
    // The plug-in's objects live until the filter ends, by design; a
    // sanitizer build must not count them as leaks.
    static void allowPluginObjects(zltest::FilterArgs &a) { a.env["LSAN_OPTIONS"] = "detect_leaks=0"; }
    // Checks exit status, start and end of the output. The start and the end are separate
    // parameters because they vary independently: a job without credentials can still have the MJL
    // end.
    static void expectFramed(const zltest::RunResult &run, const std::string &mjlStart,
                             bool mjlEnd)
    {
        EXPECT_EQ(run.status, 0) << run.err;
        // The comparison begins at the first byte, so an empty mjlStart also proves that nothing
        // precedes the PJL job.
        EXPECT_EQ(run.out.substr(0, mjlStart.size() + kPjlStart.size()), mjlStart + kPjlStart);
        EXPECT_TRUE(endsWith(run.out, kPjlEnd + (mjlEnd ? kMjlEnd : "")));
        if (!mjlEnd) {
            EXPECT_FALSE(endsWith(run.out, kMjlEnd));
        }
    }

    zltest::TempDir dir_{zltest::TempPlace::BuildTree};
    std::string raster_;
};

TEST_F(AuthEndToEndTest, NoRequirementNoPluginNoMjl)
{
    zltest::RunResult run = zltest::runFilter(
        job("", "ZLUseUserAuth=1 ZLUAUserName=acct ZLUAPassword=s3cret ZLJAUserID=7"));
    // Credentials in the options alone have no effect: without the PPD attribute and without a
    // plug-in the job is plain PJL, and no record is asked for.
    expectFramed(run, "", false);
    EXPECT_EQ(run.out.find("ZELUSERREQUIREMENT"), std::string::npos);
    EXPECT_TRUE(ppdLines(run).empty());
    // The password must not reach the log, even when it is not used.
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
}

TEST_F(AuthEndToEndTest, OptionsThenTheRememberedRecord)
{
    zltest::RunResult first = zltest::runFilter(
        job(kAuthAttr, "ZLUseUserAuth=1 ZLUAUserName=acct ZLUAPassword=s3cret ZLJAUserID=7"));
    expectFramed(first, accountJob("acct", "s3cret"), true);
    // The key is "UAData" plus the user, alice. In the record "acct,,67,1" the second field is
    // empty, so the password is not in it, and 67 is the scrambled "0" instead of the dialog's 7.
    // The next job is built on this record, hence the assertion.
    ASSERT_EQ(ppdLines(first), std::vector<std::string>{"PPD: UADataalice=acct,," + kIdZero + ",1\n"});
    EXPECT_EQ(first.err.find("s3cret"), std::string::npos);
    // Only the owner may enter the folder that the first job left behind.
    EXPECT_EQ(authtest::modeOf(dir_.file("credentials")), 0700u);

    // CUPS keeps the record in the queue's PPD; the next job has no dialog
    // options and authenticates with the stored password.
    zltest::RunResult next =
        zltest::runFilter(job(kAuthAttr + "*UADataalice: \"acct,," + kIdZero + ",1\"\n"));
    // Neither the options nor the record contain s3cret, so it can only come from what the first
    // run stored in the shared directory.
    expectFramed(next, accountJob("acct", "s3cret"), true);
    // Using a record does not write it again.
    EXPECT_TRUE(ppdLines(next).empty());
    EXPECT_EQ(next.err.find("s3cret"), std::string::npos);

    // The ID form carries the scrambled job-account ID, not the dialog's.
    zltest::RunResult idForm = zltest::runFilter(
        job(kAuthAttr, "ZLUseUserAuth=0 ZLUAUserName=acct ZLUAPassword=pw ZLJAUserID=424242"));
    expectFramed(idForm, idJob(kIdZero), true);
    // The dialog's ID is long enough not to turn up in the output by chance.
    EXPECT_EQ(idForm.out.find("424242"), std::string::npos);
}

TEST_F(AuthEndToEndTest, SettingsFileAndNothingAtAll)
{
    // No source at all: no MJL start, but the end still follows the PPD.
    zltest::RunResult none = zltest::runFilter(job(kAuthAttr));
    expectFramed(none, "", true);

    const std::string me = authtest::currentUser();
    // The path depends on the user's name, so the job below must run under the same name to find
    // the file.
    std::string path = authtest::settingsFilePath(dir_.file("homes"), me);
    // Cuts off the file name so that only the folders are created.
    authtest::makeDirs(path.substr(0, path.rfind('/')));
    // The values differ from those of the option tests, so the account and password expected below
    // can only come from this file.
    zltest::writeFile(path, "facct,fpw,fid,1\n");
    zltest::FilterArgs a = job(kAuthAttr);
    a.user = me;
    zltest::RunResult run = zltest::runFilter(a);
    expectFramed(run, accountJob("facct", "fpw"), true);
    // Credentials from the file are not turned into a remembered record.
    EXPECT_TRUE(ppdLines(run).empty());
}

TEST_F(AuthEndToEndTest, SamplePluginWritesTheCredentialLines)
{
    // The exact lines in their exact order; they are compared as one block directly after the PJL
    // start.
    const std::string pluginInfo =
        "@PJL ZELAUXJOBINFO DATA=\"SampleUser=alice\"\n"
        "@PJL ZELAUXJOBINFO DATA=\"SampleTitle=Test Job\"\n"
        "@PJL ZELAUXJOBINFO DATA=\"SamplePrinter=ZLTestQueue\"\n"
        "@PJL ZELAUXJOBINFO DATA=\"SampleNumberUp=1\"\n"
        "@PJL ZELAUXJOBINFO DATA=\"SampleModel=ZL Test Printer\"\n"
        "@PJL ZELAUXJOBINFO DATA=\"SampleState=ready,enabled\"\n"
        "@PJL SET PERSONALITY=PCL\n";
    // The plug-in's MJL start is expected with and without the PPD attribute, while the MJL end is
    // expected only with it.
    for (bool required : {false, true}) {
        SCOPED_TRACE(required ? "attribute" : "no attribute");
        zltest::FilterArgs a = job(required ? kAuthAttr : "",
                                   "ZLUseUserAuth=1 ZLUAUserName=acct ZLUAPassword=s3cret "
                                   "ZLJAUserID=7");
        a.env["ZL_PLUGINS_DIR"] = authtest::samplePluginsDir();
        allowPluginObjects(a);
        zltest::RunResult run = zltest::runFilter(a);
        // The dialog options name acct, yet the job must carry the plug-in's ACCT-alice: the
        // plug-in goes before the options.
        std::string mjl = samplePluginJob("alice", "ACCT-alice");
        expectFramed(run, mjl, required);
        // The plug-in's job information replaces the job's own lines.
        EXPECT_EQ(run.out.substr(mjl.size() + kPjlStart.size(), pluginInfo.size()), pluginInfo);
        EXPECT_EQ(run.out.find("ComputerName="), std::string::npos);
        EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
        EXPECT_TRUE(ppdLines(run).empty());
    }
}

TEST_F(AuthEndToEndTest, PluginsFolderBesideTheExecutable)
{
    const std::string bin = dir_.file("bin");
    const std::string code = bin + "/PlugIns/AuthenticationPrint.bundle/Contents/Linux";
    authtest::makeDirs(code);
    // The filter is copied because its own location is what is tested: the plug-ins folder must
    // lie beside the program that runs.
    zltest::writeFile(bin + "/ZLRasterToPCL", zltest::readFile(ZL_FILTER_PATH));
    // The copy is written as plain data and could not be started without the execute permission.
    chmod((bin + "/ZLRasterToPCL").c_str(), 0755);
    zltest::writeFile(code + "/AuthenticationPrint.so",
                      zltest::readFile(authtest::sampleBundleCode()));
    chmod((code + "/AuthenticationPrint.so").c_str(), 0755);

    zltest::FilterArgs a = job("");
    a.program = bin + "/ZLRasterToPCL";
    // Takes the place of the empty folder set by job(), which would otherwise keep the filter from
    // the bundle beside it.
    a.env["ZL_PLUGINS_DIR"] = "\x01unset";
    allowPluginObjects(a);
    zltest::RunResult run = zltest::runFilter(a);
    expectFramed(run, samplePluginJob("alice", "ACCT-alice"), false);

    // The built filter itself has no plug-ins folder beside it.
    zltest::FilterArgs plain = job("");
    // The same setting with the filter in its usual place gives a plain job, which shows that the
    // copy found the plug-in by its location.
    plain.env["ZL_PLUGINS_DIR"] = "\x01unset";
    expectFramed(zltest::runFilter(plain), "", false);
}

}  // namespace
