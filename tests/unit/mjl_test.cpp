// The user-authentication (MJL) job wrapper in process: the requirement
// test, the credential sources and their order, the access-ID scramble, the
// remembered record and the private credential store, and the safety rules
// for hostile names and settings files.

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AuthTestSupport.h"
#include "CleanText.h"
#include "Credential.h"
#include "Main.h"
#include "Output.h"
#include "mjl.h"

using authtest::accountJob;
using authtest::idJob;
using authtest::kAuthAttr;
using authtest::kMjlEnd;
using authtest::modeOf;

namespace {

// "1042" scrambled: rotations 2, 5, 3, 7, mask 0x6B.
const std::string kId1042 = "27eaed0f";

// The fixture for the MJL tests. Google Test builds a new one for each test, so each test starts
// with its own temporary folder, and its own credential store and user homes inside it. Tests that
// loop over cases build a local Job per case from the same dir_, which means files written by one
// case are still there for the next.
class MjlTest : public ::testing::Test {
protected:
    std::string credentials() const { return dir_.file("credentials"); }
    std::string homes() const { return dir_.file("homes"); }
    // Reads the stored password straight from the entry's file, so a test can check what was
    // stored without relying on loadCredential. The check inside is EXPECT rather than ASSERT
    // because a Google Test ASSERT can't be used in a function that returns a value.
    std::string storedPassword(const std::string &user = "alice") const
    {
        std::string name;
        EXPECT_TRUE(credentialEntryName("ZLTestQueue", user.c_str(), name));
        return zltest::readFile(credentials() + "/" + name);
    }
    // The "PPD: " line turned into the PPD line CUPS keeps.
    static std::string keptRecord(const std::string &ppdLine)
    {
        // The length is size minus 6: five characters of prefix and one newline. A line shorter
        // than five characters would make substr throw, so callers pass a reported line. "PPD:
        // UADataalice=acct,,27eaed0f,1\n" ends up as *UADataalice: "acct,,27eaed0f,1" plus a
        // newline.
        std::string body = ppdLine.substr(5, ppdLine.size() - 6);  // no "PPD: ", no "\n"
        size_t eq = body.find('=');
        return "*" + body.substr(0, eq) + ": \"" + body.substr(eq + 1) + "\"\n";
    }
    // Creates the folders above the settings file first, as the homes folder starts out empty. The
    // file belongs to the account running the test whichever user is named, and the ownership test
    // depends on that.
    void writeSettings(const std::string &user, const std::string &content)
    {
        std::string path = authtest::settingsFilePath(homes(), user);
        authtest::makeDirs(path.substr(0, path.rfind('/')));
        zltest::writeFile(path, content);
    }

    // dir_ has to stay the first member: members are initialised in the order they are declared,
    // and the two environment settings and job_ below are built from it.
    zltest::TempDir dir_;
    authtest::ScopedEnv credentialsEnv_{"ZL_CREDENTIALS_DIR", dir_.file("credentials")};
    authtest::ScopedEnv homesEnv_{"ZL_USER_HOMES_DIR", dir_.file("homes")};
    authtest::Job job_{dir_};
};

TEST_F(MjlTest, RequirementAttributeDecidesBothEnds)
{
    // An empty PPD is a valid input here and simply doesn't require authentication, so start still
    // returns 0. Having no PPD at all is a different case that returns 1, tested in
    // MissingPartsOfTheRecord.
    struct Case {
        const char *ppd;
        bool required;
    } cases[] = {
        {"", false},
        {"*APDialogExtension: \"/dialogs/Other.plugin\"\n", false},
        {"*APDialogExtension: \"/dialogs/zeluserauth.plugin\"\n", false},  // case counts
        {"*APDialogExtension: \"/dialogs/Other.plugin\"\n"
         "*APDialogExtension: \"/dialogs/ZELUserAuth.plugin\"\n",
         true},  // every attribute of the keyword is examined
        {kAuthAttr.c_str(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ppd);
        authtest::Job job(dir_);
        job.usePpd(c.ppd);
        // Complete options are given in each case, so a missing attribute is the one reason for
        // empty output. Type "0" selects the ID form.
        job.dialogOptions("0", "acct", "pw");
        EXPECT_EQ(job.start(), 0);
        EXPECT_EQ(job.out(), c.required ? idJob(kId1042) : "");
        EXPECT_EQ(job.end(), 0);
        // out() holds the output of the latest run alone: after end() the start text is gone, and
        // an unprotected job yields an empty string again.
        EXPECT_EQ(job.out(), c.required ? kMjlEnd : "");
    }
}

TEST_F(MjlTest, OptionsChooseAccountOrIdForm)
{
    // typeField is what the remembered record keeps, which can differ from the option: "10" is
    // recorded as "1", while an empty type stays empty and leaves the record ending in a comma.
    struct Case {
        const char *type;
        std::string expected;
        const char *typeField;
    } cases[] = {
        {"1", accountJob("acct", "s3cret"), "1"},
        {"0", idJob(kId1042), "0"},
        {"2", idJob(kId1042), "2"},
        {"10", accountJob("acct", "s3cret"), "1"},  // the first character decides
        {"", idJob(kId1042), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        authtest::Job job(dir_);
        job.usePpd(kAuthAttr);
        // The dialog's own ID never reaches the printer: the ID form always
        // carries the scrambled job-account ID.
        job.dialogOptions(c.type, "acct", "s3cret", "55555");
        EXPECT_EQ(job.start(), 0);
        EXPECT_EQ(job.out(), c.expected);
        EXPECT_EQ(job.out().find("55555"), std::string::npos);
        // The second field of the record, where a password could stand, is left empty. The
        // password goes to the credential store instead, which the last check of this loop
        // confirms.
        EXPECT_EQ(job.ppdLines(),
                  std::vector<std::string>{"PPD: UADataalice=acct,," + kId1042 + "," + c.typeField +
                                           "\n"});
        // CUPS takes what a filter writes to standard error into its log, so a password must not
        // turn up there.
        EXPECT_EQ(job.err().find("s3cret"), std::string::npos);
        EXPECT_EQ(storedPassword(), "s3cret");
    }
}

// Handed an output, the MJL writers write there and not to standard output.
TEST_F(MjlTest, HandedOutputTakesTheWrapper)
{
    for (const char *type : {"1", "0"}) {
        SCOPED_TRACE(type);
        authtest::Job job(dir_);
        job.usePpd(kAuthAttr);
        job.dialogOptions(type, "acct", "s3cret");
        BandBytes band;
        // Calls the overload that takes an output, with the record that the job hands to the
        // lambda. Both calls share one band, so the start text and the end text are expected there
        // back to back, while standard output stays empty after each.
        EXPECT_EQ(job.run([&](zel_raster *r) { return mjlMakeJobStart(band, r); }), 0);
        EXPECT_EQ(job.out(), "");
        EXPECT_EQ(job.run([&](zel_raster *r) { return mjlMakeJobEnd(band, r); }), 0);
        EXPECT_EQ(job.out(), "");
        EXPECT_EQ(std::string(band.bytes().begin(), band.bytes().end()),
                  (type[0] == '1' ? accountJob("acct", "s3cret") : idJob(kId1042)) + kMjlEnd);
    }
}

TEST_F(MjlTest, AccessIdScramble)
{
    // Each byte is rotated right and then XORed with the mask, giving two hex digits. For "1042":
    // '1' is 0x31, rotated right by 2 it is 0x4C, and XOR 0x6B makes 0x27. '0' is 0x30, rotated
    // right by 5 it is 0x81, which becomes 0xEA.
    struct Case {
        const char *id;
        std::string hex;
    } cases[] = {
        {"", "67"},  // an empty ID is sent as "0"
        {"0", "67"},
        {"1042", kId1042},
        {"10421", kId1042 + "27"},  // the fifth byte takes the first rotation again
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        authtest::Job job(dir_);
        job.usePpd(kAuthAttr);
        // Overrides the job's account ID. Tests that don't set it get the scramble of "1042". The
        // copy has no length check, so the ID must fit the record's field.
        strcpy(job.record()->jobAccountId, c.id);
        job.dialogOptions("0", "acct", "pw");
        job.start();
        EXPECT_EQ(job.out(), idJob(c.hex));
        // Checks the function directly as well, so that a failure shows whether the scramble or
        // the job text around it is wrong.
        EXPECT_EQ(scrambleAccessId(c.id), c.hex);
    }
    // At most 127 bytes of the ID are used: 254 digits fit the field.
    std::string longId(200, '0');
    std::string hex = scrambleAccessId(longId.c_str());
    EXPECT_EQ(hex.size(), 254u);
    // Four equal digits give four different bytes because each position has its own rotation: '0'
    // becomes 67, ea, 6d and 0b for rotations 2, 5, 3 and 7.
    EXPECT_EQ(hex.substr(0, 8), "67ea6d0b");
}

TEST_F(MjlTest, IncompleteOptionsFallThrough)
{
    // Three of the four options: no option path, no record, no file.
    job_.usePpd(kAuthAttr);
    // The option left out is the dialog's ID. Its value is never printed, yet without it the other
    // three are ignored as a set.
    job_.addOption("ZLUseUserAuth", "1");
    job_.addOption("ZLUAUserName", "acct");
    job_.addOption("ZLUAPassword", "pw");
    EXPECT_EQ(job_.start(), 0);
    EXPECT_EQ(job_.out(), "");
    EXPECT_TRUE(job_.ppdLines().empty());
    // The job end follows the attribute alone.
    job_.end();
    EXPECT_EQ(job_.out(), kMjlEnd);
}

TEST_F(MjlTest, FalseFieldsKeepTheRememberedValues)
{
    ASSERT_TRUE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "oldpw"));
    struct Case {
        const char *account, *password;
        const char *recordAccount, *stored;
    } cases[] = {
        {"false", "false", "oldacct", "oldpw"},
        {"newacct", "false", "newacct", "oldpw"},
        {"false", "newpw", "oldacct", "newpw"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.account) + "/" + c.password);
        // Stored again for each case because a case with a new password overwrites the entry, and
        // the cases that pass "false" expect to find "oldpw".
        ASSERT_TRUE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "oldpw"));
        authtest::Job job(dir_);
        // The "00" in the old record's ID field is not kept: the new record carries the scramble
        // of the current job's ID. Only the account and the password can be taken over from
        // earlier.
        job.usePpd(kAuthAttr + "*UADataalice: \"oldacct,,00,1\"\n");
        job.dialogOptions("1", c.account, c.password);
        job.start();
        // The printer receives what the options say.
        EXPECT_EQ(job.out(), accountJob(c.account, c.password));
        EXPECT_EQ(job.ppdLines(), std::vector<std::string>{std::string("PPD: UADataalice=") +
                                                           c.recordAccount + ",," + kId1042 +
                                                           ",1\n"});
        EXPECT_EQ(storedPassword(), c.stored);
        EXPECT_EQ(job.err().find("oldpw"), std::string::npos);
    }
    // Without a remembered record the "false" stays.
    authtest::Job job(dir_);
    // The store still holds "newpw" from the last case above, yet "false" is stored over it. So it
    // is the remembered record, not the existence of a stored password, that makes "false" mean
    // keep.
    job.usePpd(kAuthAttr);
    job.dialogOptions("1", "false", "false");
    job.start();
    EXPECT_EQ(job.ppdLines(),
              std::vector<std::string>{"PPD: UADataalice=false,," + kId1042 + ",1\n"});
    EXPECT_EQ(storedPassword(), "false");
}

TEST_F(MjlTest, NextJobAuthenticatesWithTheStoredPassword)
{
    job_.usePpd(kAuthAttr);
    job_.dialogOptions("1", "acct", "s3cret");
    job_.start();
    ASSERT_EQ(job_.ppdLines().size(), 1u);
    // Replays by hand what CUPS does between two jobs: the line reported by the first job becomes
    // an attribute in the PPD that the second one reads.
    std::string kept = keptRecord(job_.ppdLines()[0]);
    EXPECT_EQ(kept, "*UADataalice: \"acct,," + kId1042 + ",1\"\n");
    EXPECT_EQ(modeOf(credentials()), 0700u);
    std::string name;
    ASSERT_TRUE(credentialEntryName("ZLTestQueue", "alice", name));
    EXPECT_EQ(modeOf(credentials() + "/" + name), 0600u);
    // Exactly one entry also shows that no temporary file is left in the store after writing.
    EXPECT_EQ(authtest::dirEntries(credentials()), std::vector<std::string>{name});

    // The next job has no dialog options: the remembered record and the
    // stored password authenticate it, and nothing is reported again.
    authtest::Job next(dir_);
    next.usePpd(kAuthAttr + kept);
    EXPECT_EQ(next.start(), 0);
    EXPECT_EQ(next.out(), accountJob("acct", "s3cret"));
    EXPECT_TRUE(next.ppdLines().empty());
    EXPECT_EQ(next.err().find("s3cret"), std::string::npos);

    // Another queue has its own entries.
    authtest::Job otherQueue(dir_);
    // programName supplies the queue part of the entry name. The record is found as before, but no
    // password is stored under this queue, so the account form goes out with an empty password
    // rather than falling back to the ID form.
    otherQueue.record()->programName = "OtherQueue";
    otherQueue.usePpd(kAuthAttr + kept);
    otherQueue.start();
    EXPECT_EQ(otherQueue.out(), accountJob("acct", ""));
}

TEST_F(MjlTest, RememberedRecordFields)
{
    // No dialog options and an empty store, so the record alone decides. A password in the second
    // field is used as it is. An incomplete record produces no output, though start still returns
    // 0. User names are compared by case and in full, so neither "Alice" nor "alice2" matches
    // "alice".
    struct Case {
        std::string record;
        std::string expected;
    } cases[] = {
        {"*UADataalice: \"acct,pw,00,1\"\n", accountJob("acct", "pw")},  // older record
        {"*UADataalice: \"acct,,00,1\"\n", accountJob("acct", "")},      // nothing stored
        {"*UADataalice: \"acct,pw,00,0\"\n", idJob(kId1042)},
        {"*UADataalice: \"acct,pw,00,\"\n", idJob(kId1042)},             // empty type
        {"*UADataalice: \"acct,pw\r00\n1\"\n", accountJob("acct", "pw")}, // CR and LF separate
        {"*UADataalice: \"acct,pw,00\"\n", ""},                          // three fields
        {"*UADataalice: \"acct\"\n", ""},
        {"*UADataalice: \"a1,p1,00,1\"\n*UADataalice: \"a2,p2,00,1\"\n",
         accountJob("a2", "p2")},  // the last one decides
        {"*UADataAlice: \"other,theirs,00,1\"\n", ""},  // another user's record
        {"*UADataalice2: \"other,theirs,00,1\"\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        authtest::Job job(dir_);
        job.usePpd(kAuthAttr + c.record);
        EXPECT_EQ(job.start(), 0);
        EXPECT_EQ(job.out(), c.expected);
    }
}

TEST_F(MjlTest, SettingsFile)
{
    // The settings file must belong to the job's user, and the test can only create files as the
    // account it runs under, so the job is run as that account.
    const std::string me = authtest::currentUser();
    ASSERT_FALSE(me.empty());
    // Unlike an incomplete remembered record, a file that is incomplete or empty still
    // authenticates the job, in the ID form. For the length limit: 121 letters plus ",pw,id," fill
    // 128 bytes, so the type "1" is byte 129 and is lost. With 120 letters it is byte 128 and
    // still counts.
    struct Case {
        std::string content;
        std::string expected;
    } cases[] = {
        {"facct,fpw,fid,1\n", accountJob("facct", "fpw")},
        {"facct,fpw,fid,0\n", idJob(kId1042)},
        // Three fields: the file counts as read, the initial values are sent.
        {"facct,fpw,fid\n", idJob(kId1042)},
        {"facct,,fid,1\n", idJob(kId1042)},
        {"facct,fpw,fid,", idJob(kId1042)},
        {"", idJob(kId1042)},
        // Only the first 128 bytes of the line count.
        {std::string(121, 'a') + ",pw,id,1\n", idJob(kId1042)},
        {std::string(120, 'a') + ",pw,id,1\n", accountJob(std::string(120, 'a'), "pw")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        writeSettings(me, c.content);
        authtest::Job job(dir_);
        job.setUser(me);
        job.usePpd(kAuthAttr);
        EXPECT_EQ(job.start(), 0);
        EXPECT_EQ(job.out(), c.expected);
        EXPECT_TRUE(job.ppdLines().empty());  // nothing from a file is remembered
    }
}

TEST_F(MjlTest, SettingsFileMustBeTheUsersOwnRegularFile)
{
    const std::string me = authtest::currentUser();
    const std::string path = authtest::settingsFilePath(homes(), me);
    const std::string folder = path.substr(0, path.rfind('/'));
    authtest::makeDirs(folder);
    // The link's target is a complete settings file owned by the right user, so the link itself is
    // the only reason left to refuse it.
    zltest::writeFile(dir_.file("elsewhere"), "facct,fpw,fid,1\n");

    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. An ASSERT
        // failing inside one leaves only that lambda, not the test.
        void (*make)(const std::string &path, const std::string &target);
    } cases[] = {
        {"symbolic link",
         [](const std::string &p, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); }},
        {"folder", [](const std::string &p, const std::string &) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"FIFO", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left. unlink removes a link or FIFO and rmdir removes
        // a folder; the call that doesn't apply fails, and its result is ignored on purpose.
        unlink(path.c_str());
        rmdir(path.c_str());
        c.make(path, dir_.file("elsewhere"));
        authtest::Job job(dir_);
        job.setUser(me);
        job.usePpd(kAuthAttr);
        EXPECT_EQ(job.start(), 0);
        EXPECT_EQ(job.out(), "");
    }
    unlink(path.c_str());
    rmdir(path.c_str());

    // A file in another user's home that this account owns is not theirs.
    const std::string other = authtest::otherUser();
    writeSettings(other, "facct,fpw,fid,1\n");
    authtest::Job job(dir_);
    job.setUser(other);
    job.usePpd(kAuthAttr);
    job.start();
    EXPECT_EQ(job.out(), "");

    // The same file owned by its user is read.
    writeSettings(me, "facct,fpw,fid,1\n");
    authtest::Job mine(dir_);
    mine.setUser(me);
    mine.usePpd(kAuthAttr);
    mine.start();
    EXPECT_EQ(mine.out(), accountJob("facct", "fpw"));
}

TEST_F(MjlTest, UserNamesThatNameNoFile)
{
    char path[1024];
    // The same names are refused at each point where a user name becomes part of a path: the
    // settings path, the entry name and the store. The check is on the name alone, so no such file
    // has to exist.
    for (const char *user : {"", ".", "..", "a/b", "../alice", "/etc"}) {
        SCOPED_TRACE(user);
        EXPECT_FALSE(isFileNameUser(user));
        EXPECT_FALSE(makeUASettingsFilePath(settingsFromEnvironment(), user, path, sizeof path));
        std::string name;
        EXPECT_FALSE(credentialEntryName("ZLTestQueue", user, name));
        EXPECT_FALSE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", user, "pw"));
    }
    // Such a user's options still authenticate the job, but nothing is
    // remembered for them.
    job_.setUser("../alice");
    job_.usePpd(kAuthAttr);
    job_.dialogOptions("1", "acct", "pw");
    job_.start();
    EXPECT_EQ(job_.out(), accountJob("acct", "pw"));
    EXPECT_TRUE(job_.ppdLines().empty());
    EXPECT_TRUE(authtest::dirEntries(credentials()).empty());

    // The counterpart to the refusals: an ordinary name gives the path that the test support
    // computes independently.
    EXPECT_TRUE(makeUASettingsFilePath(settingsFromEnvironment(), "alice", path, sizeof path));
    EXPECT_EQ(std::string(path), authtest::settingsFilePath(homes(), "alice"));
}

TEST_F(MjlTest, HostileNamesCannotReshapeThePpdLine)
{
    // The record is split at commas, so an account "a,b" would turn "a,b,,27eaed0f,1" into five
    // fields. For the length limit, "UAData" plus 34 characters makes a keyword of 40, which is
    // the most a PPD main keyword may have; 35 characters would make 41.
    struct Case {
        std::string user, account, type;
        bool remembered;
    } cases[] = {
        {"alice", "a b", "1", false},
        {"alice", "a,b", "1", false},
        {"alice", "a=b", "1", false},
        {"alice", "a\"b", "1", false},  // cleaned to "a b"
        {"alice", "a'b", "1", false},
        {"alice", "a\\b", "1", false},
        {"alice", "{a}", "1", false},
        {"alice", "acct x=1", "1", false},
        {"alice", "acct", ",", false},
        {"alice", "acct", " ", false},
        {"al ice", "acct", "1", false},
        {"bob,x", "acct", "1", false},
        {"bob=x", "acct", "1", false},
        {"bob:x", "acct", "1", false},
        {"alice\nPPD: UADatabob", "acct", "1", false},  // cleaning would change the name
        {std::string(35, 'u'), "acct", "1", false},      // the PPD keyword would be too long
        {std::string(34, 'u'), "acct", "1", true},
        {"first.last@example-corp+1_x", "acct", "1", true},
        {"alice", "\xc3\xa9tude#1", "1", true},
        {"alice", "acct\nx", "1", true},  // cleaned to "acct"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user + " / " + c.account + " / " + c.type);
        authtest::Job job(dir_);
        job.setUser(c.user);
        job.usePpd(kAuthAttr);
        job.dialogOptions(c.type, c.account, "pw");
        EXPECT_EQ(job.start(), 0);
        // Only the head is compared because the form differs between cases. The point is that a
        // name unfit for remembering does not stop the job from being authenticated.
        EXPECT_EQ(job.out().substr(0, authtest::kMjlHead.size()), authtest::kMjlHead);
        std::string name;
        // The entry name is checked first, as a refused user has no file to look for. A refused
        // record must leave no password behind either, so record and entry are expected to be both
        // present or both absent.
        bool hasEntry = credentialEntryName("ZLTestQueue", c.user.c_str(), name) &&
                        access((credentials() + "/" + name).c_str(), F_OK) == 0;
        if (c.remembered) {
            ASSERT_EQ(job.ppdLines().size(), 1u);
            std::string line = job.ppdLines()[0];
            // Only the account is cleaned on its way into the record. The user and type are
            // compared unchanged, since a name that cleaning would alter is refused.
            EXPECT_EQ(line, "PPD: UAData" + c.user + "=" + cleanPJLText(c.account.c_str()) + ",," +
                                kId1042 + "," + c.type + "\n");
            EXPECT_TRUE(hasEntry);
        } else {
            EXPECT_TRUE(job.ppdLines().empty());
            EXPECT_FALSE(hasEntry);
            EXPECT_NE(job.err().find("DEBUG: "), std::string::npos);
        }
        // Many cases use "alice", so an entry left behind would make a later refused case appear
        // to have stored something. With an empty name the path is just the folder, and unlink
        // fails without effect.
        unlink((credentials() + "/" + name).c_str());
    }
}

TEST_F(MjlTest, TextsAreCleanedAndCut)
{
    // A double quote becomes a space, a control character ends the text, and what remains is cut
    // at 255 bytes. In "pw\x01tail" the escape ends at 't' because that isn't a hex digit; a word
    // starting with a to f would be read as part of the escape.
    struct Case {
        std::string account, password;
        std::string expected;
    } cases[] = {
        {"ac\"ct", "p\"w", accountJob("ac ct", "p w")},
        {"acct\r\n@PJL EVIL", "pw\x01tail", accountJob("acct", "pw")},
        {std::string(300, 'a'), std::string(300, 'p'),
         accountJob(std::string(255, 'a'), std::string(255, 'p'))},
    };
    for (const Case &c : cases) {
        authtest::Job job(dir_);
        job.usePpd(kAuthAttr);
        job.dialogOptions("1", c.account, c.password);
        job.start();
        EXPECT_EQ(job.out(), c.expected);
    }
}

TEST_F(MjlTest, CredentialStoreIsPrivate)
{
    std::string name;
    // Characters such as space, slash and dot are written as % and two hex digits, so a queue name
    // can't add a path level. The plus sign joins the queue and user parts.
    ASSERT_TRUE(credentialEntryName("Queue 1/x", "alice.b", name));
    EXPECT_EQ(name, "Queue%201%2Fx+alice%2Eb");
    EXPECT_FALSE(credentialEntryName(nullptr, "alice", name));
    // 250 characters of queue, the plus sign and the 5 of "alice" make 256, one more than the 255
    // that file systems commonly allow for a name.
    EXPECT_FALSE(credentialEntryName(std::string(250, 'q').c_str(), "alice", name));

    // Replacing an entry leaves one file and no half-written copy.
    std::string secret;
    EXPECT_FALSE(loadCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", secret));
    ASSERT_TRUE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "first"));
    ASSERT_TRUE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "second"));
    ASSERT_TRUE(loadCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", secret));
    EXPECT_EQ(secret, "second");
    ASSERT_TRUE(credentialEntryName("ZLTestQueue", "alice", name));
    EXPECT_EQ(authtest::dirEntries(credentials()), std::vector<std::string>{name});
    const std::string entry = credentials() + "/" + name;

    // An entry others could read, or a link, is not trusted.
    chmod(entry.c_str(), 0644);
    EXPECT_FALSE(loadCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", secret));
    // secret held "second" from the load above, so a failed load clears its output instead of
    // leaving an old password in it.
    EXPECT_EQ(secret, "");
    chmod(entry.c_str(), 0600);
    zltest::writeFile(dir_.file("planted"), "planted");
    // Mode 0600 matches a real entry, so being reached through a link is the only thing that sets
    // this file apart.
    chmod(dir_.file("planted").c_str(), 0600);
    unlink(entry.c_str());
    ASSERT_EQ(symlink(dir_.file("planted").c_str(), entry.c_str()), 0);
    EXPECT_FALSE(loadCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", secret));
    // Storing replaces the link itself; the link's target is untouched.
    ASSERT_TRUE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "third"));
    EXPECT_EQ(zltest::readFile(dir_.file("planted")), "planted");
    EXPECT_EQ(modeOf(entry), 0600u);

    // A store folder that others can enter is not used at all.
    chmod(credentials().c_str(), 0755);
    EXPECT_FALSE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "fourth"));
    EXPECT_FALSE(loadCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", secret));
    job_.usePpd(kAuthAttr);
    job_.dialogOptions("1", "acct", "fourth");
    job_.start();
    EXPECT_EQ(job_.out(), accountJob("acct", "fourth"));
    EXPECT_TRUE(job_.ppdLines().empty());  // record and password stay a pair
    EXPECT_NE(job_.err().find("DEBUG: "), std::string::npos);
    EXPECT_EQ(job_.err().find("fourth"), std::string::npos);
    chmod(credentials().c_str(), 0700);
    // The earlier entry is intact once the folder is private again: the refused store of "fourth"
    // changed nothing.
    ASSERT_TRUE(loadCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", secret));
    EXPECT_EQ(secret, "third");
}

TEST_F(MjlTest, StoreFolderSetting)
{
    EXPECT_EQ(credentialStoreDir(settingsFromEnvironment()), credentials());
    // Without the setting (or with a relative one) the store lives in the
    // caches folder.
    authtest::ScopedEnv caches("ZL_CACHES_DIR", dir_.file("caches"));
    mkdir(dir_.file("caches").c_str(), 0755);
    for (const char *value : {"", "relative/credentials"}) {
        // Replaces the fixture's setting for one pass of the loop. This works because
        // settingsFromEnvironment is called anew for each check. The second pass finds the store
        // folder already created by the first and must accept it.
        authtest::ScopedEnv setting("ZL_CREDENTIALS_DIR", value);
        EXPECT_EQ(credentialStoreDir(settingsFromEnvironment()), dir_.file("caches") + "/credentials");
        ASSERT_TRUE(storeCredential(settingsFromEnvironment(), "ZLTestQueue", "alice", "pw"));
        EXPECT_EQ(authtest::modeOf(dir_.file("caches") + "/credentials"), 0700u);
    }
}

TEST_F(MjlTest, MissingPartsOfTheRecord)
{
    EXPECT_EQ(mjlMakeJobStart(nullptr), 1);
    EXPECT_EQ(mjlMakeJobEnd(nullptr), 1);
    // No PPD, or no user: nothing written.
    EXPECT_EQ(job_.start(), 1);
    EXPECT_EQ(job_.out(), "");
    EXPECT_EQ(job_.end(), 0);
    EXPECT_EQ(job_.out(), "");
    job_.usePpd(kAuthAttr);
    job_.dialogOptions("1", "acct", "pw");
    // The PPD and options are complete by now, so the null user name is the only thing missing. It
    // stays null for the direct calls below.
    job_.record()->userName = nullptr;
    EXPECT_EQ(job_.start(), 1);
    EXPECT_EQ(job_.out(), "");

    _Ua_info ua;
    // Fills the structure first, so that the calls below which pass it fail because of their other
    // arguments and not because of uninitialised fields.
    initUaInfo(job_.record(), &ua);
    EXPECT_EQ(WriteUA(job_.record(), nullptr), 1);
    EXPECT_EQ(WriteUA(nullptr, &ua), 1);
    EXPECT_EQ(ReadUAOptions(nullptr, &ua), 1);
    EXPECT_EQ(ReadUAAttr(job_.record(), &ua), 1);
    char path[] = "/nonexistent";
    EXPECT_EQ(ReadUAFile(job_.record(), &ua, path), 1);
}

}  // namespace
