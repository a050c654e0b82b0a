// PJL job frame and PJL device environment: whole outputs, byte for byte.

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JobLanguageSupport.h"
#include "pjl.h"

namespace {

using jltest::capture;
using jltest::PpdJob;

// The Universal Exit Language sequence, nine bytes long. It frames the job at both ends, and the
// position check in the long-title test counts its size.
const std::string UEL = "\x1b%-12345X";

// The reception time is the moment of the call: checks that the line holds
// a well-formed local time between before and after, and replaces it by a
// fixed mark for the byte comparison.
std::string maskReceptionTime(const std::string &stream, time_t before, time_t after)
{
    // The groups are hour, minute, second, year, month and day, in that order. The closing quote
    // and newline belong to the match, so a damaged line end is not found. The pattern is static
    // to be compiled only once.
    static const std::regex line(
        "ReceptionTime=(\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})/(\\d{2})/(\\d{2})\"\n");
    std::smatch m;
    if (!std::regex_search(stream, m, line)) {
        // The stream goes back unmasked after the failure, so the caller's own comparison still
        // shows what was written.
        ADD_FAILURE() << "no reception time line in:\n" << jltest::printable(stream);
        return stream;
    }
    struct tm t = {};
    t.tm_hour = std::stoi(m[1]);
    t.tm_min = std::stoi(m[2]);
    t.tm_sec = std::stoi(m[3]);
    // struct tm counts years from 1900 and months from 0, hence the two subtractions.
    t.tm_year = std::stoi(m[4]) - 1900;
    t.tm_mon = std::stoi(m[5]) - 1;
    t.tm_mday = std::stoi(m[6]);
    // A negative value makes mktime work out for itself whether daylight saving time applies. A
    // fixed 0 could put the result an hour off in summer.
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    // The pattern accepts impossible digits such as hour 99. mktime carries these over into later
    // days, so this range check is what rejects them. One second of slack on each side allows for
    // the stream holding whole seconds only.
    EXPECT_GE(when, before - 1);
    EXPECT_LE(when, after + 1);
    // Only the time is replaced. The text before and after it is kept byte for byte, so the
    // comparison still covers the rest of the stream.
    return m.prefix().str() + "ReceptionTime=<time>\"\n" + m.suffix().str();
}

// Captures a job start that must succeed, with clock readings taken directly before and after it
// for the range check. It needs a stream with a reception time line. A job whose information comes
// from the plug-in has none and is captured directly instead.
std::string jobStart(zel_raster *r)
{
    time_t before = time(nullptr);
    std::string out = capture([&] { EXPECT_EQ(pjlMakeJobStart(r), 0); });
    time_t after = time(nullptr);
    return maskReceptionTime(out, before, after);
}

// The seven information lines with the given values.
std::string infoLines(const std::string &user, const std::string &port, const std::string &doc,
                      const std::string &app, int multiPage)
{
    // The result matches masked streams only, because the time is already the fixed mark that
    // maskReceptionTime puts in. The computer name is a constant here, and the order of the lines
    // is part of what is tested.
    return "@PJL ZELAUXJOBINFO DATA=\"ComputerName=Macintosh\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"UserName=" + user + "\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"ReceptionTime=<time>\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"PortName=" + port + "\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"DocumentName=" + doc + "\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"ApplicationName=" + app + "\"\n"
           "@PJL ZELAUXJOBINFO DATA=\"MultiPage=" + std::to_string(multiPage) + "\"\n";
}

// These two lines close every job start compared here. PaperSizeCheckRules also searches for them
// as the end mark of the lines it cuts out.
const std::string kJobStartTail = "@PJL SET ZELPLACEPAGE=CENTER\n"
                                  "@PJL SET LPARM:PCL ZELPRINTMARGIN=INCH1D6\n";

// A PPD with the options of the one-page Letter example.
std::string letterExamplePpd()
{
    // Each option accounts for one part of the expected job: ZLControl for RENDERMODE=COLOR, and
    // ZLPaperSizeCheck for the ENABLE line. There is no duplex option, so the job end says
    // SIMPLEX.
    return zltest::minimalPpd("*OpenUI *ZLControl/Color Mode: PickOne\n"
                              "*DefaultZLControl: Auto\n"
                              "*ZLControl Auto/Automatic: \"\"\n"
                              "*ZLControl Gray/Grayscale: \"\"\n"
                              "*CloseUI: *ZLControl\n"
                              "*OpenUI *ZLPaperSource/Paper Source: PickOne\n"
                              "*DefaultZLPaperSource: Tray1\n"
                              "*ZLPaperSource Auto/Auto: \"\"\n"
                              "*ZLPaperSource Tray1/Tray 1: \"\"\n"
                              "*CloseUI: *ZLPaperSource\n"
                              "*OpenUI *ZLPaperSizeCheck/Paper Size Check: Boolean\n"
                              "*DefaultZLPaperSizeCheck: True\n"
                              "*ZLPaperSizeCheck True/On: \"\"\n"
                              "*ZLPaperSizeCheck False/Off: \"\"\n"
                              "*CloseUI: *ZLPaperSizeCheck\n");
}

// ---------------------------------------------------------------------------
// Job frame

TEST(PjlJobFrame, OnePageLetterJob)
{
    PpdJob job(letterExamplePpd(), "media=Letter", "Quarterly Report", "alice");
    // The job end prints this id as PAPERSIZE=1. The assertion stops the test early if the media
    // option did not resolve as the rest assumes.
    ASSERT_EQ(job->paperId, 1);
    EXPECT_BYTES(UEL + "@PJL\n" + "@PJL JOB NAME=\"Quarterly Report\"\n" +
                     infoLines("alice", "ZLTestQueue", "Quarterly Report", "", 1) +
                     "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" "
                     "JOBNAME=\"Quarterly Report\"\n"
                     "@PJL SET PERSONALITY=PCL\n"
                     "@PJL SET ZELPAPERSIZECHECK=ENABLE\n" +
                     kJobStartTail,
                 jobStart(job.record()));

    EXPECT_BYTES("@PJL ENTER LANGUAGE=PCL\n", capture([] { EXPECT_EQ(pjlMakeEnterLanguagePCL(), 0); }));

    // No page is printed in this test, so the counters that page output would leave behind are set
    // by hand. The job end multiplies them: 1 x 1 gives PRINTPAGES=1.
    job->pagesSent = 1;
    job->deviceCopyCount = 1;
    // The literal is split after the escape byte because E is a hexadecimal digit. Written in one
    // piece, "\x1bE" would be read as a single, longer escape. The job end also closes with the
    // exit sequence twice.
    EXPECT_BYTES("\x1b" "E" + UEL +
                     "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1\n"
                     "@PJL COMMENT PREPRINTINFO : PRINTPAGES=1\n"
                     "@PJL COMMENT PREPRINTINFO : RENDERMODE=COLOR\n"
                     "@PJL COMMENT PREPRINTINFO : DUPLEX=SIMPLEX\n"
                     "@PJL EOJ NAME=\"Quarterly Report\"\n" +
                     UEL + UEL,
                 capture([&] { EXPECT_EQ(pjlMakeJobEnd(job.record()), 0); }));
}

TEST(PjlJobFrame, NullRecordsWriteNothing)
{
    auto r = jltest::blankRecord();  // no PPD
    // The inner checks run inside the capture, so one comparison with the empty string proves that
    // none of the three refused calls wrote a byte before returning 1. The second call has a
    // record but no PPD, which is refused in the same way.
    EXPECT_EQ(capture([&] {
                  EXPECT_EQ(pjlMakeJobStart(nullptr), 1);
                  EXPECT_EQ(pjlMakeJobStart(r.get()), 1);
                  EXPECT_EQ(pjlMakeJobEnd(nullptr), 1);
              }),
              "");
}

TEST(PjlJobFrame, UniversalExitAndReset)
{
    // The function writes more than the exit sequence: the bare @PJL line and a reset command
    // follow it.
    EXPECT_BYTES(UEL + "@PJL\n@PJL RESET\n", capture([] { EXPECT_EQ(pjlMakeUel(), 0); }));
}

TEST(PjlJobFrame, OutsideTextsAreCleanedAndNeverFormats)
{
    // A double quote would end the quoted PJL value, so it becomes a space. A control character
    // ends the text there: the title stops before the newline and INJECTED is gone, and the user
    // name stops at 0x7F and loses its x. The %s and %n must come out as plain characters, which
    // shows that the texts are never used as format strings.
    PpdJob job(zltest::minimalPpd(""),
               "com.apple.print.JobInfo.PMApplicationName='Te\"xt %s%n Edit'",
               "My \"big\" %s%n report\nINJECTED", "bob\"\x7f" "x");
    job->programName = "Queue\"1\r\n@PJL SET X=1";
    // Once the account name is set it appears as USERID, while the UserName line keeps the user's
    // own name. The account id is cut at its space, so "12 34" gives 12.
    strcpy(job->jobAccountName, "acc\"name\n@PJL");
    strcpy(job->jobAccountId, "12 34");
    EXPECT_BYTES(UEL + "@PJL\n" + "@PJL JOB NAME=\"My  big  %s%n report\"\n" +
                     infoLines("bob ", "Queue 1", "My  big  %s%n report", "Te xt %s%n Edit", 1) +
                     "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=12 USERID=\"acc name\" "
                     "JOBNAME=\"My  big  %s%n report\"\n"
                     "@PJL SET PERSONALITY=PCL\n" +
                     kJobStartTail,
                 jobStart(job.record()));
    // No page was sent, so the page count is 0. The PPD has no colour option, and that counts as
    // greyscale.
    EXPECT_BYTES("\x1b" "E" + UEL +
                     "@PJL COMMENT PREPRINTINFO : PAPERSIZE=1\n"
                     "@PJL COMMENT PREPRINTINFO : PRINTPAGES=0\n"
                     "@PJL COMMENT PREPRINTINFO : RENDERMODE=GRAYSCALE\n"
                     "@PJL COMMENT PREPRINTINFO : DUPLEX=SIMPLEX\n"
                     "@PJL EOJ NAME=\"My  big  %s%n report\"\n" +
                     UEL + UEL,
                 capture([&] { EXPECT_EQ(pjlMakeJobEnd(job.record()), 0); }));
}

TEST(PjlJobFrame, ShiftJISTitleGoesToDocumentAndAccountNamesOnly)
{
    // "Kaigi" in Shift-JIS: second bytes 0x63 and 0x8B stay as they are.
    char sjis[800] = "\x89\x63\x8b\x63 \"1\"";
    PpdJob job(zltest::minimalPpd(""), "", "Meeting");
    job->titleSJIS = static_cast<char *>(malloc(800));
    // The array is zero-filled after its text, so copying all 800 bytes brings the terminator
    // along.
    memcpy(job->titleSJIS, sjis, sizeof sjis);
    // The two quotes turn into spaces, which leaves two spaces before the 1 and one after it. The
    // bytes above 0x7F pass through unchanged.
    const std::string cleaned = "\x89\x63\x8b\x63  1 ";
    // JOB NAME keeps the plain title. The Shift-JIS form shows up in the DocumentName line and in
    // JOBNAME of the account line.
    EXPECT_BYTES(UEL + "@PJL\n" + "@PJL JOB NAME=\"Meeting\"\n" +
                     infoLines("alice", "ZLTestQueue", cleaned, "", 1) +
                     "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"" +
                     cleaned + "\"\n" + "@PJL SET PERSONALITY=PCL\n" + kJobStartTail,
                 jobStart(job.record()));
    std::string end = capture([&] { pjlMakeJobEnd(job.record()); });
    // The closing line must repeat the plain title, the same name the job was opened with.
    EXPECT_NE(end.find("@PJL EOJ NAME=\"Meeting\"\n"), std::string::npos);
}

TEST(PjlJobFrame, EmptyAccountAndTitleGiveTheBareAccountLine)
{
    PpdJob job(zltest::minimalPpd(""), "", "");
    // Without these two lines the record would hold the user name and the id 0, as the account
    // lines of the other tests show. Both have to be blank, along with the title, for the bare
    // line to appear.
    job->jobAccountName[0] = '\0';
    job->jobAccountId[0] = '\0';
    std::string out = jobStart(job.record());
    // The search text starts at the last information line and runs into the personality line, so
    // it also proves that nothing follows the account keyword and that no extra line slipped in
    // between.
    EXPECT_NE(out.find("\"MultiPage=1\"\n@PJL ZELJOBACCOUNTJOB\n@PJL SET PERSONALITY=PCL\n"),
              std::string::npos)
        << jltest::printable(out);
    EXPECT_NE(out.find("@PJL JOB NAME=\"\"\n"), std::string::npos);
}

TEST(PjlJobFrame, LongTitleKeepsEveryLineWhole)
{
    // 600 three-byte characters: 1,800 bytes, more than one line holds.
    std::string title;
    for (int i = 0; i < 600; ++i)
        title += "\xe6\x97\xa5";
    PpdJob job(zltest::minimalPpd(""), "", title);
    std::string out = jobStart(job.record());
    // The job end is added to the same text because its EOJ line carries the title too and must
    // respect the same limit.
    out += capture([&] { pjlMakeJobEnd(job.record()); });
    size_t lines = 0;
    for (size_t pos = 0; pos < out.size();) {
        // Only text up to a newline counts as a line. The closing exit sequences have no newline,
        // so the loop ends there.
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            break;
        std::string line = out.substr(pos, end - pos);
        // The first 30 bytes are ten whole characters, enough to recognise a line that carries the
        // title even after it was shortened.
        if (line.find(title.substr(0, 30)) != std::string::npos) {
            ++lines;
            // The limit of 1023 bytes includes the newline, which substr left out; hence the + 1.
            EXPECT_LE(line.size() + 1, 1023u);
            EXPECT_EQ(line.back(), '"') << "line lost its closing quote";
            // No character is split: the text before the quote is whole
            // three-byte characters.
            size_t open = line.find('=') + 1;
            // The first equals sign does not always stand right before the title: the account line
            // has its id and user name first, and the document line has DATA=\"DocumentName=. The
            // loop moves on to the first byte of a title character.
            while (line[open] != '\xe6' && open < line.size())
                ++open;
            // One byte is taken off for the closing quote. What remains must divide by three, or a
            // character was cut in the middle.
            EXPECT_EQ((line.size() - 1 - open) % 3, 0u) << line.substr(0, 40);
        }
        pos = end + 1;
    }
    EXPECT_EQ(lines, 4u);  // JOB NAME, DocumentName, job account, EOJ NAME
    EXPECT_NE(out.find("@PJL SET PERSONALITY=PCL\n"), std::string::npos);
    // The text before the title takes 15 bytes, and the quote and newline take 2, which leaves
    // 1006 of 1023. The largest multiple of three within that is 1005, or 335 characters, and one
    // more character would need 1008.
    EXPECT_NE(out.find("@PJL JOB NAME=\"" + title.substr(0, 1005) + "\"\n@PJL ZELAUXJOBINFO"), std::string::npos);

    // A title that is no UTF-8 loses at most three more bytes than the line
    // must (0xA0 looks like a continuation byte).
    const std::string latin(1500, '\xa0');
    PpdJob latinJob(zltest::minimalPpd(""), "", latin);
    std::string start = jobStart(latinJob.record());
    // Of the 1006 bytes that fit, the search for a character start gives up three, and 1003
    // remain. The expected position is directly behind the exit sequence and the five bytes of the
    // first @PJL line.
    EXPECT_EQ(start.find("@PJL JOB NAME=\"" + latin.substr(0, 1003) + "\"\n"), UEL.size() + 5);
}

// A job-accounting plug-in object that hands out a fixed text.
class FixedJobInfo : public JobAccountingInterface {
public:
    // Stands in for the accounting plug-in. It appends its text to the string it is given instead
    // of replacing it, and ignores the user object passed along.
    explicit FixedJobInfo(std::string text) : text_(std::move(text)) {}
    void initialize() override {}
    void getJobInfo(UserAuthInterface *, std::string &jobInfo) override
    {
        ++calls;
        jobInfo += text_;
    }
    std::string getAccountData() override { return ""; }
    // Counts the requests for job information, so a test can prove that the plug-in was not asked,
    // which the output alone would not show as directly.
    int calls = 0;

private:
    std::string text_;
};

// The least a user object can be: it reports itself as enabled, stores nothing and writes nothing.
// The tests need it because the plug-in is asked only when both objects are present.
class NoUserAuth : public UserAuthInterface {
public:
    void setAttributes(AttributeMap *, std::string) override {}
    void writeRequirement(std::string &) override {}
    void writeRequirementData(std::string &) override {}
    void setUserName(std::string) override {}
    bool isEnabled() override { return true; }
};

TEST(PjlJobFrame, PluginWritesTheJobInformationWhenBothObjectsExist)
{
    PpdJob job(zltest::minimalPpd(""), "", "Doc");
    FixedJobInfo accounting("@PJL ZELAUXJOBINFO DATA=\"Plugin=100%s%n\"\n");
    NoUserAuth auth;
    job->jobAccounting = &accounting;
    job->userAuth = &auth;
    // Captured directly rather than through jobStart, because the plug-in's text replaces the
    // information lines and there is no reception time to mask. The %s%n in it must arrive
    // unchanged.
    std::string out = capture([&] { EXPECT_EQ(pjlMakeJobStart(job.record()), 0); });
    EXPECT_BYTES(UEL + "@PJL\n@PJL JOB NAME=\"Doc\"\n" +
                     "@PJL ZELAUXJOBINFO DATA=\"Plugin=100%s%n\"\n"
                     "@PJL SET PERSONALITY=PCL\n" +
                     kJobStartTail,
                 out);
    EXPECT_EQ(accounting.calls, 1);

    // Only one of the two objects: the filter's own lines.
    for (int which = 0; which < 2; ++which) {
        // Each round leaves exactly one of the two pointers set. Either one alone must bring back
        // the seven information lines and the account line.
        job->jobAccounting = which == 0 ? &accounting : nullptr;
        job->userAuth = which == 0 ? nullptr : &auth;
        std::string own = jobStart(job.record());
        EXPECT_NE(own.find(infoLines("alice", "ZLTestQueue", "Doc", "", 1) +
                           "@PJL ZELJOBACCOUNTJOB JOBACCOUNTID=0 USERID=\"alice\" JOBNAME=\"Doc\"\n"),
                  std::string::npos)
            << jltest::printable(own);
    }
    // The count is still 1 after both rounds: the accounting object was not called even in the
    // round where it was set.
    EXPECT_EQ(accounting.calls, 1);
}

TEST(PjlJobFrame, OverlongPluginTextIsCutAfterItsLastWholeLine)
{
    PpdJob job(zltest::minimalPpd(""), "", "Doc");
    // The text before the x characters has 25 bytes, then come 70, the quote and the newline,
    // which makes 97.
    const std::string line = "@PJL ZELAUXJOBINFO DATA=\"" + std::string(70, 'x') + "\"\n";  // 97 bytes
    std::string text;
    for (int i = 0; i < 11; ++i)
        text += line;  // 1,067 bytes
    FixedJobInfo accounting(text);
    NoUserAuth auth;
    job->jobAccounting = &accounting;
    job->userAuth = &auth;
    std::string out = capture([&] { pjlMakeJobStart(job.record()); });
    // Ten lines make 970 bytes and must pass whole. The eleventh would bring the text to 1,067 and
    // is dropped completely, so no half line runs into the personality line that follows.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += line;
    EXPECT_BYTES(UEL + "@PJL\n@PJL JOB NAME=\"Doc\"\n" + ten + "@PJL SET PERSONALITY=PCL\n" +
                     kJobStartTail,
                 out);
}

// One combination of the inputs that decide the paper size check lines. For mpt and check, 0 is
// off, 1 is on and 2 is the printer's default, which writes no line. In these rows source 9 is the
// MPT, source 4 is manual feed, and size 101 is a custom size.
struct CheckCase {
    const char *name;
    bool hasMpt;
    int mpt;
    bool customManualOff;
    int source;
    // Says whether the check option exists at all. When it is false the value in check must be
    // ignored, as in the row "rule2 no check option", where check is 1 and nothing is written.
    bool hasCheck;
    int check;
    // Allows the second line, the one for the CU check. Without it only the plain line can appear.
    bool cu;
    int size;
};

TEST(PjlJobFrame, PaperSizeCheckRules)
{
    const char *E = "@PJL SET ZELPAPERSIZECHECK=ENABLE\n";
    const char *D = "@PJL SET ZELPAPERSIZECHECK=DISABLE\n";
    const char *CE = "@PJL SET ZELCUPAPERSIZECHECK=ENABLE\n";
    const char *CD = "@PJL SET ZELCUPAPERSIZECHECK=DISABLE\n";
    auto cat = [](const char *a, const char *b = "") { return std::string(a) + b; };
    struct Row {
        CheckCase c;
        std::string expected;
    };
    // The first rule that applies decides alone. In "mpt printer default" the second rule would
    // also fit and check is on, yet nothing is written. The custom size matters only on the MPT:
    // "rule2 on mpt custom" (source 9, size 101) gives ENABLE followed by CU DISABLE, while "rule2
    // on tray custom" (source 1, size 101) gives ENABLE for both.
    const std::vector<Row> rows = {
        // Rule 1: MPT check on the MPT.
        {{"mpt on", true, 1, false, 9, true, 0, true, 2}, cat(E, CE)},
        {{"mpt on custom", true, 1, false, 9, false, 0, true, 101}, cat(E, CD)},
        {{"mpt on no cu", true, 1, false, 9, false, 0, false, 101}, cat(E)},
        {{"mpt off", true, 0, false, 9, true, 1, true, 2}, cat(D, CD)},
        {{"mpt off no cu", true, 0, false, 9, false, 0, false, 2}, cat(D)},
        {{"mpt printer default", true, 2, true, 9, true, 1, true, 2}, ""},
        // Rule 2: manual feed check switched off by the PPD.
        {{"manual", false, 0, true, 4, true, 1, true, 2}, cat(D, CD)},
        {{"manual no cu", false, 0, true, 4, false, 0, false, 2}, cat(D)},
        {{"rule2 on", false, 0, true, 1, true, 1, true, 2}, cat(E, CE)},
        {{"rule2 on mpt custom", false, 0, true, 9, true, 1, true, 101}, cat(E, CD)},
        {{"rule2 on mpt", false, 0, true, 9, true, 1, true, 2}, cat(E, CE)},
        {{"rule2 on tray custom", false, 0, true, 1, true, 1, true, 101}, cat(E, CE)},
        {{"rule2 off", false, 0, true, 1, true, 0, true, 2}, cat(D, CD)},
        {{"rule2 off no cu", false, 0, true, 1, true, 0, false, 2}, cat(D)},
        {{"rule2 printer default", false, 0, true, 1, true, 2, true, 2}, ""},
        {{"rule2 no check option", false, 0, true, 1, false, 1, true, 2}, ""},
        // Rule 3: never a CU line.
        {{"rule3 on", false, 0, false, 1, true, 1, true, 2}, cat(E)},
        {{"rule3 off", false, 0, false, 1, true, 0, true, 2}, cat(D)},
        {{"rule3 printer default", false, 0, false, 1, true, 2, true, 2}, ""},
        {{"rule3 no option", false, 0, false, 1, false, 1, true, 2}, ""},
        {{"mpt check but tray 1", true, 1, false, 1, true, 0, true, 2}, cat(D)},
        {{"manual without rule 2", false, 0, false, 4, true, 1, true, 101}, cat(E)},
    };
    // One record serves all rows. The loop sets every input field of the case each time, so no row
    // depends on the one before it.
    PpdJob job(zltest::minimalPpd(""), "", "T");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.c.name);
        zel_raster *r = job.record();
        r->hasMPTPaperSizeCheck = row.c.hasMpt;
        r->mptPaperSizeCheck = row.c.mpt;
        r->supportCustomManualFeedCheckOff = row.c.customManualOff;
        r->paperSource = row.c.source;
        r->hasPaperSizeCheck = row.c.hasCheck;
        r->paperSizeCheck = row.c.check;
        r->supportCUPaperSizeCheck = row.c.cu;
        r->paperSize = row.c.size;
        std::string out = jobStart(r);
        // The check lines stand between the personality line and the fixed tail. Cutting there
        // keeps each expected value down to the lines under test.
        const std::string from = "@PJL SET PERSONALITY=PCL\n";
        size_t a = out.find(from);
        size_t b = out.find(kJobStartTail);
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        EXPECT_BYTES(row.expected, out.substr(a + from.size(), b - a - from.size()));
        // Proves that the tail really is the end of the stream and that nothing was written after
        // it.
        EXPECT_EQ(b + kJobStartTail.size(), out.size());
    }
}

TEST(PjlJobFrame, JobEndComments)
{
    struct Row {
        const char *name;
        int pages, deviceCopies;
        bool hasColor;
        int color;
        bool hasDuplex;
        int duplex;
        int paperId;
        std::string expected;
    };
    // Builds the comment lines in their fixed order. An empty render text leaves out the render
    // mode line altogether.
    auto end = [](int id, long pages, const char *render, const char *duplex) {
        std::string s = "@PJL COMMENT PREPRINTINFO : PAPERSIZE=" + std::to_string(id) + "\n" +
                        "@PJL COMMENT PREPRINTINFO : PRINTPAGES=" + std::to_string(pages) + "\n";
        if (*render)
            s += std::string("@PJL COMMENT PREPRINTINFO : RENDERMODE=") + render + "\n";
        return s + "@PJL COMMENT PREPRINTINFO : DUPLEX=" + duplex + "\n";
    };
    // The page count is pages times device copies, so 2 x 3 gives 6. The last row gives
    // 3,000,000,000, above the 2,147,483,647 a 32-bit int can hold, so the product has to be
    // formed in a wider type. Colour values 0, 1 and 2 print as COLOR and 3 as GRAYSCALE. Without
    // the colour option the result is GRAYSCALE whatever the value, and without the duplex option
    // it is SIMPLEX even though duplexMode is 2.
    const std::vector<Row> rows = {
        {"two pages three copies", 2, 3, true, 0, false, 0, 9, end(9, 6, "COLOR", "SIMPLEX")},
        {"office", 1, 1, true, 1, true, 1, 1, end(1, 1, "COLOR", "SIMPLEX")},
        {"no print cm", 1, 1, true, 2, true, 2, 1, end(1, 1, "COLOR", "DUPLEX")},
        {"gray tumble", 1, 1, true, 3, true, 3, 1, end(1, 1, "GRAYSCALE", "DUPLEX")},
        {"no colour option", 4, 1, false, 0, false, 2, 256, end(256, 4, "GRAYSCALE", "SIMPLEX")},
        {"big counts", 100000, 30000, true, 0, false, 0, 1,
         end(1, 3000000000L, "COLOR", "SIMPLEX")},
    };
    PpdJob job(zltest::minimalPpd(""), "", "T");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        zel_raster *r = job.record();
        r->pagesSent = row.pages;
        r->deviceCopyCount = row.deviceCopies;
        r->hasColorControl = row.hasColor;
        r->colorControl = row.color;
        r->hasDuplex = row.hasDuplex;
        r->duplexMode = row.duplex;
        r->paperId = row.paperId;
        EXPECT_BYTES("\x1b" "E" + UEL + row.expected + "@PJL EOJ NAME=\"T\"\n" + UEL + UEL,
                     capture([&] { EXPECT_EQ(pjlMakeJobEnd(r), 0); }));
    }
}

// ---------------------------------------------------------------------------
// Device environment

std::string environment(zel_raster *r)
{
    // Passes the record's own page and expects success. The call also changes the record: it
    // stores the device copy count and marks the duplex line as written, so a second call on the
    // same record can give different lines.
    return capture([&] { EXPECT_EQ(pjlMakeEnvironment(r, &r->page), 0); });
}

// Lines of the environment of a blank record around what a test changes.
const std::string kFeedDensity = "@PJL SET MANUALFEED=OFF\n@PJL SET DENSITY=0\n";
// There is no QTY line in here because a blank record has no collate option. Tests that change
// copies or drum cleaning spell these lines out themselves.
const std::string kCopiesToOrientation = "@PJL SET COPIES=1\n"
                                         "@PJL SET ZELDRUMCLEANINGMODE=OFF\n"
                                         "@PJL SET ORIENTATION=PORTRAIT\n";
// The spaces around the equals sign are part of the expected bytes, although most other SET lines
// have none.
const std::string kGrayscale = "@PJL SET RENDERMODE = GRAYSCALE\n";

TEST(PjlEnvironment, Tray1PlainExample)
{
    // Tray1 in the PPD leads to the lines for tray 2, so the option's number must not be copied
    // into the output. Trapping is at PrinterSetting and writes no line, and the collate option is
    // what brings in QTY.
    PpdJob job(zltest::minimalPpd("*OpenUI *ZLPaperSource/Paper Source: PickOne\n"
                                  "*DefaultZLPaperSource: Tray1\n"
                                  "*ZLPaperSource Tray1/Tray 1: \"\"\n"
                                  "*ZLPaperSource Tray2/Tray 2: \"\"\n"
                                  "*CloseUI: *ZLPaperSource\n"
                                  "*OpenUI *ZLMediaType/Media Type: PickOne\n"
                                  "*DefaultZLMediaType: Plain\n"
                                  "*ZLMediaType Plain/Plain: \"\"\n"
                                  "*ZLMediaType Bond/Bond: \"\"\n"
                                  "*CloseUI: *ZLMediaType\n"
                                  "*ZLMediaType_Plain: \"PLAIN\"\n"
                                  "*ZLMediaWeight_Plain: \"MEDIUM\"\n"
                                  "*OpenUI *ZLTrapping/Trapping: PickOne\n"
                                  "*DefaultZLTrapping: PrinterSetting\n"
                                  "*ZLTrapping PrinterSetting/Printer Setting: \"\"\n"
                                  "*ZLTrapping Wide/Wide: \"\"\n"
                                  "*CloseUI: *ZLTrapping\n"
                                  "*OpenUI *ZLTonerSave/Toner Save: Boolean\n"
                                  "*DefaultZLTonerSave: False\n"
                                  "*ZLTonerSave True/On: \"\"\n"
                                  "*ZLTonerSave False/Off: \"\"\n"
                                  "*CloseUI: *ZLTonerSave\n"
                                  "*OpenUI *ZLDuplex/Duplex: PickOne\n"
                                  "*DefaultZLDuplex: None\n"
                                  "*ZLDuplex None/Off: \"\"\n"
                                  "*ZLDuplex DuplexTumble/Short Edge: \"\"\n"
                                  "*CloseUI: *ZLDuplex\n"
                                  "*OpenUI *ZLResolution/Quality: PickOne\n"
                                  "*DefaultZLResolution: 600x600dpi\n"
                                  "*ZLResolution 600x600dpi/600 dpi: \"\"\n"
                                  "*CloseUI: *ZLResolution\n"
                                  "*OpenUI *Collate/Collate: Boolean\n"
                                  "*DefaultCollate: True\n"
                                  "*Collate True/On: \"\"\n"
                                  "*Collate False/Off: \"\"\n"
                                  "*CloseUI: *Collate\n"
                                  "*OpenUI *ZLControl/Color Mode: PickOne\n"
                                  "*DefaultZLControl: Auto\n"
                                  "*ZLControl Auto/Automatic: \"\"\n"
                                  "*ZLControl Gray/Gray: \"\"\n"
                                  "*CloseUI: *ZLControl\n"),
               "");
    EXPECT_BYTES("@PJL SET MANUALFEED=OFF\n"
                 "@PJL SET DENSITY=0\n"
                 "@PJL SET ZELMEDIAINTRAY2=MEDIUM\n"
                 "@PJL SET ZELMEDIATYPEINTRAY2=PLAIN\n"
                 "@PJL SET ZELTONERSAVEMODE=OFF\n"
                 "@PJL SET DUPLEX=OFF\n"
                 "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n"
                 "@PJL SET QTY=1\n"
                 "@PJL SET COPIES=1\n"
                 "@PJL SET ZELDRUMCLEANINGMODE=OFF\n"
                 "@PJL SET ORIENTATION=PORTRAIT\n"
                 "@PJL SET RENDERMODE = COLOR\n"
                 "@PJL SET ZELCOLORROUTE=ASIC\n",
                 environment(job.record()));
    EXPECT_EQ(job->deviceCopyCount, 1);
    // Duplex is off here, and that still counts as written: DUPLEX=OFF went out and the flag was
    // set.
    EXPECT_EQ(job->duplexWritten, 1);
    // The duplex line goes out once per job.
    std::string again = environment(job.record());
    EXPECT_EQ(again.find("DUPLEX"), std::string::npos);
}

TEST(PjlEnvironment, RefusesNullRecordsAndUnknownSources)
{
    auto r = jltest::blankRecord();
    EXPECT_EQ(capture([&] {
                  EXPECT_EQ(pjlMakeEnvironment(nullptr, &r->page), 1);
                  EXPECT_EQ(pjlMakeEnvironment(r.get(), nullptr), 1);
                  // The sources 0 to 11 are covered by MediaLinesPerTray. These two values lie
                  // just outside that range on either side, and the call must refuse them before
                  // it writes even the first line.
                  r->paperSource = 12;
                  EXPECT_EQ(pjlMakeEnvironment(r.get(), &r->page), 1);
                  r->paperSource = -1;
                  EXPECT_EQ(pjlMakeEnvironment(r.get(), &r->page), 1);
              }),
              "");
}

TEST(PjlEnvironment, ManualFeedDensitySizesAndShift)
{
    struct Row {
        const char *name;
        int source;
        bool hasManual;
        int manual;
        int density;
        int size;
        double w, h, shift;
        std::string lines;  // replaces kFeedDensity
    };
    // Points become millimetres by x 25.4 / 72, rounded to the nearest whole number: 595.28 gives
    // 210, 216 gives 76.2 and so 76, and 1224 gives 431.8 and so 432. Size 65520 ignores the given
    // width and height and writes 64 x 182. The shift has two decimals, and a shift of zero writes
    // no line. Source 9 gets its two tray lines only if the manual feed option exists; source 4
    // means manual feed even without it.
    const std::vector<Row> rows = {
        {"manual feed", 4, false, 0, 0, 2, 0, 0, 0,
         "@PJL SET MANUALFEED=ON\n@PJL SET DENSITY=0\n"},
        {"mpt manual", 9, true, 1, -2, 2, 0, 0, 0,
         "@PJL SET ZELTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZELPAPERFEED=FRONTTRAY\n"
         "@PJL SET MANUALFEED=ON\n@PJL SET DENSITY=-2\n"},
        {"mpt not manual", 9, true, 0, 2, 2, 0, 0, 0,
         "@PJL SET ZELTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZELPAPERFEED=FRONTTRAY\n"
         "@PJL SET MANUALFEED=OFF\n@PJL SET DENSITY=2\n"},
        {"mpt without option", 9, false, 1, 0, 2, 0, 0, 0, kFeedDensity},
        {"custom A4", 0, false, 0, 0, 101, 595.28, 841.89, 0,
         kFeedDensity + "@PJL SET ZELXDIMENSIONMILLIMETER=210\n"
                        "@PJL SET ZELYDIMENSIONMILLIMETER=297\n"},
        {"custom rounding", 0, false, 0, 0, 101, 216.0, 1224.0, 0,
         kFeedDensity + "@PJL SET ZELXDIMENSIONMILLIMETER=76\n"
                        "@PJL SET ZELYDIMENSIONMILLIMETER=432\n"},
        {"b6 half", 0, false, 0, 0, 65520, 595.28, 841.89, 0,
         kFeedDensity + "@PJL SET ZELXDIMENSIONMILLIMETER=64\n"
                        "@PJL SET ZELYDIMENSIONMILLIMETER=182\n"},
        {"flap shift", 0, false, 0, 0, 2, 0, 0, -1.5,
         kFeedDensity + "@PJL SET ZELXIMAGESHIFT=-1.50\n"},
        {"letter", 0, false, 0, 0, 2, 612, 792, 0, kFeedDensity},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh record for each row, so a size or shift from an earlier row cannot show up in a
        // later one.
        auto r = jltest::blankRecord();
        r->paperSource = row.source;
        r->hasManualFeed = row.hasManual;
        r->manualFeed = row.manual;
        r->density = row.density;
        r->paperSize = row.size;
        r->customWidth = row.w;
        r->customHeight = row.h;
        r->flapShift = row.shift;
        r->resolutionCode = 1;
        EXPECT_BYTES(row.lines + "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n" + kCopiesToOrientation +
                         kGrayscale,
                     environment(r.get()));
    }
}

std::string mediaPpd(const std::string &extra)
{
    // The attributes are uneven on purpose. Plain has a type but no weight, Glossy has an empty
    // type and a weight, and Light has only a weight. The EU variants exist for the Bond type and
    // the Light weight but not for the Bond weight, so a lookup has to fall back name by name.
    return zltest::minimalPpd("*OpenUI *ZLMediaType/Media Type: PickOne\n"
                              "*DefaultZLMediaType: Bond\n"
                              "*ZLMediaType Plain/Plain: \"\"\n"
                              "*ZLMediaType Bond/Bond: \"\"\n"
                              "*ZLMediaType Glossy/Glossy: \"\"\n"
                              "*CloseUI: *ZLMediaType\n"
                              "*ZLMediaType_Plain: \"PLAIN\"\n"
                              "*ZLMediaType_Bond: \"BOND\"\n"
                              "*ZLMediaType_Bond_EU: \"BOND-EU\"\n"
                              "*ZLMediaType_Glossy: \"\"\n"
                              "*ZLMediaWeight_Bond: \"HEAVY\"\n"
                              "*ZLMediaWeight_Light: \"LIGHTWEIGHT\"\n"
                              "*ZLMediaWeight_Light_EU: \"LIGHT-EU\"\n"
                              "*ZLMediaWeight_Glossy: \"GLOSSWEIGHT\"\n" +
                              extra);
}

// The media lines of the environment (between density and resolution).
std::string mediaLines(zel_raster *r)
{
    // Works only while density is 0 and the resolution line has its ZEL name. Trapping, tray
    // switch, toner save and duplex lines are written in the same stretch, so callers leave those
    // options off to see media lines alone.
    std::string out = environment(r);
    const std::string from = "@PJL SET DENSITY=0\n";
    size_t a = out.find(from);
    size_t b = out.find("@PJL SET ZELRESOLUTION=");
    if (a == std::string::npos || b == std::string::npos) {
        // A missing mark gives back the whole environment after the failure, since the cut below
        // would have no valid start or end.
        ADD_FAILURE() << jltest::printable(out);
        return out;
    }
    return out.substr(a + from.size(), b - a - from.size());
}

// Builds one line per tray in the order given, for example prefix, 2, =BOND for tray 2. An empty
// list gives an empty text, which is how the table says that no line is expected.
std::string trayLines(const char *prefix, std::vector<int> trays, const char *name)
{
    std::string s;
    for (int t : trays)
        s += std::string(prefix) + std::to_string(t) + "=" + name + "\n";
    return s;
}

TEST(PjlEnvironment, MediaLinesPerTray)
{
    struct Row {
        int source;
        std::vector<int> trays;
        // The trays that get the enhanced line of a unified driver. Source 0 covers all seven
        // trays but leaves out tray 4 here, and sources 6 and 7 get no enhanced line at all,
        // although their weight and plain type lines exist.
        std::vector<int> enhanced;
    };
    const std::vector<Row> rows = {
        {0, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 5, 6, 7}},
        {1, {2}, {2}},
        {2, {3}, {3}},
        {3, {1}, {1}},
        {4, {1}, {1}},
        {5, {5}, {5}},
        {6, {1}, {}},
        {7, {2}, {}},
        {8, {2}, {2}},
        {9, {1}, {1}},
        {10, {6}, {6}},
        {11, {7}, {7}},
    };
    PpdJob job(mediaPpd(""), "");
    zel_raster *r = job.record();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.source);
        r->paperSource = row.source;
        // With the manual feed option present, source 9 would put its own tray lines in front, so
        // it is switched off.
        r->hasManualFeed = 0;
        r->unifiedDriver = 0;
        const std::string weights = trayLines("@PJL SET ZELMEDIAINTRAY", row.trays, "HEAVY");
        EXPECT_BYTES(weights + trayLines("@PJL SET ZELMEDIATYPEINTRAY", row.trays, "BOND"),
                     mediaLines(r));
        // The flag changes only the type lines. The weight lines stay the same and still come
        // first, for all trays, before any type line.
        r->unifiedDriver = 1;
        EXPECT_BYTES(weights +
                         trayLines("@PJL SET ZELENHANCEDMEDIATYPEINTRAY", row.enhanced, "BOND"),
                     mediaLines(r));
    }
}

TEST(PjlEnvironment, MediaNamesFromChoicesTargetsAndWeights)
{
    {
        SCOPED_TRACE("user target replaces the names that have a variant");
        PpdJob job(mediaPpd("*ZLUserTarget: \"EU\"\n"), "");
        job->paperSource = 1;
        // Only the type has an EU variant for Bond, so the weight stays HEAVY while the type
        // becomes BOND-EU.
        EXPECT_BYTES("@PJL SET ZELMEDIAINTRAY2=HEAVY\n@PJL SET ZELMEDIATYPEINTRAY2=BOND-EU\n",
                     mediaLines(job.record()));
    }
    {
        SCOPED_TRACE("empty type name: weight line only");
        PpdJob job(mediaPpd(""), "ZLMediaType=Glossy");
        job->paperSource = 2;
        EXPECT_BYTES("@PJL SET ZELMEDIAINTRAY3=GLOSSWEIGHT\n", mediaLines(job.record()));
    }
    {
        SCOPED_TRACE("no weight attribute: type line only");
        PpdJob job(mediaPpd(""), "ZLMediaType=Plain");
        job->paperSource = 5;
        EXPECT_BYTES("@PJL SET ZELMEDIATYPEINTRAY5=PLAIN\n", mediaLines(job.record()));
    }
    const std::string weightOption = "*OpenUI *ZLMediaWeight/Weight: PickOne\n"
                                     "*DefaultZLMediaWeight: Light\n"
                                     "*ZLMediaWeight Light/Light: \"\"\n"
                                     "*ZLMediaWeight Heavy/Heavy: \"\"\n"
                                     "*CloseUI: *ZLMediaWeight\n";
    {
        SCOPED_TRACE("weight option: the weight choice, no media-type lines");
        PpdJob job(mediaPpd(weightOption), "");
        job->paperSource = 10;
        // The media type is still Bond, whose weight is HEAVY. LIGHTWEIGHT shows that the weight
        // option's own choice is looked up instead, and that the Bond type line is gone.
        EXPECT_BYTES("@PJL SET ZELMEDIAINTRAY6=LIGHTWEIGHT\n", mediaLines(job.record()));
    }
    {
        SCOPED_TRACE("weight option with target");
        PpdJob job(mediaPpd(weightOption + "*ZLUserTarget: \"EU\"\n"), "");
        job->paperSource = 11;
        EXPECT_BYTES("@PJL SET ZELMEDIAINTRAY7=LIGHT-EU\n", mediaLines(job.record()));
    }
    {
        SCOPED_TRACE("V1200 support: no media-type lines");
        PpdJob job(mediaPpd("*ZLSupport_V1200: True\n"), "");
        job->paperSource = 1;
        // The full environment is searched here because mediaLines would not find its end mark:
        // with V1200 support the line is called RESOLUTION, without ZEL.
        std::string out = environment(job.record());
        EXPECT_NE(out.find("@PJL SET DENSITY=0\n@PJL SET ZELMEDIAINTRAY2=HEAVY\n@PJL SET RESOLUTION=600\n"),
                  std::string::npos)
            << jltest::printable(out);
    }
    {
        SCOPED_TRACE("no media-type option: no media lines even with attributes");
        // The attribute names end right after the underscore, which is what a name built from an
        // empty choice would look like. Neither X nor Y may appear when the option itself is
        // missing.
        PpdJob job(zltest::minimalPpd("*ZLMediaType_: \"X\"\n*ZLMediaWeight_: \"Y\"\n"), "");
        EXPECT_BYTES("", mediaLines(job.record()));
    }
}

TEST(PjlEnvironment, TonerSaveAndBlackPreservation)
{
    const std::string ON = "@PJL SET ZELTONERSAVEMODE=ON\n";
    const std::string KEEP_ON = "@PJL SET ZELTONERSAVEBLACKPRESERVATION=ON\n";
    const std::string KEEP_OFF = "@PJL SET ZELTONERSAVEBLACKPRESERVATION=OFF\n";
    struct Row {
        int mode;
        std::string toner;
        // Tells whether this mode lets the black preservation line through. Mode 0 writes no toner
        // line of its own but still allows it.
        bool preserves;
    };
    const std::vector<Row> rows = {
        {0, "", true},
        {1, "@PJL SET ZELTONERSAVEMODE=OFF\n@PJL SET ZELTONERSAVEVALUE=0\n", false},
        {2, ON + "@PJL SET ZELTONERSAVEVALUE=15\n", true},
        {3, ON + "@PJL SET ZELTONERSAVEVALUE=35\n", true},
        {4, ON + "@PJL SET ZELTONERSAVEVALUE=50\n", true},
        {5, "@PJL SET ECONOMODE=ON\n", false},
        {6, "@PJL SET ECONOMODE=LIGHT\n", false},
        {7, "", false},
    };
    for (const Row &row : rows) {
        // The value 2 stands for a record without the black option. 1 and 0 are the option
        // switched on and off, and both write a line if the mode allows it.
        for (int black = 0; black < 3; ++black) {
            SCOPED_TRACE(std::to_string(row.mode) + " black " + std::to_string(black));
            auto r = jltest::blankRecord();
            r->resolutionCode = 12;
            r->hasMultiOutputMode = 1;
            r->multiOutputMode = row.mode;
            // Toner save is switched on in every row. If it were not overruled, modes 0 and 7
            // would gain an unexpected ON line.
            r->hasTonerSave = 1;  // the multi-output mode wins
            r->tonerSave = 1;
            r->hasOutputModeBlack = black != 2;
            r->outputModeBlack = black;
            std::string keep;
            if (row.preserves && black != 2)
                keep = black == 1 ? KEEP_ON : KEEP_OFF;
            // The toner lines stand before the resolution, but the preservation line comes at the
            // very end, after the render mode.
            EXPECT_BYTES(kFeedDensity + row.toner + "@PJL SET ZELRESOLUTION=1200\n" +
                             kCopiesToOrientation + kGrayscale + keep,
                         environment(r.get()));
        }
    }
    // The plain toner-save option, when there is no multi-output mode.
    for (int save = 0; save < 3; ++save) {
        auto r = jltest::blankRecord();
        r->resolutionCode = 12;
        r->hasTonerSave = 1;
        r->tonerSave = save;
        // The black option is present and on, and still no preservation line is expected, because
        // it depends on the multi-output mode. Of the three toner save values only 1 switches it
        // on; 0 and 2 both write OFF.
        r->hasOutputModeBlack = 1;
        r->outputModeBlack = 1;
        EXPECT_BYTES(kFeedDensity +
                         (save == 1 ? ON : std::string("@PJL SET ZELTONERSAVEMODE=OFF\n")) +
                         "@PJL SET ZELRESOLUTION=1200\n" + kCopiesToOrientation + kGrayscale,
                     environment(r.get()));
    }
}

TEST(PjlEnvironment, ResolutionLines)
{
    // Code, value without and with V1200 support; null: no line at all.
    struct Row {
        int code;
        const char *plain, *v1200;
    };
    // V1200 support changes the name of the line for every code but the value only for some: code
    // 7 goes from X600Y1200LEVEL2 to V1200, while codes 10, 12 and 13 keep theirs.
    const std::vector<Row> rows = {
        {0, "600", "600"},
        {1, "X600Y600LEVEL2", "600"},
        {2, nullptr, nullptr},
        {3, nullptr, nullptr},
        {4, nullptr, nullptr},
        {5, nullptr, nullptr},
        {6, nullptr, nullptr},
        {7, "X600Y1200LEVEL2", "V1200"},
        {8, "X600Y600LEVEL2", "600"},
        {9, nullptr, nullptr},
        {10, "X600Y2400", "X600Y2400"},
        {11, nullptr, nullptr},
        {12, "1200", "1200"},
        {13, "X600Y600LEVEL4", "X600Y600LEVEL4"},
        {14, "X600Y600LEVEL2", "600"},
    };
    for (const Row &row : rows) {
        for (int v = 0; v < 2; ++v) {
            SCOPED_TRACE(std::to_string(row.code) + (v ? " V1200" : ""));
            auto r = jltest::blankRecord();
            r->resolutionCode = row.code;
            r->supportV1200 = v;
            const char *value = v ? row.v1200 : row.plain;
            std::string line;
            // A code without a value is no error: the call still returns 0 and the lines around
            // the gap are unchanged.
            if (value)
                line = std::string(v ? "@PJL SET RESOLUTION=" : "@PJL SET ZELRESOLUTION=") +
                       value + "\n";
            EXPECT_BYTES(kFeedDensity + line + kCopiesToOrientation + kGrayscale,
                         environment(r.get()));
        }
    }
}

TEST(PjlEnvironment, QuantityAndCopies)
{
    struct Row {
        const char *name;
        bool hasCollate, deviceCopies, collated;
        int hardCollate, copies;
        std::string lines;
        int deviceCopyCount;
    };
    // Four collated copies go out as QTY=4 with COPIES=1, and uncollated ones as QTY=1 with
    // COPIES=4. If the filter makes the copies both stay at 1, and so does the device count, so
    // they are not counted twice at the job end. A hard collate value of 2 works like 1; a value
    // of 0 stops the printer from collating. Without the collate option QTY is missing, and COPIES
    // carries the number only when uncollated.
    const std::vector<Row> rows = {
        {"printer collates", true, true, true, 1, 4, "@PJL SET QTY=4\n@PJL SET COPIES=1\n", 4},
        {"uncollated", true, true, false, 1, 4, "@PJL SET QTY=1\n@PJL SET COPIES=4\n", 4},
        {"filter copies", true, false, true, 1, 4, "@PJL SET QTY=1\n@PJL SET COPIES=1\n", 1},
        {"filter copies uncollated", true, false, false, 1, 4,
         "@PJL SET QTY=1\n@PJL SET COPIES=1\n", 1},
        {"no hard collate", true, true, true, 0, 4, "@PJL SET QTY=1\n@PJL SET COPIES=1\n", 1},
        {"printer default hard collate", true, true, true, 2, 3,
         "@PJL SET QTY=3\n@PJL SET COPIES=1\n", 3},
        {"no collate option", false, true, true, 1, 4, "@PJL SET COPIES=1\n", 1},
        {"no collate option uncollated", false, true, false, 0, 5, "@PJL SET COPIES=5\n", 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto r = jltest::blankRecord();
        r->resolutionCode = 13;
        r->hasCollateOption = row.hasCollate;
        r->deviceCopies = row.deviceCopies;
        r->collateRequested = row.collated;
        r->hardCollate = row.hardCollate;
        r->copies = row.copies;
        // An impossible start value shows that the call sets the count in every case, also when
        // the result is 1.
        r->deviceCopyCount = 99;
        EXPECT_BYTES(kFeedDensity + "@PJL SET ZELRESOLUTION=X600Y600LEVEL4\n" + row.lines +
                         "@PJL SET ZELDRUMCLEANINGMODE=OFF\n@PJL SET ORIENTATION=PORTRAIT\n" +
                         kGrayscale,
                     environment(r.get()));
        // The job end multiplies this count by the pages sent, so a wrong value here would falsify
        // PRINTPAGES.
        EXPECT_EQ(r->deviceCopyCount, row.deviceCopyCount);
    }
}

TEST(PjlEnvironment, DeviceSettingLines)
{
    // Every optional line at once, in its place.
    auto r = jltest::blankRecord();
    // All the options share one record so that the comparison fixes the order of the lines, which
    // tests of single settings would not show.
    r->resolutionCode = 1;
    r->hasTrapping = 1;
    r->trapping = 3;
    r->hasTraySwitch = 1;
    r->traySwitch = 1;
    r->hasDuplex = 1;
    r->duplexMode = 3;
    r->drumCleaning = 1;
    r->fastMono = 1;
    r->hasColorControl = 1;
    r->colorControl = 3;
    r->hasHighGlossMode = 1;
    r->highGlossMode = 1;
    r->hasAlwaysKToner = 1;
    r->alwaysKToner = 1;
    r->hasBlackFinish = 1;
    r->blackFinish = 2;
    EXPECT_BYTES(kFeedDensity +
                     "@PJL SET ZELTRAP=WIDE\n"
                     "@PJL SET ZELAUTOTRAYSWITCH=ON\n"
                     "@PJL SET DUPLEX=ON\n"
                     "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n"
                     "@PJL SET COPIES=1\n"
                     "@PJL SET ZELDRUMCLEANINGMODE=ON\n"
                     "@PJL SET ORIENTATION=PORTRAIT\n"
                     "@PJL SET ZELMONOPRINTSPEED=FASTMONO\n"
                     "@PJL SET ZELGLOSSYPRINT=ON\n"
                     "@PJL SET LPARM:PCL ZELTRUEBLACK=ON\n"
                     "@PJL SET RENDERMODE = GRAYSCALE\n"
                     "@PJL SET ZELBKGENERATEMODE = IMAGE2GRAPHIC2\n",
                 environment(r.get()));

    // The other values of the same settings.
    r->duplexWritten = 0;
    r->trapping = 2;
    r->traySwitch = 0;
    // Modes 2 and 3 both give DUPLEX=ON; the line does not tell them apart.
    r->duplexMode = 2;
    r->fastMono = 1;
    r->colorControl = 1;  // fast mono only in grey
    r->highGlossMode = 0;
    r->alwaysKToner = 0;
    r->blackFinish = 1;
    EXPECT_BYTES(kFeedDensity +
                     "@PJL SET ZELTRAP=NARROW\n"
                     "@PJL SET ZELAUTOTRAYSWITCH=OFF\n"
                     "@PJL SET DUPLEX=ON\n"
                     "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n"
                     "@PJL SET COPIES=1\n"
                     "@PJL SET ZELDRUMCLEANINGMODE=ON\n"
                     "@PJL SET ORIENTATION=PORTRAIT\n"
                     "@PJL SET ZELGLOSSYPRINT=OFF\n"
                     "@PJL SET LPARM:PCL ZELTRUEBLACK=OFF\n"
                     "@PJL SET RENDERMODE = COLOR\n"
                     "@PJL SET ZELCOLORROUTE=ASIC\n"
                     "@PJL SET ZELBKGENERATEMODE = IMAGE1GRAPHIC1\n",
                 environment(r.get()));

    // Values that write nothing: trapping PrinterSetting, duplex 0, gloss
    // PrinterDefault, no black finish.
    r->duplexWritten = 0;
    r->trapping = 0;
    r->duplexMode = 0;
    r->highGlossMode = 2;
    r->hasBlackFinish = 0;
    r->hasTraySwitch = 0;
    r->hasAlwaysKToner = 0;
    // A drum cleaning value of 2 writes OFF, the same line as in a blank record, rather than
    // nothing.
    r->drumCleaning = 2;
    // Value 2 prints in colour like 0 and 1 and so gets the ASIC route line, which greyscale does
    // not have. Fast mono is still set from before and stays without effect.
    r->colorControl = 2;
    EXPECT_BYTES(kFeedDensity + "@PJL SET ZELRESOLUTION=X600Y600LEVEL2\n" + kCopiesToOrientation +
                     "@PJL SET RENDERMODE = COLOR\n@PJL SET ZELCOLORROUTE=ASIC\n",
                 environment(r.get()));
    // Duplex mode 0 wrote no line, yet the flag is set again: it records that the duplex step was
    // done, not that a line went out.
    EXPECT_EQ(r->duplexWritten, 1);
}

}  // namespace
