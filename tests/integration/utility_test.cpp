// Platform folders, title cleaning, the job-account file, hexadecimal text
// and the Shift-JIS conversion.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "Main.h"
#include "TestUtil.h"
#include "Utility.h"

using zltest::TempDir;
using zltest::EnvSetting;
using zltest::bytes;

namespace {



// Spells bytes as two uppercase digits and a space, so "\x82\xA0" becomes "82 A0 ". Failure
// messages stay readable even where the text is Shift-JIS or not valid UTF-8.
std::string hex(const std::string &s)
{
    static const char *digits = "0123456789ABCDEF";
    std::string h;
    // The loop variable must be unsigned: where char is signed, 0x82 would be negative and c >> 4
    // would index before the start of digits.
    for (unsigned char c : s) {
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
        h.push_back(' ');
    }
    return h;
}

// ---------------------------------------------------------------------------
// Folders

using FolderFn = bool (*)(char *, size_t);

// Ties a folder function to the environment variable that overrides it and to the path expected
// when that override is absent or ignored. The tests below run the same checks over the whole
// table, so a new folder needs only a new row.
struct FolderCase {
    const char *what;
    FolderFn fn;
    const char *setting;
    const char *fallback;
};

const FolderCase kFolders[] = {
    {"caches", GetCacheDirPath, "ZL_CACHES_DIR", "/var/cache/ZLRasterToPCL"},
    {"preferences", GetPreferencesFolderPathLocalDomain, "ZL_PREFERENCES_DIR",
     "/etc/ZLRasterToPCL"},
    {"application support", GetApplicationSupportFolderPathLocalDomain,
     "ZL_APPLICATION_SUPPORT_DIR", "/usr/share/ZLRasterToPCL"},
};

TEST(Folders, FallbackSettingAndIgnoredSettings)
{
    for (const FolderCase &c : kFolders) {
        SCOPED_TRACE(c.what);
        char buffer[1024];
        {
            // The setting lives in its own block, so its object is destroyed before the next one
            // for the same variable is created.
            EnvSetting env(c.setting, nullptr);
            ASSERT_TRUE(c.fn(buffer, sizeof buffer));
            EXPECT_STREQ(buffer, c.fallback);
        }
        {
            EnvSetting env(c.setting, "/srv/zl/folder");
            ASSERT_TRUE(c.fn(buffer, sizeof buffer));
            EXPECT_STREQ(buffer, "/srv/zl/folder");
        }
        // Only a path that starts with a slash counts as a setting. "~/dir" is treated like any
        // relative path, with no expansion of the tilde, and the call still succeeds with the
        // fallback.
        for (const char *ignored : {"", "relative/dir", "~/dir"}) {
            EnvSetting env(c.setting, ignored);
            ASSERT_TRUE(c.fn(buffer, sizeof buffer));
            EXPECT_STREQ(buffer, c.fallback) << "setting '" << ignored << "'";
        }
    }
}

// The length limit leaves room for the terminating NUL: 1,023 bytes and the NUL fill the
// 1,024-byte buffer exactly, while 1,024 bytes would need one more. A path that does not fit is
// refused, not shortened.
TEST(Folders, PathMustBeShorterThanTheBuffer)
{
    for (const FolderCase &c : kFolders) {
        SCOPED_TRACE(c.what);
        std::string fits = "/" + std::string(1022, 'f');   // 1,023 bytes
        std::string tooLong = "/" + std::string(1023, 'f');  // 1,024 bytes
        char buffer[1024];
        {
            EnvSetting env(c.setting, fits.c_str());
            ASSERT_TRUE(c.fn(buffer, sizeof buffer));
            EXPECT_EQ(std::string(buffer), fits);
        }
        {
            EnvSetting env(c.setting, tooLong.c_str());
            memset(buffer, 'Q', sizeof buffer);
            EXPECT_FALSE(c.fn(buffer, sizeof buffer));
            // The comparison takes the full buffer size instead of stopping at a NUL, because a
            // refused call must leave all 1,024 marks in place and the marked buffer has no
            // terminator.
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Q'));
            EXPECT_FALSE(c.fn(nullptr, sizeof buffer));
        }
        EnvSetting env(c.setting, "/abc");
        // "/abc" has four characters and needs five bytes with its NUL, so a four-byte buffer is
        // one too small. The array holds no NUL either, which is why the check below passes an
        // explicit length.
        char small[4] = {'Q', 'Q', 'Q', 'Q'};
        EXPECT_FALSE(c.fn(small, sizeof small));
        EXPECT_EQ(std::string(small, 4), "QQQQ");
        EXPECT_FALSE(c.fn(small, 0));
    }
}

// The result ends in exactly one slash, so a caller can append a file name directly: a missing
// slash is added and an existing one is not doubled. An unset, empty or relative TMPDIR gives
// "/tmp/".
TEST(Folders, TemporaryFolderEndsWithSlash)
{
    char buffer[1024];
    struct Case {
        const char *tmpdir;
        const char *expected;
    } cases[] = {
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
        {"relative", "/tmp/"},
        {"/var/spool/cups/tmp", "/var/spool/cups/tmp/"},
        {"/var/spool/cups/tmp/", "/var/spool/cups/tmp/"},
    };
    for (const Case &c : cases) {
        EnvSetting env("TMPDIR", c.tmpdir);
        ASSERT_TRUE(GetTmpDirPath(buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.expected);
    }

    // The added slash counts: 1,022 bytes plus "/" fit, 1,023 plus "/" do not.
    std::string fits = "/" + std::string(1021, 't');
    {
        EnvSetting env("TMPDIR", fits.c_str());
        ASSERT_TRUE(GetTmpDirPath(buffer, sizeof buffer));
        EXPECT_EQ(std::string(buffer), fits + "/");
    }
    std::string tooLong = "/" + std::string(1022, 't');
    {
        // The path has 1 + 1,022 = 1,023 bytes. It would fit with its NUL alone, but the added
        // slash makes it 1,024 and leaves no room for the terminator.
        EnvSetting env("TMPDIR", tooLong.c_str());
        memset(buffer, 'Q', sizeof buffer);
        EXPECT_FALSE(GetTmpDirPath(buffer, sizeof buffer));
        // The fit has to be checked with the slash included before anything is copied; copying
        // first and failing on the slash would already have overwritten this byte.
        EXPECT_EQ(buffer[0], 'Q');
    }
    // With its own slash a 1,023-byte path fits exactly.
    std::string withSlash = "/" + std::string(1021, 't') + "/";
    {
        // Here the length is 1 + 1,021 + 1 = 1,023 bytes. No slash is added, so the NUL takes the
        // last byte of the buffer.
        EnvSetting env("TMPDIR", withSlash.c_str());
        ASSERT_TRUE(GetTmpDirPath(buffer, sizeof buffer));
        EXPECT_EQ(std::string(buffer), withSlash);
    }
    EnvSetting env("TMPDIR", nullptr);
    EXPECT_FALSE(GetTmpDirPath(nullptr, 1024));
    char five[5] = "QQQQ";
    EXPECT_FALSE(GetTmpDirPath(five, 5));  // "/tmp/" needs 6 bytes
    EXPECT_STREQ(five, "QQQQ");
}

TEST(Folders, BundleIdentifier)
{
    char buffer[64];
    ASSERT_TRUE(GetBundleIdentifier(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "ZLRasterToPCL");
    // The name has 13 characters and needs 14 bytes with its NUL, so a size of 13 is the largest
    // that must be refused.
    EXPECT_FALSE(GetBundleIdentifier(buffer, 13));
    EXPECT_FALSE(GetBundleIdentifier(nullptr, 64));
}

// ---------------------------------------------------------------------------
// Title cleaning

TEST(ReplaceControlCharacter, Cases)
{
    // U+FFFD in UTF-8, three bytes long. How many are expected depends on how bad input splits: E3
    // 81 is the start of a possible character and gives one replacement, while ED cannot be
    // followed by A0, so ED A0 80 gives one for each of its three bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char *what;
        std::string in;
        std::string out;
    } cases[] = {
        {"quote and tab to space, backslash doubled", "a\"b\tc\\d", "a b c\\\\d"},
        {"cut at line feed", "first line\nsecond", "first line"},
        {"cut at carriage return", "abc\rdef", "abc"},
        {"starts with a control character", "\x01title", ""},
        {"DEL is a control character", "ab\x7F" "cd", "ab"},
        {"escape", "ab\x1b" "E", "ab"},
        {"C1 control NEL (Cc)", "ab\xC2\x85" "cd", "ab"},
        {"soft hyphen (Cf)", "co\xC2\xAD" "op", "co"},
        {"zero width space (Cf)", "a\xE2\x80\x8B" "b", "a"},
        {"byte order mark (Cf)", "\xEF\xBB\xBFtitle", ""},
        {"empty", "", ""},
        {"Japanese and emoji pass", "請求書 \xF0\x9F\x98\x80 ok", "請求書 \xF0\x9F\x98\x80 ok"},
        {"no-break space and symbols pass", "a\xC2\xA0" "b\xE2\x82\xAC", "a\xC2\xA0" "b\xE2\x82\xAC"},
        {"invalid byte becomes U+FFFD", "a\xFF" "b", "a" + fffd + "b"},
        {"truncated sequence at the end", "ab\xE3\x81", "ab" + fffd},
        {"lone continuation byte", "\x80x", fffd + "x"},
        {"encoded surrogate", "x\xED\xA0\x80", "x" + fffd + fffd + fffd},
        {"overlong slash", "\xC0\xAF", fffd + fffd},
        {"invalid byte then a tab and a control", "\xFE\tq\x02z", fffd + " q"},
    };
    for (const Case &c : cases) {
        // The result is a newly allocated string that the caller owns and releases with free().
        // Null input gives null, as checked after the loop, whereas empty input gives an allocated
        // empty string.
        char *out = replaceControlCharacter(c.in.c_str());
        ASSERT_NE(out, nullptr) << c.what;
        EXPECT_EQ(std::string(out), c.out) << c.what << ": " << hex(out);
        free(out);
    }
    EXPECT_EQ(replaceControlCharacter(nullptr), nullptr);
}

// The output can be longer than the input, so its size must allow for the worst growth. A
// backslash becomes two bytes, and an invalid byte becomes the three bytes of U+FFFD: 100,000
// input bytes turn into 200,000 and 300,000.
TEST(ReplaceControlCharacter, LongTextOfBackslashesAndInvalidBytes)
{
    std::string in(100000, '\\');
    char *out = replaceControlCharacter(in.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(strlen(out), 200000u);
    free(out);
    std::string junk(100000, '\xFF');
    out = replaceControlCharacter(junk.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(strlen(out), 300000u);
    free(out);
}

// ---------------------------------------------------------------------------
// Hexadecimal text

TEST(HexStrToHex, Cases)
{
    // The size is that of the whole output buffer, NUL included, and the result counts the bytes
    // before the first NUL. "41004243" decodes to 41 00 42 43, so the text is "A" and the result
    // 1, not 4.
    struct Case {
        const char *in;
        size_t size;
        std::string out;
        int result;
    } cases[] = {
        {"41", 256, "A", 1},
        {"4G", 256, "@", 1},          // G counts as 0
        {"414", 256, "", 0},          // odd length
        {"4", 256, "", 0},
        {"", 256, "", 0},
        {"414243", 2, "A", 1},        // size 2: one byte
        {"414243", 1, "", 0},
        {"41004243", 256, "A", 1},    // a zero byte ends the text
        {"6a6B", 256, "jk", 2},
        {"416C696365", 256, "Alice", 5},
        {"E8AB8B", 256, "\xE8\xAB\x8B", 3},
        {"zz41", 256, "", 0},         // "zz" decodes to the zero byte
        {"::;;", 256, "", 0},
    };
    for (const Case &c : cases) {
        char out[256];
        // With the buffer marked, a call that forgot its own terminator would show up as trailing
        // Qs in the string comparison.
        memset(out, 'Q', sizeof out);
        int result = hexStrToHex(c.in, out, c.size);
        EXPECT_EQ(result, c.result) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }

    // 300 bytes of digits into 256 bytes: 255 decoded and the NUL.
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += "42";
    char out[256];
    memset(out, 'Q', sizeof out);
    EXPECT_EQ(hexStrToHex(longText.c_str(), out, sizeof out), 255);
    EXPECT_EQ(std::string(out), std::string(255, 'B'));

    char untouched[4] = "QQQ";
    // A size of 0 leaves no room even for the NUL, so nothing may be written. The null input below
    // is different: there the buffer has room and must come back as an empty string.
    EXPECT_EQ(hexStrToHex("41", untouched, 0), 0);
    EXPECT_STREQ(untouched, "QQQ");
    EXPECT_EQ(hexStrToHex(nullptr, untouched, 4), 0);
    EXPECT_STREQ(untouched, "");
    EXPECT_EQ(hexStrToHex("41", nullptr, 4), 0);
}

// ---------------------------------------------------------------------------
// Shift-JIS

std::string sjis(const std::string &utf8, int *result = nullptr)
{
    // The converter is given no buffer size, so the caller has to provide the 800 bytes it may
    // fill: up to 799 bytes of text and the NUL.
    char out[800];
    memset(out, 'Q', sizeof out);
    int n = unicodeToShiftJIS(utf8.c_str(), out);
    if (result)
        *result = n;
    if (n == 0)
        return std::string(out, 4);  // shows whether the buffer was touched
    // Non-fatal checks are used because the ASSERT macros of GoogleTest return without a value and
    // cannot be used in a function that returns a string.
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 799);
    EXPECT_EQ(out[n], '\0');
    return std::string(out, static_cast<size_t>(n));
}

TEST(UnicodeToShiftJIS, ExactBytes)
{
    // Two kinds of trouble are kept apart. A valid character that Shift-JIS lacks becomes one
    // underscore, whatever its UTF-8 length: two bytes for the accented letter, four for the
    // emoji. Invalid or cut UTF-8 ends the conversion, and only the text before it is kept.
    struct Case {
        const char *what;
        std::string in;
        std::string out;
    } cases[] = {
        {"ASCII letters, digits, spaces", "Print Job 42 of 7", "Print Job 42 of 7"},
        {"ASCII punctuation incl. backslash and tilde",
         "C:\\dir\\~file [x]{y}|@#$%^&*()", "C:\\dir\\~file [x]{y}|@#$%^&*()"},
        {"kanji", "請求書", bytes({0x90, 0xBF, 0x8B, 0x81, 0x8F, 0x91})},
        {"katakana", "テキストエディット",
         bytes({0x83, 0x65, 0x83, 0x4C, 0x83, 0x58, 0x83, 0x67, 0x83, 0x47, 0x83, 0x66,
                0x83, 0x42, 0x83, 0x62, 0x83, 0x67})},
        {"trail byte 0x5C", "表示", bytes({0x95, 0x5C, 0x8E, 0xA6})},
        {"trail byte 0x5C in katakana", "ソフト", bytes({0x83, 0x5C, 0x83, 0x74, 0x83, 0x67})},
        {"mixed", "日本語のテキスト.txt",
         bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x82, 0xCC, 0x83, 0x65, 0x83, 0x4C,
                0x83, 0x58, 0x83, 0x67}) + ".txt"},
        {"half-width katakana", "ｱｲｳ", bytes({0xB1, 0xB2, 0xB3})},
        {"full-width tilde", "\xEF\xBD\x9E", bytes({0x81, 0x60})},
        {"wave dash (JIS form)", "\xE3\x80\x9C", bytes({0x81, 0x60})},
        {"minus sign (JIS form)", "\xE2\x88\x92", bytes({0x81, 0x7C})},
        {"accented letter is not in Shift-JIS", "caf\xC3\xA9", "caf_"},
        {"emoji becomes one underscore", "a\xF0\x9F\x98\x80" "b", "a_b"},
        {"Hangul", "\xED\x95\x9C" "x", "_x"},
        {"cut last sequence", "日本\xE8\xAA", bytes({0x93, 0xFA, 0x96, 0x7B})},
        {"invalid byte in the middle ends the prefix", "ab\xFF" "cd", "ab"},
    };
    for (const Case &c : cases) {
        int n = 0;
        std::string out = sjis(c.in, &n);
        // Comparing the hexadecimal forms makes a mismatch print as bytes. A trail byte such as
        // 0x5C would otherwise look like a backslash in the message.
        EXPECT_EQ(hex(out), hex(c.out)) << c.what;
        EXPECT_EQ(n, static_cast<int>(c.out.size())) << c.what;
    }
}

TEST(UnicodeToShiftJIS, NothingToConvertLeavesTheBufferAlone)
{
    for (const std::string &in : {std::string(""), std::string("\xFF" "abc"),
                                  std::string("\xE3\x81"), std::string("\x80")}) {
        // Starting at -1 makes sure that the 0 checked below was really stored from the
        // converter's result.
        int n = -1;
        EXPECT_EQ(sjis(in, &n), "QQQQ") << hex(in);
        EXPECT_EQ(n, 0);
    }
    char out[800] = "";
    EXPECT_EQ(unicodeToShiftJIS(nullptr, out), 0);
}

// Output stops at a character boundary, never between the two bytes of a character. With one
// leading "a", 1 + 399 * 2 = 799 bytes fill the limit; with two, another pair would make 800, so
// the text ends at 798.
TEST(UnicodeToShiftJIS, StopsBeforeTheFirstCharacterThatDoesNotFit)
{
    std::string hiragana;
    for (int i = 0; i < 500; ++i)
        hiragana += "あ";  // 82 A0
    struct Case {
        std::string in;
        size_t bytes;
    } cases[] = {
        {std::string(1000, 'a'), 799},
        {std::string(799, 'a'), 799},
        {hiragana, 798},           // 399 characters; the 400th needs 800 bytes
        {"a" + hiragana, 799},     // 1 + 399 * 2
        {"aa" + hiragana, 798},    // 2 + 398 * 2
    };
    for (const Case &c : cases)
        EXPECT_EQ(sjis(c.in).size(), c.bytes);
    std::string out = sjis(hiragana);
    // Stepping by two from the start shows that the pairs stay aligned up to the end, so the cut
    // did not leave half a character.
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out.substr(i, 2), bytes({0x82, 0xA0})) << i;
    // Whatever follows the last character that fits does not matter.
    std::string invalidTail = std::string(799, 'b') + "\xFF";
    EXPECT_EQ(sjis(invalidTail).size(), 799u);
}

// ---------------------------------------------------------------------------
// Job-account file

class JobAccountFile : public ::testing::Test {
protected:
    // Points the preferences folder at the test's own directory and creates the subfolder that
    // path() expects, but no account file. Tests that need one call write(); the missing-file
    // check relies on its absence.
    void SetUp() override
    {
        env_ = std::make_unique<EnvSetting>("ZL_PREFERENCES_DIR", dir_.path().c_str());
        mkdir((dir_.path() + "/ZELSTORE").c_str(), 0700);
    }
    // Ends the setting while dir_, whose path it holds, is still alive; dir_ is destroyed only
    // with the fixture object.
    void TearDown() override { env_.reset(); }
    std::string path() const { return dir_.path() + "/ZELSTORE/ZLJA.prefs"; }
    void write(const std::string &content) { zltest::writeFile(path(), content); }

    // Runs the lookup with fresh, marked output buffers.
    int lookup(const char *user, std::string *name, std::string *id)
    {
        char nameOut[256];
        char idOut[800];
        memset(nameOut, 'N', sizeof nameOut);
        memset(idOut, 'I', sizeof idOut);
        // Terminates the marks, so copying the buffers into strings stays in bounds even when the
        // lookup returns 3 and writes neither of them.
        nameOut[255] = idOut[799] = '\0';
        // The settings are read anew for each lookup, so an EnvSetting created inside a test body
        // takes effect on the next call.
        int status = makeJobAccountUserNameUserID(settingsFromEnvironment(), user, nameOut, idOut);
        *name = nameOut;
        *id = idOut;
        return status;
    }

    TempDir dir_;
    std::unique_ptr<EnvSetting> env_;
};

TEST_F(JobAccountFile, Lines)
{
    // Status 2 means a usable entry. With 0 or 1 the name is the user, and the ID is "0" unless an
    // earlier field was already accepted: "alice,1,A" followed by "alice,,B" ends with status 0,
    // the name back at "alice" and the ID still "1".
    struct Case {
        const char *what;
        // Lines are handled in pieces of at most 127 characters. After 127 x the next piece starts
        // at "alice" and matches; after 126 it starts at "lice" and does not. In the last case
        // "alice,5," takes 8 characters, which leaves 127 - 8 = 119 for the name.
        std::string file;
        const char *user;
        int status;
        std::string name;
        std::string id;
    } cases[] = {
        {"second user", "alice,7,Team A\nbob,8,Team B\n", "bob", 2, "Team B", "8"},
        {"first user", "alice,7,Team A\nbob,8,Team B\n", "alice", 2, "Team A", "7"},
        {"empty account name gives the user", "alice,7,\n", "alice", 2, "alice", "7"},
        {"one field: field + user, ID 0", "alice,7\n", "alice", 2, "7alice", "0"},
        {"empty ID: malformed", "alice,,X\n", "alice", 0, "alice", "0"},
        {"key only: malformed", "alice\n", "alice", 1, "alice", "0"},
        {"key at end of text: malformed", "alice", "alice", 0, "alice", "0"},
        {"key differs from a shorter user", "alice,7,X\n", "al", 1, "al", "0"},
        {"tab belongs to the key", "alice\t,7,X\n", "alice", 1, "alice", "0"},
        {"space ends the key", "alice ,7,X\n", "alice", 2, "X", "7"},
        {"case-sensitive key", "Alice,7,X\n", "alice", 1, "alice", "0"},
        {"leading blanks and high bytes skipped", "  \t\xC3\xA9" "alice,7,X\n", "alice", 2, "X", "7"},
        {"spaces inside fields kept", "alice, 7 , Team A \n", "alice", 2, " Team A ", " 7 "},
        {"later line wins", "alice,1,A\nalice,2,B\n", "alice", 2, "B", "2"},
        {"later malformed line counts", "alice,1,A\nalice,,B\n", "alice", 0, "alice", "1"},
        {"third comma: field before it is the ID", "alice,7,X,Y\n", "alice", 2, "Y", "X"},
        {"third comma after an empty name", "alice,7,,Y\n", "alice", 0, "alice", "7"},
        {"no final newline", "bob,1,B\nalice,7,X", "alice", 2, "X", "7"},
        {"CRLF lines", "bob,1,B\r\nalice,7,Team A\r\n", "alice", 2, "Team A", "7"},
        {"CR lines", "bob,1,B\ralice,7,Team A\r", "alice", 2, "Team A", "7"},
        {"empty file", "", "alice", 1, "alice", "0"},
        {"blank lines only", "\n\n\r\n", "alice", 1, "alice", "0"},
        {"NUL ends the line", std::string("alice,7,X\0junk\n", 15), "alice", 2, "X", "7"},
        // A line of 127 characters is one piece; what follows is the next.
        {"long line split after 127", std::string(127, 'x') + "alice,5,Z\n", "alice", 2, "Z", "5"},
        {"long line not split at a key", std::string(126, 'x') + "alice,5,Z\n", "alice", 1,
         "alice", "0"},
        {"account name cut at the piece end",
         "alice,5," + std::string(200, 'n') + "\n", "alice", 2, std::string(119, 'n'), "5"},
    };
    for (const Case &c : cases) {
        write(c.file);
        std::string name, id;
        EXPECT_EQ(lookup(c.user, &name, &id), c.status) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
}

TEST_F(JobAccountFile, NamesAreCutTo199Bytes)
{
    std::string longUser(300, 'u');
    write("alice,1,A\n");
    std::string name, id;
    EXPECT_EQ(lookup(longUser.c_str(), &name, &id), 1);
    EXPECT_EQ(name, std::string(199, 'u'));
    EXPECT_EQ(id, "0");
    // The 300-byte key is split into pieces of 127, 127 and 46 u's, the last with the commas. None
    // equals the full user name, so the line counts as no match, not as a malformed entry.
    write(longUser + ",,\n");
    EXPECT_EQ(lookup(longUser.c_str(), &name, &id), 1);  // no piece holds the whole key
    EXPECT_EQ(name, std::string(199, 'u'));
}

// Status 3 means that no lookup took place, and the output buffers then keep their contents. This
// differs from 0 and 1, where the user name is filled in.
TEST_F(JobAccountFile, NoFileOrBadArguments)
{
    std::string name, id;
    char nameOut[256] = "untouched";
    char idOut[800] = "untouched";
    // No file.
    EXPECT_EQ(makeJobAccountUserNameUserID(settingsFromEnvironment(), "alice", nameOut, idOut), 3);
    EXPECT_STREQ(nameOut, "untouched");
    EXPECT_STREQ(idOut, "untouched");
    // A valid file with a matching line is in place from here on, so a status of 3 can only come
    // from the bad argument.
    write("alice,7,X\n");
    EXPECT_EQ(makeJobAccountUserNameUserID(settingsFromEnvironment(), nullptr, nameOut, idOut), 3);
    EXPECT_EQ(makeJobAccountUserNameUserID(settingsFromEnvironment(), "alice", nullptr, idOut), 3);
    EXPECT_EQ(makeJobAccountUserNameUserID(settingsFromEnvironment(), "alice", nameOut, nullptr), 3);
    EXPECT_EQ(makeJobAccountUserNameUserID(settingsFromEnvironment(), "", nameOut, idOut), 3);
    EXPECT_STREQ(nameOut, "untouched");

    // A directory or a FIFO at the path is no file (and does not block).
    unlink(path().c_str());
    ASSERT_EQ(mkdir(path().c_str(), 0700), 0);
    EXPECT_EQ(lookup("alice", &name, &id), 3);
    // The directory has to go before mkfifo can use the same name, and unlink does not remove
    // directories.
    rmdir(path().c_str());
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a lookup that
    // opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    EXPECT_EQ(lookup("alice", &name, &id), 3);
    unlink(path().c_str());

    // A preferences folder of 800 characters or more is refused.
    std::string deep = "/" + std::string(799, 'd');
    // The path has 1 + 799 = 800 characters, the shortest that is refused. This setting overrides
    // the fixture's and is destroyed at the end of the test body, before TearDown ends the outer
    // one.
    EnvSetting env("ZL_PREFERENCES_DIR", deep.c_str());
    EXPECT_EQ(lookup("alice", &name, &id), 3);
}

TEST_F(JobAccountFile, HostileFilesStayInBounds)
{
    // The fixed seed gives the same 300 files on each run, because the standard defines the output
    // of mt19937; a failing round can be repeated.
    std::mt19937 rng(1234);
    // Mostly the letters of the key, separators, blanks and line ends, with the comma listed twice
    // to double its share. The list has no hidden terminator, so sizeof counts exactly the 16
    // entries, NUL among them.
    const char alphabet[] = {'a', 'l', 'i', 'c', 'e', ',', ',', ' ', '\n', '\r', '\t', '\0',
                             '\xFF', '\x80', 'x', '7'};
    for (int round = 0; round < 300; ++round) {
        std::string file;
        size_t length = rng() % 2000;
        for (size_t i = 0; i < length; ++i) {
            if (rng() % 4 == 0)
                file.push_back(static_cast<char>(rng() & 0xFF));
            else
                file.push_back(alphabet[rng() % sizeof alphabet]);
            // Random letters would rarely spell the whole key, so it is inserted now and then to
            // get past the key comparison and into the field handling.
            if (rng() % 50 == 0)
                file += "alice,";
        }
        write(file);
        std::string name, id;
        int status = lookup("alice", &name, &id);
        // Status 3 is excluded because the file exists in each round, even when its random length
        // is 0.
        ASSERT_TRUE(status == 0 || status == 1 || status == 2) << status;
        // The limit matches the cut at 199 bytes. A name buffer left unwritten would also fail
        // here, since its marks make a string of 255 characters.
        ASSERT_LT(name.size(), 200u);
        ASSERT_LT(id.size(), 800u);
        // When no account name is found the user name takes its place, so an empty name would mean
        // that this fallback was lost.
        ASSERT_FALSE(name.empty());
    }
    // One huge line without a newline.
    write(std::string(127 * 8000, 'a') + "alice,9,Q");
    std::string name, id;
    // The filler is a whole multiple of 127 bytes, so after 8,000 pieces "alice,9,Q" starts a
    // piece of its own and is found, even without a final newline.
    EXPECT_EQ(lookup("alice", &name, &id), 2);
    EXPECT_EQ(name, "Q");
    EXPECT_EQ(id, "9");
}

// The variable asks for plain text while the function answers whether the options are hexadecimal,
// so the sense is reversed: "1", "true" and "YES" give false. Hexadecimal is the default.
TEST(JobAccountForm, Setting)
{
    {
        EnvSetting env("ZL_JOB_ACCOUNT_PLAIN", nullptr);
        EXPECT_TRUE(jobAccountOptionsAreHex());
    }
    for (const char *plain : {"1", "true", "YES"}) {
        EnvSetting env("ZL_JOB_ACCOUNT_PLAIN", plain);
        EXPECT_FALSE(jobAccountOptionsAreHex()) << plain;
    }
    // Being set is not enough to switch to plain text: an empty value, "0" and "no" keep the
    // hexadecimal form, just like an absent variable.
    for (const char *hexForm : {"0", "", "no"}) {
        EnvSetting env("ZL_JOB_ACCOUNT_PLAIN", hexForm);
        EXPECT_TRUE(jobAccountOptionsAreHex()) << hexForm;
    }
}

}  // namespace
