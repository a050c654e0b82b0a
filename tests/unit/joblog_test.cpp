// The filter library in process with a context that keeps what it is given:
// every module that reports something hands it to the job's context, with
// its level, and writes nothing to the process's standard error; the
// folders and switches it works with come from the context, not from the
// environment.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobLanguageSupport.h"
#include "Credential.h"
#include "Dither.h"
#include "Lookups.h"
#include "Main.h"
#include "Output.h"
#include "Plugin.h"
#include "PrintJob.h"
#include "RasterInput.h"
#include "Tables.h"
#include "TestUtil.h"
#include "Utility.h"
#include "ccm.h"
#include "mjl.h"
#include "pjl.h"

namespace {

using zltest::EnvSetting;
using zltest::TempDir;

// A context that keeps every message and every PPD change.
class CapturedLog {
public:
    using Message = std::pair<LogLevel, std::string>;

    // Both callbacks capture this, so whatever a module reports through the context lands in the
    // two vectors of this very object, in order of arrival.
    CapturedLog()
    {
        context.log = [this](LogLevel level, const std::string &text) {
            messages.emplace_back(level, text);
        };
        context.ppdUpdate = [this](const std::string &text) { ppdUpdates.push_back(text); };
    }
    // A copied context would still carry callbacks bound to the first object and would fill that
    // object's vectors, so copying is ruled out. Declaring the copy operations also keeps the
    // compiler from adding moves.
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    // Records hold the address of this member, so the CapturedLog has to outlive its use through
    // them.
    JobContext context;
    // Kept in order: the cases judge the last entry, and the one for a library that does not load
    // also looks at the entry before it.
    std::vector<Message> messages;
    std::vector<std::string> ppdUpdates;
};

// Runs body with descriptor 2 on a file; returns what reached it.
std::string standardErrorDuring(const std::function<void()> &body)
{
    TempDir dir;
    const std::string path = dir.file("stderr");
    // The close-on-exec flag belongs to this descriptor and is not passed on by dup2, so a process
    // started by body would still have the file as its standard error.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0);
    // Text buffered before the switch has to go to the real standard error, or it would be counted
    // as written by body.
    fflush(stderr);
    // A second descriptor keeps the real standard error open while 2 points at the file; without
    // it there would be nothing to put back.
    const int saved = dup(2);
    dup2(file, 2);
    // A failed ASSERT inside body returns from the lambda alone, so the lines below still restore
    // descriptor 2. The failure text itself goes to standard output and does not disturb the
    // result.
    body();
    // What body left in the stdio buffer must reach the file before descriptor 2 is switched back.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    return zltest::readFile(path);
}

// The level as a word, so that a failed comparison prints "debug" against "error" instead of two
// bare numbers.
std::string levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    // Reached for a value outside the four levels. The switch has no default, which lets the
    // compiler warn when a level is added.
    return "?";
}

// ---------------------------------------------------------------------------
// One case per module that reports: what it is made to report arrives in
// the context, with its level and text, and standard error stays empty.

struct Reported {
    // Shown by SCOPED_TRACE with each failure, since all the cases share one loop.
    const char *what;
    // Makes the module report, through a record that points at the context.
    std::function<void(zel_raster &record, CapturedLog &log, const TempDir &dir)> provoke;
    // The last message; a text that ends with ": " is the message's start
    // (the reason after it is the system's).
    CapturedLog::Message expected;
};

// A raster stream of the given bytes, its header read once as the filter
// reads it; the end is judged for page 1.
void judgeRasterEnd(const std::string &bytes, const JobContext &context, const TempDir &dir)
{
    const std::string path = dir.file("page.ras");
    zltest::writeFile(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // ASSERT needs a function that returns void, and it leaves this helper only: the case that
    // called it runs on.
    ASSERT_GE(fd, 0);
    // One RasterInput goes through opening, reading and judging; the last call depends on what the
    // first two left in it.
    RasterInput input;
    cups_raster_t *raster = rasterOpenInput(input, fd);
    ASSERT_NE(raster, nullptr);
    cups_page_header_t header;
    // The judgement comes after a read that gave no header. Zero alone does not say whether the
    // stream ended, was cut short or was refused; the next call tells these apart.
    EXPECT_EQ(rasterReadHeader(input, raster, &header), 0u);
    // The 1 is the page number that appears as "Page 1:" in the expected messages.
    EXPECT_FALSE(rasterStreamEndedCleanly(input, 1, context));
    // cupsRasterClose frees the raster stream but leaves the descriptor open, so the descriptor is
    // closed separately and afterwards.
    cupsRasterClose(raster);
    close(fd);
}

// A complete PPD line with its line end, ready to be put into minimalPpd. Both tests of the
// remembered authentication record use it.
const std::string kAuthPpd = "*APDialogExtension: \"ZELUserAuth\"\n";

TEST(JobLog, EveryModuleReportsToTheContextNotToStandardError)
{
    const Reported cases[] = {
        {"a dither library path that is not absolute",
         [](zel_raster &r, CapturedLog &, const TempDir &) {
             // A bare file name would leave the choice of folder to the loader's search path; it
             // is refused with result 1 and quoted in the message.
             r.ditherLibraryPath = "libzldither.so";
             EXPECT_EQ(loadLibraries(&r), 1);
         },
         {LogLevel::Error, "The dither library \"libzldither.so\" is not given as a full path"}},
        {"a dither library that does not load",
         [](zel_raster &r, CapturedLog &log, const TempDir &dir) {
             // The record borrows this string's characters, so the pointer is set back to null
             // before the string goes out of scope; the loop still hands the record to
             // releaseLibraries afterwards.
             const std::string path = dir.file("missing.so");
             r.ditherLibraryPath = path.c_str();
             EXPECT_EQ(loadLibraries(&r), 1);
             r.ditherLibraryPath = nullptr;
             // The reason comes first, as a debug message.
             ASSERT_EQ(log.messages.size(), 2u);
             // The loop below compares the last message alone, so the debug message that precedes
             // the error is checked here.
             EXPECT_EQ(log.messages[0].first, LogLevel::Debug);
             EXPECT_EQ(log.messages[0].second.rfind("The dither library is not loaded: ", 0), 0u);
         },
         {LogLevel::Error, "Unable to load the dither library \"(folder)/missing.so\""}},
        {"a page without dither tables",
         [](zel_raster &r, CapturedLog &, const TempDir &) {
             // The record is all zero and no library was loaded, so there is no table to set up; a
             // result other than 0 means failure.
             EXPECT_NE(InitDitherTable(&r, 0), 0);
         },
         {LogLevel::Error, "The dither tables are not loaded"}},
        {"a raster whose page header is cut short",
         [](zel_raster &, CapturedLog &log, const TempDir &dir) {
             // "RaS2" is the sync word of a version 2 raster stream. The 100 bytes after it are
             // fewer than a page header needs, so the stream ends in the middle of it.
             judgeRasterEnd("RaS2" + std::string(100, '\0'), log.context, dir);
         },
         {LogLevel::Error, "Page 1: the raster stream ends inside the page header"}},
        {"a raster whose page header is refused",
         [](zel_raster &, CapturedLog &log, const TempDir &dir) {
             // Here the header has its full length but holds nothing but zeros, which cannot
             // describe a page. The read gives 0 as in the case above, yet the message has to
             // differ.
             judgeRasterEnd("RaS2" + std::string(sizeof(cups_page_header2_t), '\0'), log.context,
                            dir);
         },
         {LogLevel::Error, "Page 1: invalid raster page header"}},
        {"an output whose write fails (through the job)",
         [](zel_raster &r, CapturedLog &log, const TempDir &) {
             // On Linux every write to /dev/full fails with ENOSPC, whose text is the end of the
             // expected message.
             const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
             ASSERT_GE(full, 0);
             ZLOutput out;
             out.setDescriptor(full);
             {
                 // The job ties the output to the context, which is how a failed write finds its
                 // way into the log. The inner block ends it before the descriptor is closed.
                 ZLJob job(r, out, log.context);
                 // One byte more than the buffer size, so the data cannot all wait in the buffer;
                 // the flush then pushes out what is left.
                 const std::string bytes(ZLOutput::kBufferSize + 1, 'x');
                 out.write(bytes.data(), static_cast<int>(bytes.size()));
                 out.flush();
                 EXPECT_TRUE(out.failed());
             }
             close(full);
         },
         {LogLevel::Error, "Unable to write print data: No space left on device"}},
        {"a colour-matching file that is missing",
         [](zel_raster &r, CapturedLog &, const TempDir &dir) {
             r.ccmParamPath = dir.path().c_str();
             char buffer[kCcmParameterMaxSize];
             // A value the loader would have to overwrite: after a failed open the size must still
             // be 7, so the caller's own value stands.
             unsigned long size = 7;
             CCM_Param_Load(&r, "natural.ccm", buffer, size);
             EXPECT_EQ(size, 7u);
             r.ccmParamPath = nullptr;
         },
         {LogLevel::Debug, "Colour-matching parameters not sent: cannot open (folder)/natural.ccm: "
                           "No such file or directory"}},
        {"an authentication plug-in that is refused",
         [](zel_raster &r, CapturedLog &log, const TempDir &dir) {
             // In /tmp, a folder others may change: never loaded from there.
             zltest::writeFile(dir.file("AuthenticationPrint.bundle"), "not code");
             // The expected text for this case ends with ": ", so just the start of the message is
             // compared and the reason may be any.
             log.context.pluginsDir = dir.path();
             EXPECT_EQ(getBundlesFromPluInsDir(&r), 1);
         },
         {LogLevel::Debug, "The authentication plug-in is not loaded: "}},
        {"a quality code without a PJL resolution line",
         [](zel_raster &, CapturedLog &log, const TempDir &) {
             jltest::PpdJob job(zltest::minimalPpd(""), "");
             // PpdJob brings its own record, so the one prepared by the loop is not used and this
             // one has to be pointed at the context here.
             job->context = &log.context;
             job->resolutionCode = 9999;
             BandBytes out;
             // A missing resolution line does not stop the job: the environment is still made with
             // result 0, and the message is at debug level.
             EXPECT_EQ(pjlMakeEnvironment(out, job.record(), job.page()), 0);
         },
         {LogLevel::Debug, "No PJL resolution line for quality code 9999"}},
        {"an authentication record with remembered passwords off",
         [](zel_raster &, CapturedLog &log, const TempDir &) {
             jltest::PpdJob job(zltest::minimalPpd(kAuthPpd),
                                "ZLUseUserAuth=1 ZLUAUserName=acct ZLUAPassword=pw ZLJAUserID=9");
             job->context = &log.context;
             // The record holds a pointer to the context, so a switch changed after the assignment
             // above still counts.
             log.context.rememberCredentials = false;
             BandBytes out;
             // The job itself starts normally with result 0; what is left out is the remembering,
             // so no PPD change may arrive either.
             EXPECT_EQ(mjlMakeJobStart(out, job.record()), 0);
             EXPECT_TRUE(log.ppdUpdates.empty());
         },
         {LogLevel::Debug,
          "The authentication record is not remembered: remembered passwords are off"}},
#if !defined(__SANITIZE_ADDRESS__)
        {"an allocation that fails",
         [](zel_raster &, CapturedLog &log, const TempDir &) {
             // No allocator can meet this size. AddressSanitizer by default stops the process on
             // such a request instead of returning null, hence the condition around the case.
             EXPECT_EQ(LocalMalloc(ULONG_MAX, log.context), nullptr);
         },
         {LogLevel::Error, "failed to allocate memory(LocalMalloc) " + std::to_string(ULONG_MAX)}},
#endif
    };
    // Each case gets a fresh folder, log and record, so no message or loaded library carries over
    // to the next one.
    for (const Reported &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CapturedLog log;
        zel_raster record;
        // All zero means null pointers and no library loaded, the state that the release calls at
        // the end of the loop can also deal with.
        memset(&record, 0, sizeof record);
        record.context = &log.context;
        const std::string err = standardErrorDuring([&] { c.provoke(record, log, dir); });
        EXPECT_EQ(err, "") << "nothing on standard error";
        // Fatal on purpose: back() on an empty vector would be undefined.
        ASSERT_FALSE(log.messages.empty()) << "no message in the context";
        CapturedLog::Message last = log.messages.back();
        const std::string folder = dir.path();
        // The folder's name differs from run to run, so each occurrence is replaced by a fixed
        // word: the full path of missing.so in the folder becomes "(folder)/missing.so", as the
        // table has it.
        for (size_t at; (at = last.second.find(folder)) != std::string::npos;)
            last.second.replace(at, folder.size(), "(folder)");
        EXPECT_EQ(levelName(last.first), levelName(c.expected.first)) << last.second;
        const std::string &want = c.expected.second;
        // The size is tested first because size() - 2 would wrap round for a shorter text. A
        // wanted text ending in ": " is compared as a prefix, any other in full.
        if (want.size() > 2 && want.compare(want.size() - 2, 2, ": ") == 0)
            EXPECT_EQ(last.second.rfind(want, 0), 0u) << last.second;
        else
            EXPECT_EQ(last.second, want);
        // Done after the last message was copied and compared, so anything reported during the
        // release does not enter the result.
        releaseLibraries(&record);
        unloadPluginBundle(&record);
    }
}

// A record without a context runs with the defaults and reports nowhere:
// still nothing on standard error.
TEST(JobLog, ARecordWithoutContextStaysQuiet)
{
    zel_raster record;
    // This also makes the record's context pointer null, which is the condition under test.
    memset(&record, 0, sizeof record);
    const std::string err = standardErrorDuring([&] {
        record.ditherLibraryPath = "libzldither.so";
        EXPECT_EQ(loadLibraries(&record), 1);
        EXPECT_NE(InitDitherTable(&record, 0), 0);
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        // No ZLJob is made here, so the output has no context to report to and the failure shows
        // in failed() alone.
        ZLOutput out;
        out.setDescriptor(full);
        out.write("x", 1);
        // The single byte can wait in the buffer, so the flush is what forces the write that
        // fails.
        out.flush();
        EXPECT_TRUE(out.failed());
        close(full);
    });
    EXPECT_EQ(err, "");
}

// ---------------------------------------------------------------------------
// Settings: the context's folders and switches count, the environment's do
// not (the environment names other folders throughout).

class JobSettings : public ::testing::Test {
protected:
    // By now the members have already pointed the environment at "env", which first comes into
    // being here. The list names each parent before its ZELSTORE, as mkdir makes one level at a
    // time.
    void SetUp() override
    {
        for (const char *sub : {"env", "context", "context/ZELSTORE", "env/ZELSTORE"})
            ASSERT_EQ(mkdir(dir_.file(sub).c_str(), 0700), 0) << sub;
    }
    // The name is appended as it stands, so it has to begin with a slash:
    // env("/ZELSTORE/ZLJA.prefs").
    std::string env(const std::string &name = "") const { return dir_.file("env") + name; }
    std::string own(const std::string &name = "") const { return dir_.file("context") + name; }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // settings below take their folder from it.
    TempDir dir_;
    EnvSetting credentials_{"ZL_CREDENTIALS_DIR", dir_.file("env").c_str()};
    EnvSetting homes_{"ZL_USER_HOMES_DIR", dir_.file("env").c_str()};
    EnvSetting preferences_{"ZL_PREFERENCES_DIR", dir_.file("env").c_str()};
    EnvSetting plugins_{"ZL_PLUGINS_DIR", dir_.file("env").c_str()};
    EnvSetting tmp_{"TMPDIR", dir_.file("env").c_str()};
    // The opposite of what one case of the job-account test asks for, so that a switch read from
    // the environment would show.
    EnvSetting plain_{"ZL_JOB_ACCOUNT_PLAIN", "1"};
};

TEST_F(JobSettings, FoldersComeFromTheContext)
{
    CapturedLog log;
    // SetUp does not make this folder, so storing has to cope with one that does not exist yet.
    log.context.credentialsDir = own("/credentials");
    log.context.userHomesDir = own();
    log.context.preferencesDir = own();
    log.context.temporaryDir = own();

    // The credential store.
    EXPECT_EQ(credentialStoreDir(log.context), own("/credentials"));
    ASSERT_TRUE(storeCredential(log.context, "ZLTestQueue", "alice", "secret"));
    std::string back;
    ASSERT_TRUE(loadCredential(log.context, "ZLTestQueue", "alice", back));
    EXPECT_EQ(back, "secret");
    // SetUp put ZELSTORE there. A store that followed ZL_CREDENTIALS_DIR would have left a second
    // entry in the listing.
    EXPECT_EQ(zltest::runCommand({"/bin/ls", "-A", env()}).out, "ZELSTORE\n");

    // Without a credentials folder: "credentials" in the caches folder.
    JobContext caches;
    // This leads to the same folder as above, where alice's password already lies. The refused
    // load further down is therefore due to the switch and not to an empty store.
    caches.cachesDir = own();
    EXPECT_EQ(credentialStoreDir(caches), own("/credentials"));
    // Remembered passwords off: no store at all.
    caches.rememberCredentials = false;
    // The empty string stands for no store at all.
    EXPECT_EQ(credentialStoreDir(caches), "");
    EXPECT_FALSE(storeCredential(caches, "ZLTestQueue", "alice", "other"));
    EXPECT_FALSE(loadCredential(caches, "ZLTestQueue", "alice", back));

    // The users' settings files.
    char path[1024];
    // Just the path is built: neither alice's folder nor the file exists here.
    ASSERT_TRUE(makeUASettingsFilePath(log.context, "alice", path, sizeof path));
    EXPECT_EQ(std::string(path), own("/alice/Public/Preferences/ZLUA_UISetting.prefs"));

    // The job-account file.
    zltest::writeFile(own("/ZELSTORE/ZLJA.prefs"), "alice,42,Accounting\n");
    // The same user appears in both files with different values, so reading the wrong one would
    // give 7 and "Wrong". A line holds user, ID and name, while the function gives the name before
    // the ID.
    zltest::writeFile(env("/ZELSTORE/ZLJA.prefs"), "alice,7,Wrong\n");
    char name[256], id[800];
    EXPECT_EQ(makeJobAccountUserNameUserID(log.context, "alice", name, id), JobAccountFile::Found);
    EXPECT_STREQ(name, "Accounting");
    EXPECT_STREQ(id, "42");

    // The spool file, and a temporary folder that does not exist.
    const int spool = openSpoolFile(log.context);
    // A descriptor of 0 or more belongs to the caller, who closes it.
    EXPECT_GE(spool, 0);
    close(spool);
    JobContext nowhere;
    nowhere.temporaryDir = own("/missing/");
    // TMPDIR names a folder that exists, so a fallback to the environment would succeed here; the
    // negative result shows there is none.
    EXPECT_LT(openSpoolFile(nowhere), 0);

    // This covers the calls made with log.context. The refused ones above used contexts of their
    // own.
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(JobSettings, RememberedRecordGoesToTheContextsPpdChange)
{
    CapturedLog log;
    log.context.credentialsDir = own("/credentials");
    jltest::PpdJob job(zltest::minimalPpd(kAuthPpd),
                       "ZLUseUserAuth=1 ZLUAUserName=acct ZLUAPassword=pw ZLJAUserID=9");
    job->context = &log.context;
    BandBytes out;
    std::string err = standardErrorDuring([&] { EXPECT_EQ(mjlMakeJobStart(out, job.record()), 0); });
    EXPECT_EQ(err, "");
    // Exactly one change: the user's name is part of the key, and the password "pw" is not in the
    // text. The scrambled part is computed, so the test does not depend on how it looks.
    EXPECT_EQ(log.ppdUpdates,
              std::vector<std::string>{"UADataalice=acct,," + scrambleAccessId("0") + ",1"});
    std::string back;
    // The password goes to the credential store instead, under the queue and the user.
    EXPECT_TRUE(loadCredential(log.context, "ZLTestQueue", "alice", back));
    EXPECT_EQ(back, "pw");

    // A context that keeps no PPD changes remembers nothing.
    CapturedLog noPpd;
    noPpd.context.credentialsDir = own("/other");
    // The constructor of CapturedLog installs a callback, so it has to be taken away to get a
    // context that keeps no PPD changes.
    noPpd.context.ppdUpdate = nullptr;
    // The same job starts once more with nothing changed but its context, so the different outcome
    // comes from there.
    job->context = &noPpd.context;
    BandBytes again;
    err = standardErrorDuring([&] { EXPECT_EQ(mjlMakeJobStart(again, job.record()), 0); });
    EXPECT_EQ(err, "");
    ASSERT_FALSE(noPpd.messages.empty());
    EXPECT_EQ(noPpd.messages.back(),
              CapturedLog::Message(LogLevel::Debug, "The authentication record is not "
                                                    "remembered: the queue's PPD is not kept"));
    // A store folder is configured, so its absence cannot be the reason why nothing was kept.
    EXPECT_EQ(credentialStoreDir(noPpd.context), own("/other"));
    struct stat st;
    // The folder was not even created. Asking for its name on the line before must not create it
    // either.
    EXPECT_NE(stat(own("/other").c_str(), &st), 0) << "no password stored";
}

TEST_F(JobSettings, JobAccountFormComesFromTheContext)
{
    // The environment says plain text throughout: only the context's switch
    // can give the hexadecimal reading.
    const std::string ppdPath = dir_.file("account.ppd");
    // The PPD lists None as the single choice for both options, so the values given below are not
    // among its choices and have to come from the job's own options.
    zltest::writeFile(ppdPath, zltest::minimalPpd(
                                   "*OpenUI *ZLJobAccountName: PickOne\n"
                                   "*DefaultZLJobAccountName: None\n"
                                   "*ZLJobAccountName None: \"\"\n*CloseUI: *ZLJobAccountName\n"
                                   "*OpenUI *ZLJobAccountID: PickOne\n"
                                   "*DefaultZLJobAccountID: None\n"
                                   "*ZLJobAccountID None: \"\"\n*CloseUI: *ZLJobAccountID\n"));
    // Read as hexadecimal, 42 6F 62 gives "Bob" and 34 32 gives "42"; with plain set, the digits
    // are kept as they are.
    struct Case {
        bool plain;
        const char *name;
        const char *id;
    } cases[] = {{false, "Bob", "42"}, {true, "426F62", "3432"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        JobContext context;
        context.jobAccountPlain = c.plain;
        zel_raster r;
        memset(&r, 0, sizeof r);
        r.context = &context;
        r.userName = "alice";
        r.title = "t";
        r.copiesArg = "1";
        r.ppd = legacy::ppdOpenFile(ppdPath.c_str());
        ASSERT_NE(r.ppd, nullptr);
        // The defaults are marked first and the job's options after them; the other way round the
        // defaults would replace what the job asked for.
        legacy::ppdMarkDefaults(r.ppd);
        // The count starts at 0 and the zeroed record holds a null options pointer, so
        // cupsParseOptions allocates a new array and leaves it to the record.
        r.numOptions = cupsParseOptions("ZLJobAccountName=426F62 ZLJobAccountID=3432", 0,
                                        &r.options);
        legacy::cupsMarkOptions(r.ppd, r.numOptions, r.options);
        makeZelOption(&r);
        // Compared before releaseRecordMemory, after which the record's strings may no longer be
        // read.
        EXPECT_STREQ(r.jobAccountName, c.name);
        EXPECT_STREQ(r.jobAccountId, c.id);
        legacy::ppdClose(r.ppd);
        releaseRecordMemory(&r);
    }
}

}  // namespace
