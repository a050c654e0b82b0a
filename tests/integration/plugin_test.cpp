// The authentication plug-in bundle through the real loader: locating and
// checking the bundle, the eight entry points, the objects created from the
// sample bundle, and the MJL job start written through the plug-in.

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AuthTestSupport.h"
#include "zel_raster.h"

using authtest::kAuthAttr;
using authtest::kMjlEnd;
using authtest::samplePluginJob;
using authtest::ScopedEnv;

namespace {

// Looks at the eight function pointers only, not at pluginBundle. It is not the opposite of
// noEntryPoint: a partly filled record fails both.
bool allEntryPoints(const zel_raster *r)
{
    return r->cupsOptionGetInterface && r->cupsOptionDestroyInterface &&
           r->installableOptionGetInterface && r->installableOptionDestroyInterface &&
           r->userAuthGetInterface && r->userAuthDestroyInterface &&
           r->jobAccountingGetInterface && r->jobAccountingDestroyInterface;
}

bool noEntryPoint(const zel_raster *r)
{
    return !r->pluginBundle && !r->cupsOptionGetInterface && !r->cupsOptionDestroyInterface &&
           !r->installableOptionGetInterface && !r->installableOptionDestroyInterface &&
           !r->userAuthGetInterface && !r->userAuthDestroyInterface &&
           !r->jobAccountingGetInterface && !r->jobAccountingDestroyInterface;
}

// The explicit chmod makes the mode 0755 whatever the umask is. A copy writable by its group or by
// others would be refused by the loader.
void copyExecutable(const std::string &from, const std::string &to)
{
    zltest::writeFile(to, zltest::readFile(from));
    chmod(to.c_str(), 0755);
}

class PluginTest : public ::testing::Test {
protected:
    // The result is 0 when a bundle was loaded and 1 when none was. The loader finds its folder
    // through ZL_PLUGINS_DIR, so the variable has to be set before this call.
    int load(authtest::Job &job)
    {
        return job.run([](zel_raster *r) { return getBundlesFromPluInsDir(r); });
    }
    // A copy of the sample bundle in folder form below dir_/name.
    std::string copyBundle(const std::string &name)
    {
        std::string plugins = dir_.file(name);
        std::string linuxDir = plugins + "/AuthenticationPrint.bundle/Contents/Linux";
        authtest::makeDirs(linuxDir);
        copyExecutable(authtest::sampleBundleCode(), linuxDir + "/AuthenticationPrint.so");
        return plugins;
    }

    // Bundles meant to load are kept in the build tree because the loader refuses whatever lies
    // below a folder that others can write, such as /tmp. dir_ is declared before job_, which is
    // constructed from it.
    zltest::TempDir dir_{zltest::TempPlace::BuildTree};
    authtest::Job job_{dir_};
};

TEST_F(PluginTest, SampleBundleGivesBothObjects)
{
    ScopedEnv plugins("ZL_PLUGINS_DIR", authtest::samplePluginsDir());
    ASSERT_EQ(load(job_), 0);
    EXPECT_EQ(job_.err(), "");
    zel_raster *r = job_.record();
    ASSERT_NE(r->pluginBundle, nullptr);
    ASSERT_TRUE(allEntryPoints(r));

    job_.usePpd("");
    authtest::PluginObjects objects;
    authtest::createPluginObjects(r, objects, "ZLSampleAccount=team7", "My \"Title\"", "alice",
                                  "ZLTestQueue", 4);
    std::string info;
    r->jobAccounting->getJobInfo(r->userAuth, info);
    // Each double quote in the title arrives as a space, since the value itself stands between
    // quotes: My "Title" becomes My, two spaces, Title and one more space.
    EXPECT_EQ(info,
              "@PJL ZELAUXJOBINFO DATA=\"SampleUser=alice\"\n"
              "@PJL ZELAUXJOBINFO DATA=\"SampleTitle=My  Title \"\n"
              "@PJL ZELAUXJOBINFO DATA=\"SamplePrinter=ZLTestQueue\"\n"
              "@PJL ZELAUXJOBINFO DATA=\"SampleNumberUp=4\"\n"
              "@PJL ZELAUXJOBINFO DATA=\"SampleModel=ZL Test Printer\"\n"
              "@PJL ZELAUXJOBINFO DATA=\"SampleState=ready,enabled\"\n");
    // The account comes from ZLSampleAccount; without that option the user name takes its place,
    // as the ACCT-alice cases of JobStartThroughThePlugin show.
    EXPECT_EQ(r->jobAccounting->getAccountData(), "ACCT-team7");

    // The objects go before the bundle is unloaded, because their code lives in it and could not
    // run afterwards.
    objects.destroy();
    unloadPluginBundle(r);
    EXPECT_TRUE(noEntryPoint(r));
    EXPECT_EQ(r->jobAccounting, nullptr);
    EXPECT_EQ(r->userAuth, nullptr);
}

TEST_F(PluginTest, WithoutAUsableBundleNothingStaysLoaded)
{
    const std::string empty = dir_.file("empty");
    mkdir(empty.c_str(), 0755);
    const std::string notCode = dir_.file("notcode");
    mkdir(notCode.c_str(), 0755);
    zltest::writeFile(notCode + "/AuthenticationPrint.bundle", "not a shared object");
    zltest::TempDir tmp;
    // The folder structure is complete but holds no shared object, so a bundle is found and still
    // cannot be used.
    const std::string emptyBundle = dir_.file("emptybundle");
    authtest::makeDirs(emptyBundle + "/AuthenticationPrint.bundle/Contents/Linux");

    struct Case {
        std::string folder;
        const char *debug;  // expected in the DEBUG line, or null for silence
    } cases[] = {
        {empty, nullptr},
        {dir_.file("missing"), nullptr},
        {emptyBundle, "not loaded"},
        {notCode, "cannot be loaded"},
        {authtest::incompletePluginsDir(), "UserAuthDestroyInterface"},
        // Below a folder everyone can write: refused before anything in it
        // is looked at, missing or not.
        {tmp.file("missing"), "not loaded: /tmp is writable by others"},
    };
    // Every case gets its own Job, so neither messages nor pointers of an earlier load can reach
    // the checks. Even the incomplete bundle must leave no entry point set, not just the one its
    // message names.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        ScopedEnv plugins("ZL_PLUGINS_DIR", c.folder);
        authtest::Job job(dir_);
        EXPECT_EQ(load(job), 1);
        EXPECT_TRUE(noEntryPoint(job.record()));
        // A folder that is empty or missing simply means no plug-in and stays silent; the other
        // cases must say why nothing was loaded. Searching with rfind from position 0 matches only
        // at the start, so it tests the prefix.
        if (c.debug) {
            EXPECT_EQ(job.err().rfind("DEBUG: ", 0), 0u) << job.err();
            EXPECT_NE(job.err().find(c.debug), std::string::npos) << job.err();
        } else {
            EXPECT_EQ(job.err(), "");
        }
    }
}

TEST_F(PluginTest, BundleFormsAndTheirOwnership)
{
    // A shared object that itself carries the bundle's name.
    const std::string plain = dir_.file("plain");
    mkdir(plain.c_str(), 0755);
    // This form has no Contents/Linux below it: the file found under the bundle's name is loaded
    // directly.
    copyExecutable(authtest::sampleBundleCode(), plain + "/AuthenticationPrint.bundle");
    {
        ScopedEnv plugins("ZL_PLUGINS_DIR", plain);
        authtest::Job job(dir_);
        EXPECT_EQ(load(job), 0);
        EXPECT_TRUE(allEntryPoints(job.record()));
    }

    // Code or folders that other accounts may change are not loaded: by
    // others or by a group.
    struct Case {
        // The paths run from the shared object up to the plug-ins folder itself, whose relative
        // path is empty. One writable level is enough for a refusal.
        const char *name;
        std::string relative;
    } cases[] = {
        {"code", "/AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so"},
        {"linux", "/AuthenticationPrint.bundle/Contents/Linux"},
        {"bundle", "/AuthenticationPrint.bundle"},
        {"plugins", ""},
    };
    struct Bit {
        mode_t bit;
        const char *why;
    } bits[] = {{S_IWOTH, " is writable by others"}, {S_IWGRP, " is writable by its group"}};
    for (const Bit &b : bits) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + b.why);
            // Each of the eight combinations works on a fresh copy, named for example code2 or
            // code16 after the bit's decimal value, so a mode changed in one round cannot cause
            // the refusal in another.
            std::string folder = copyBundle(c.name + std::to_string(b.bit));
            ScopedEnv plugins("ZL_PLUGINS_DIR", folder);
            {
                // The untouched copy has to load first; that ties the later refusal to the one
                // permission bit added below.
                authtest::Job job(dir_);
                EXPECT_EQ(load(job), 0);
            }
            std::string target = folder + c.relative;
            // The bit is added to the present mode, so 0755 becomes 0757 for others or 0775 for
            // the group and nothing else changes.
            chmod(target.c_str(), authtest::modeOf(target) | b.bit);
            authtest::Job job(dir_);
            EXPECT_EQ(load(job), 1);
            EXPECT_TRUE(noEntryPoint(job.record()));
            // The whole output is compared: exactly one line, naming the very path that was
            // changed rather than the bundle in general.
            EXPECT_EQ(job.err(), "DEBUG: The authentication plug-in is not loaded: " + target + b.why + "\n");
        }
    }
}

TEST_F(PluginTest, JobStartThroughThePlugin)
{
    ScopedEnv plugins("ZL_PLUGINS_DIR", authtest::samplePluginsDir());
    // start is the output expected after start(), end the output after end(). The second
    // comparison holds the end text alone, so out() must not still contain the start by then.
    struct Case {
        const char *name;
        std::string ppd;
        std::string options;
        std::string start;
        std::string end;
    } cases[] = {
        // The plug-in writes the MJL start whether or not the PPD asks for
        // it; the end follows the PPD alone.
        {"no attribute", "", "", samplePluginJob("alice", "ACCT-alice"), ""},
        {"attribute", kAuthAttr, "", samplePluginJob("alice", "ACCT-alice"), kMjlEnd},
        // The dialog's options are the plug-in's business on this path.
        {"options", kAuthAttr,
         "ZLUseUserAuth=1 ZLUAUserName=acct ZLUAPassword=pw ZLJAUserID=1 ZLSampleAccount=x",
         samplePluginJob("alice", "ACCT-x"), kMjlEnd},
        // Not enabled: no attributes were given to it.
        {"disabled", "", "ZLSampleUserAuth=False",
         samplePluginJob("alice", "ACCT-alice", "none"),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        authtest::Job job(dir_);
        ASSERT_EQ(load(job), 0);
        job.usePpd(c.ppd);
        // The options go both into the record, where the dialog's settings are read, and to the
        // plug-in objects below. In the "options" case the start still names alice, not acct, and
        // only ZLSampleAccount=x changes it, to ACCT-x.
        if (!c.options.empty()) {
            zel_raster *r = job.record();
            r->numOptions = cupsParseOptions(c.options.c_str(), 0, &r->options);
        }
        authtest::PluginObjects objects;
        authtest::createPluginObjects(job.record(), objects, c.options, "Title", "alice",
                                      "ZLTestQueue", 1);
        EXPECT_EQ(job.start(), 0);
        EXPECT_EQ(job.out(), c.start);
        EXPECT_TRUE(job.ppdLines().empty());
        EXPECT_EQ(job.end(), 0);
        EXPECT_EQ(job.out(), c.end);
    }
}

TEST_F(PluginTest, AtMost1024BytesOfThePluginTextAreSent)
{
    ScopedEnv plugins("ZL_PLUGINS_DIR", authtest::samplePluginsDir());
    const std::string options = "ZLSamplePadding=2000";
    ASSERT_EQ(load(job_), 0);
    job_.usePpd("");
    authtest::PluginObjects objects;
    authtest::createPluginObjects(job_.record(), objects, options, "Title", "alice",
                                  "ZLTestQueue", 1);
    std::string text;
    // The expected text is taken from the plug-in's own object, writeRequirement first and
    // writeRequirementData second into the same string, so the order of the two calls matters.
    job_.record()->userAuth->writeRequirement(text);
    job_.record()->userAuth->writeRequirementData(text);
    // With 1024 bytes or fewer, substr would return the whole text and the test would pass without
    // anything being cut.
    ASSERT_GT(text.size(), 1024u);
    job_.start();
    // The limit counts the plug-in's text alone; the head before it and the tail after it are sent
    // whole.
    EXPECT_EQ(job_.out(),
              authtest::kPluginMjlHead + text.substr(0, 1024) + authtest::kMjlTail);
}

TEST_F(PluginTest, OneObjectAloneIsNoPluginPath)
{
    ScopedEnv plugins("ZL_PLUGINS_DIR", authtest::samplePluginsDir());
    ASSERT_EQ(load(job_), 0);
    job_.usePpd(kAuthAttr);
    authtest::PluginObjects objects;
    authtest::createPluginObjects(job_.record(), objects, "", "Title", "alice", "ZLTestQueue", 1);
    // jobAccounting stays set. The plug-in path needs both objects, so with one missing the job
    // start comes out in the idJob form, although the bundle is still loaded.
    job_.record()->userAuth = nullptr;
    job_.dialogOptions("0", "acct", "pw");
    // Points the credentials folder below dir_, so the result does not depend on what the machine
    // has stored.
    ScopedEnv credentials("ZL_CREDENTIALS_DIR", dir_.file("credentials"));
    job_.start();
    EXPECT_EQ(job_.out(), authtest::idJob("27eaed0f"));
}

}  // namespace
