// The IPP depth scanner against libcups's own reader, and the log mask.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <cups/cups.h>

#include "IppGuard.h"
#include "LogFilter.h"

namespace {

std::string u16(size_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xff)}; }

std::string value(unsigned char tag, const std::string &name, const std::string &v)
{
    return std::string(1, static_cast<char>(tag)) + u16(name.size()) + name + u16(v.size()) + v;
}

// A begin-collection tag written as an extension tag (0x7f, then 4 bytes).
std::string extendedBegin(const std::string &name)
{
    return std::string("\x7f\x00\x00\x00\x34", 5) + u16(name.size()) + name + u16(0);
}

const std::string kHeader("\x02\x00\x00\x0b\x00\x00\x00\x01\x01", 9);

// media-col nested depth levels, each begun as an extension tag or not.
std::string nested(int depth, bool extended = false)
{
    std::string out = extended ? extendedBegin("media-col") : value(0x34, "media-col", "");
    for (int i = 1; i < depth; ++i)
        out += value(0x4a, "", "m") + (extended ? extendedBegin("") : value(0x34, "", ""));
    out += value(0x4a, "", "x") + value(0x21, "", std::string("\0\0\0\1", 4));
    for (int i = 0; i < depth; ++i)
        out += value(0x37, "", "");
    return out;
}

struct Source {
    const std::string *data;
    size_t at;
    zlapp::IppDepthScanner scanner;
};

ssize_t readSource(void *context, ipp_uchar_t *buffer, size_t length)
{
    auto *s = static_cast<Source *>(context);
    size_t n = std::min(length, s->data->size() - s->at);
    memcpy(buffer, s->data->data() + s->at, n);
    s->at += n;
    if (!s->scanner.feed(buffer, n))
        return -1;
    return static_cast<ssize_t>(n);
}

// libcups reads the message through the scanner: the state it ends in.
ipp_state_t readThrough(const std::string &message, bool *refused)
{
    Source source{&message, 0, {}};
    ipp_t *ipp = ippNew();
    const ipp_state_t state = ippReadIO(&source, readSource, 1, nullptr, ipp);
    ippDelete(ipp);
    *refused = source.scanner.refused();
    return state;
}

// How many bytes of the message libcups reads (through the scanner).
size_t consumed(const std::string &message)
{
    Source source{&message, 0, {}};
    ipp_t *ipp = ippNew();
    ippReadIO(&source, readSource, 1, nullptr, ipp);
    ippDelete(ipp);
    return source.at;
}

// The scanner fed the message in pieces of chunk bytes: refused or not.
bool refusedInChunks(const std::string &message, size_t chunk)
{
    zlapp::IppDepthScanner scanner;
    for (size_t at = 0; at < message.size(); at += chunk) {
        const size_t n = std::min(chunk, message.size() - at);
        if (!scanner.feed(reinterpret_cast<const unsigned char *>(message.data()) + at, n))
            return true;
    }
    return false;
}

TEST(IppDepthScanner, RefusesWhatLibcupsWouldReadTooDeep)
{
    const int max = zlapp::kMaxCollectionDepth;
    const bool extended = zlapp::libcupsReadsExtendedTags();
    struct Case {
        const char *what;
        std::string message;
        bool refused;
    } cases[] = {
        {"no collection", kHeader + value(0x44, "requested-attributes", "all") + "\x03", false},
        {"one level", kHeader + nested(1) + "\x03", false},
        {"the bound", kHeader + nested(max) + "\x03", false},
        {"one past the bound", kHeader + nested(max + 1) + "\x03", true},
        {"ten thousand", kHeader + nested(10000) + "\x03", true},
        // Begin tags written as extension tags: too deep where libcups
        // reads them so, the tag 0x7f itself where it does not.
        {"extension tags", kHeader + nested(max + 1, true) + "\x03", true},
        // Tags libcups keeps but cannot write back as they came.
        {"tag 0x7f", kHeader + value(0x7f, "a", "vvvv") + "\x03", !extended},
        {"tag 0xfe", kHeader + value(0xfe, "sides", "one-sided") + "\x03", true},
        {"tag 0x80", kHeader + value(0x80, "x", "") + "\x03", true},
        {"tag 0x7e", kHeader + value(0x7e, "x", "v") + "\x03", false},
        // An end-collection tag at the top ends the message for libcups;
        // were it to read on, the scanner would count on.
        {"end-collection at the top", kHeader + value(0x37, "", "") + nested(max + 1) + "\x03", false},
        // Collections one after another are no deeper than one of them.
        {"side by side", kHeader + nested(max) + nested(max) + nested(max) + "\x03", false},
        // An end-of-attributes tag inside a collection ends that collection.
        {"ended by end-of-attributes",
         kHeader + [&] {
             std::string s;
             for (int i = 0; i < 3 * max; ++i) {
                 s += value(0x34, std::string("c") += std::to_string(i), "");
                 s += '\x03';
             }
             return s;
         }() + "\x03",
         false},
        // Long names and values are skipped whole, whatever their bytes.
        {"tags inside values", kHeader + value(0x41, "note", std::string(3000, '\x34')) + nested(2) + "\x03",
         false},
    };
    for (const Case &c : cases) {
        bool refused = false;
        const ipp_state_t state = readThrough(c.message, &refused);
        EXPECT_EQ(refused, c.refused) << c.what;
        // The tag 0x7f makes some messages bad for libcups itself.
        const bool oddTag = strstr(c.what, "0x7") || strstr(c.what, "extension");
        if (c.refused) {
            EXPECT_EQ(state, IPP_STATE_ERROR) << c.what;
        } else if (!oddTag) {
            EXPECT_EQ(state, IPP_STATE_DATA) << c.what << ": " << cupsLastErrorString();
        }
        // However the bytes arrive (up to where libcups stops).
        const std::string read = c.message.substr(0, consumed(c.message));
        for (size_t chunk : {1, 2, 3, 7, 4096})
            EXPECT_EQ(refusedInChunks(read, chunk), c.refused) << c.what << ", " << chunk;
    }
}

TEST(PasswordAttribute, EverySpellingBecomesTheOneNameAndDuplicatesAreRefused)
{
    struct Case {
        std::vector<std::pair<ipp_tag_t, const char *>> job;  // job attributes
        bool refused;
    } cases[] = {
        {{{IPP_TAG_TEXT, "zl-user-auth-password"}}, false},
        {{{IPP_TAG_TEXT, "ZL-USER-AUTH-PASSWORD"}}, false},
        {{{IPP_TAG_NAME, "Zl-User-Auth-Password"}}, false},
        {{{IPP_TAG_TEXT, "zl-user-auth-password"}, {IPP_TAG_TEXT, "ZL-USER-AUTH-PASSWORD"}}, true},
        {{{IPP_TAG_TEXT, "zl-user-auth-password"}, {IPP_TAG_TEXT, "zl-user-auth-password"}}, true},
        {{{IPP_TAG_STRING, "ZL-USER-AUTH-PASSWORD"}}, true},
        {{{IPP_TAG_KEYWORD, "zl-user-auth-password"}}, true},
    };
    for (const Case &c : cases) {
        ipp_t *ipp = ippNewRequest(IPP_OP_PRINT_JOB);
        // One in the operation group too: groups are counted apart.
        ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_TEXT, "zl-user-auth-password", nullptr, "op");
        for (const auto &[tag, name] : c.job) {
            if (tag == IPP_TAG_STRING)
                ippAddOctetString(ipp, IPP_TAG_JOB, name, "secret", 6);
            else
                ippAddString(ipp, IPP_TAG_JOB, tag, name, nullptr, "secret");
        }
        const char *why = zlapp::checkPasswordAttribute(ipp);
        EXPECT_EQ(why != nullptr, c.refused) << c.job[0].second << " x" << c.job.size();
        if (!c.refused) {
            ipp_attribute_t *attr = ippFindAttribute(ipp, "zl-user-auth-password", IPP_TAG_ZERO);
            attr = ippFindNextAttribute(ipp, "zl-user-auth-password", IPP_TAG_ZERO);
            ASSERT_NE(attr, nullptr);
            EXPECT_STREQ(ippGetName(attr), "zl-user-auth-password");
        }
        ippDelete(ipp);
    }
    // A message per job group (a Get-Jobs answer) passes.
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    ipp_t *answer = ippNewResponse(request);
    ippDelete(request);
    for (int i = 0; i < 3; ++i) {
        ippAddSeparator(answer);
        ippAddString(answer, IPP_TAG_JOB, IPP_TAG_TEXT, "zl-user-auth-password", nullptr, "(hidden)");
    }
    EXPECT_EQ(zlapp::checkPasswordAttribute(answer), nullptr);
    ippDelete(answer);
}

TEST(LogMask, EverySpellingAnywhereOnTheLine)
{
    struct Case {
        const char *line;
        const char *logged;
    } cases[] = {
        {"Print-Job request:   zl-user-auth-password textWithoutLanguage s3cret",
         "Print-Job request:   zl-user-auth-password (not logged)"},
        {"Print-Job request:   ZL-USER-AUTH-PASSWORD textWithoutLanguage s3cret",
         "Print-Job request:   ZL-USER-AUTH-PASSWORD (not logged)"},
        {"x:   media-col collection {Zl-User-Auth-Password=s3cret}",
         "x:   media-col collection {Zl-User-Auth-Password (not logged)"},
        // A "-supported" name carries no password; a later one on the line does.
        {"a zl-user-auth-password-supported b zl-user-auth-password=s3cret",
         "a zl-user-auth-password-supported b zl-user-auth-password (not logged)"},
        {"Get-Printer-Attributes zl-user-auth-password-supported", "Get-Printer-Attributes zl-user-auth-password-supported"},
        {"no password here", "no password here"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zlapp::maskLogLine(c.line), c.logged) << c.line;
}

}  // namespace
