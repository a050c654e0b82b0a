// Texts from outside (title, user, application name, job-account options,
// printer name) through the title cleaning, the PJL text cleaning, the
// Shift-JIS conversion, the hexadecimal decoding and into the PJL lines of
// the job start and end.
//
// Input: seven fields separated by zero bytes: flags (first byte: bit 0
// Shift-JIS market edition, bit 1 job-account options in plain text, the
// rest a buffer size for the hexadecimal decoding), title, user,
// application name, job-account name option, job-account ID option, printer
// name. The options are added to the job as they are (not through the
// option string syntax).
//
// Properties:
//  - replaceControlCharacter gives valid UTF-8 without quotes, tabs, control
//    or format characters, with every backslash doubled;
//  - cleanPJLText gives the text up to its first control byte with quotes
//    made spaces;
//  - unicodeToShiftJIS writes at most 799 bytes and a NUL, or nothing;
//  - hexStrToHex writes at most size - 1 bytes and a NUL and returns their
//    length;
//  - every PJL line of the job start and end is clean, and every message on
//    standard error is one line of a known kind.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "CleanText.h"
#include "CupsLegacy.h"
#include "FuzzSupport.h"
#include "Options.h"
#include "Utility.h"
#include "mjl.h"
#include "pjl.h"

namespace {

ppd_file_t *gPpd[2];
zlfuzz::OutputCapture *gOutput;
zlfuzz::ErrorCapture *gErrors;

void checkTitleCleaning(const std::string &title)
{
    char *clean = replaceControlCharacter(title.c_str());
    ZL_FUZZ_CHECK(clean, "replaceControlCharacter gives null");
    const size_t n = strlen(clean);
    const uint8_t *s = reinterpret_cast<const uint8_t *>(clean);
    size_t i = 0;
    size_t backslashes = 0;
    while (i < n) {
        UChar32 c;
        int32_t pos = 0;
        int32_t avail = static_cast<int32_t>(n - i < 4 ? n - i : 4);
        U8_NEXT(s + i, pos, avail, c);
        ZL_FUZZ_CHECK(c >= 0, "the cleaned title is not UTF-8 at byte %zu", i);
        const int8_t type = u_charType(c);
        ZL_FUZZ_CHECK(c != '"' && c != '\t' && type != U_CONTROL_CHAR && type != U_FORMAT_CHAR,
                      "the cleaned title keeps U+%04X", static_cast<unsigned>(c));
        if (c == '\\') {
            ++backslashes;
        } else {
            ZL_FUZZ_CHECK(backslashes % 2 == 0, "a backslash of the title is not doubled");
            backslashes = 0;
        }
        i += static_cast<size_t>(pos);
    }
    ZL_FUZZ_CHECK(backslashes % 2 == 0, "a backslash at the end of the title is not doubled");
    free(clean);
}

void checkPjlCleaning(const std::string &text)
{
    const std::string clean = cleanPJLText(text.c_str());
    const char *c = text.c_str();
    ZL_FUZZ_CHECK(clean.size() <= strlen(c), "cleanPJLText grows the text");
    for (size_t i = 0; i < clean.size(); ++i) {
        const unsigned char in = static_cast<unsigned char>(c[i]);
        ZL_FUZZ_CHECK(in >= 0x20 && in != 0x7F, "cleanPJLText keeps byte 0x%02x", in);
        ZL_FUZZ_CHECK(clean[i] == (in == '"' ? ' ' : static_cast<char>(in)),
                      "cleanPJLText changes byte %zu", i);
    }
    if (clean.size() < strlen(c)) {
        const unsigned char stop = static_cast<unsigned char>(c[clean.size()]);
        ZL_FUZZ_CHECK(stop < 0x20 || stop == 0x7F, "cleanPJLText stops early");
    }
}

void checkShiftJIS(const std::string &text)
{
    char out[800];
    memset(out, 0x5A, sizeof out);
    const int n = unicodeToShiftJIS(text.c_str(), out);
    ZL_FUZZ_CHECK(n >= 0 && n <= 799, "unicodeToShiftJIS returns %d", n);
    if (n == 0) {
        for (char ch : out)
            ZL_FUZZ_CHECK(ch == 0x5A, "unicodeToShiftJIS fails but writes");
    } else {
        ZL_FUZZ_CHECK(out[n] == '\0', "the Shift-JIS text is not terminated after %d bytes", n);
    }
}

void checkHex(const std::string &text, size_t size)
{
    // An output area of exactly size bytes.
    char *out = static_cast<char *>(malloc(size));
    const int n = hexStrToHex(text.c_str(), out, size);
    const size_t len = strnlen(out, size);
    ZL_FUZZ_CHECK(len < size, "hexStrToHex leaves no terminator in %zu bytes", size);
    ZL_FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == len, "hexStrToHex returns %d for %zu bytes",
                  n, len);
    free(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    gOutput = new zlfuzz::OutputCapture();
    gErrors = new zlfuzz::ErrorCapture();
    const std::string sample = zlfuzz::readFile(zlfuzz::sourceFile("ppd/ZLColorLaser.ppd"));
    const std::string account = "*OpenUI *ZLJobAccountName/Account Name: PickOne\n"
                                "*DefaultZLJobAccountName: None\n"
                                "*ZLJobAccountName None/None: \"\"\n"
                                "*CloseUI: *ZLJobAccountName\n"
                                "*OpenUI *ZLJobAccountID/Account ID: PickOne\n"
                                "*DefaultZLJobAccountID: None\n"
                                "*ZLJobAccountID None/None: \"\"\n"
                                "*CloseUI: *ZLJobAccountID\n"
                                "*APDialogExtension: \"/Library/ZELUserAuth.plugin\"\n";
    gPpd[0] = zlfuzz::openPpdText(sample + account);
    gPpd[1] = zlfuzz::openPpdText(sample + account + "*ZLUSER: \"RGN1\"\n");
    ZL_FUZZ_CHECK(gPpd[0] && gPpd[1], "the PPDs do not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = zlfuzz::splitFields(data, size, 7);
    const uint8_t flags = f[0].empty() ? 0 : static_cast<uint8_t>(f[0][0]);
    const std::string &title = f[1], &user = f[2], &application = f[3];
    const std::string &accountName = f[4], &accountId = f[5], &printer = f[6];

    checkTitleCleaning(title);
    for (const std::string *t : {&title, &user, &application, &accountName, &printer})
        checkPjlCleaning(*t);
    checkShiftJIS(title);
    checkHex(accountName, 1 + (flags >> 2));

    if (flags & 2)
        setenv("ZL_JOB_ACCOUNT_PLAIN", "1", 1);
    else
        unsetenv("ZL_JOB_ACCOUNT_PLAIN");
    ppd_file_t *ppd = gPpd[flags & 1];

    gErrors->begin(true);
    zel_raster r;
    memset(&r, 0, sizeof r);
    r.context = &zlfuzz::filterContext();
    r.programName = printer.c_str();
    r.userName = user.c_str();
    r.title = title.c_str();
    r.copiesArg = "1";
    r.ppd = ppd;
    legacy::ppdMarkDefaults(ppd);
    r.numOptions = cupsAddOption("ZLJobAccountName", accountName.c_str(), 0, &r.options);
    r.numOptions = cupsAddOption("ZLJobAccountID", accountId.c_str(), r.numOptions, &r.options);
    r.numOptions = cupsAddOption("com.apple.print.JobInfo.PMApplicationName", application.c_str(),
                                 r.numOptions, &r.options);
    legacy::cupsMarkOptions(ppd, r.numOptions, r.options);
    makeZelOption(&r);

    page_data page;
    memset(&page, 0, sizeof page);
    page.pageNumber = 1;
    page.header.HWResolution[0] = page.header.HWResolution[1] = 600;
    gOutput->begin();
    mjlMakeJobStart(&r);
    pjlMakeJobStart(&r);
    pjlMakeEnvironment(&r, &page);
    pjlMakeEnterLanguagePCL();
    r.pagesSent = 1;
    pjlMakeJobEnd(&r);
    mjlMakeJobEnd(&r);
    std::string stream = gOutput->end();
    std::string errors = gErrors->end();
    zlfuzz::checkPjlStream(stream, "job texts");
    zlfuzz::checkMessageLines(errors, "job texts");
    zlfuzz::releaseRecord(r);
    return 0;
}
