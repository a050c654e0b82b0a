// The IPP reader of the application: libcups's ippReadIO() with a read
// function that refuses collections nested too deep and value tags libcups
// cannot write back (IppGuard.h).

#include "IppGuard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <cups/cups.h>

#include "Settings.h"

namespace zlapp {

namespace {

// Tags whose framing differs from "tag, name length, name, value length,
// value" or that change the nesting.
constexpr uint32_t kTagEnd = 0x03;              // end of attributes (of a collection, nested)
constexpr uint32_t kTagFirstValue = 0x10;       // below: group delimiters
constexpr uint32_t kTagBeginCollection = 0x34;
constexpr uint32_t kTagEndCollection = 0x37;
constexpr uint32_t kTagExtension = 0x7f;        // the tag follows in 4 bytes

std::atomic<pappl_system_t *> gSystem{nullptr};

// libcups and PAPPL find attributes by name without regard to the case of
// ASCII letters.
bool sameName(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

}  // namespace

void setIppGuardSystem(pappl_system_t *system) { gSystem = system; }

const char *checkPasswordAttribute(ipp_t *ipp)
{
    // Counted per group: a response lists one per job.
    int count = 0;
    bool plain = true, twice = false;
    ipp_tag_t group = IPP_TAG_ZERO;
    for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp)) {
        const char *name = ippGetName(attr);
        if (!name || ippGetGroupTag(attr) != group) {
            group = name ? ippGetGroupTag(attr) : IPP_TAG_ZERO;
            count = 0;
        }
        if (!name || !sameName(name, kPasswordAttribute))
            continue;
        twice = twice || ++count > 1;
        if (strcmp(name, kPasswordAttribute) != 0)
            ippSetName(ipp, &attr, kPasswordAttribute);
        const ipp_tag_t tag = ippGetValueTag(attr);
        if (ippGetCount(attr) != 1 ||
            (tag != IPP_TAG_TEXT && tag != IPP_TAG_NAME && tag != IPP_TAG_TEXTLANG && tag != IPP_TAG_NAMELANG))
            plain = false;
    }
    if (twice)
        return "zl-user-auth-password is given more than once";
    if (!plain)
        return "zl-user-auth-password is not one text value";
    return nullptr;
}

namespace {

struct Probe {
    std::string message;
    size_t at = 0;
    size_t afterTag = 0;  // the length asked for right after the tag 0x7f
};

ssize_t readProbe(void *context, ipp_uchar_t *buffer, size_t length)
{
    auto *probe = static_cast<Probe *>(context);
    if (probe->at == 10 && probe->afterTag == 0)
        probe->afterTag = length;
    const size_t n = std::min(length, probe->message.size() - probe->at);
    memcpy(buffer, probe->message.data() + probe->at, n);
    probe->at += n;
    return static_cast<ssize_t>(n);
}

}  // namespace

bool libcupsReadsExtendedTags()
{
    static const bool extended = [] {
        // Header, operation group, the tag 0x7f: libcups asks next for the
        // 4-byte tag or for a name length.
        Probe probe;
        probe.message = std::string("\x02\x00\x00\x0b\x00\x00\x00\x01\x01\x7f"
                                    "\x00\x00\x00\x41\x00\x01\x61\x00\x01\x62\x03",
                                    21);
        ipp_t *ipp = ippNew();
        ippReadIO(&probe, readProbe, 1, nullptr, ipp);
        ippDelete(ipp);
        return probe.afterTag == 4;
    }();
    return extended;
}

IppDepthScanner::IppDepthScanner(bool extendedTags) : extendedTags_(extendedTags) {}
IppDepthScanner::IppDepthScanner() : IppDepthScanner(libcupsReadsExtendedTags()) {}

// libcups reads a tag, then (for a value) the name length, the name, the
// value length and the value; a collection's members are read by a nested
// call after its begin tag, up to its end tag (or an end-of-attributes
// tag). At the top level an end-of-attributes (or end-collection) tag ends
// the message: libcups asks for no more bytes.
void IppDepthScanner::startValue(uint32_t tag)
{
    if (tag == kTagEnd) {
        if (depth_ > 0)
            --depth_;
        state_ = State::Tag;
        return;
    }
    if (tag < kTagFirstValue) {
        state_ = State::Tag;  // a group tag: nothing follows it
        return;
    }
    if (tag >= kTagExtension && tag <= 0xff) {
        badTag_ = tag;
        refused_ = true;
        return;
    }
    if (tag == kTagBeginCollection && ++depth_ > kMaxCollectionDepth) {
        refused_ = true;
        return;
    }
    if (tag == kTagEndCollection && depth_ > 0)
        --depth_;
    state_ = State::NameLength;
    left_ = 2;
    number_ = 0;
}

std::string IppDepthScanner::reason() const
{
    char text[96] = "";
    if (refused_ && badTag_)
        snprintf(text, sizeof text, "value tag 0x%02x", static_cast<unsigned>(badTag_));
    else if (refused_)
        snprintf(text, sizeof text, "collections nested deeper than %d levels", kMaxCollectionDepth);
    return text;
}

bool IppDepthScanner::feed(const unsigned char *data, size_t length)
{
    size_t at = 0;
    while (!refused_ && at < length) {
        switch (state_) {
        case State::Header: {
            const size_t take = std::min(left_, length - at);
            at += take;
            left_ -= take;
            if (left_ == 0)
                state_ = State::Tag;
            break;
        }
        case State::Tag: {
            const uint32_t tag = data[at++];
            if (tag == kTagExtension && extendedTags_) {
                state_ = State::ExtendedTag;
                left_ = 4;
                number_ = 0;
            } else {
                startValue(tag);
            }
            break;
        }
        case State::ExtendedTag:
        case State::NameLength:
        case State::ValueLength:
            number_ = (number_ << 8) | data[at++];
            if (--left_ > 0)
                break;
            if (state_ == State::ExtendedTag) {
                startValue(number_);
            } else if (state_ == State::NameLength) {
                state_ = State::Name;
                left_ = number_;
            } else {
                state_ = State::Value;
                left_ = number_;
            }
            break;
        case State::Name:
        case State::Value: {
            const size_t take = std::min(left_, length - at);
            at += take;
            left_ -= take;
            break;
        }
        }
        // A name or value of no bytes (or the last byte of one) is over.
        if (state_ == State::Name && left_ == 0) {
            state_ = State::ValueLength;
            left_ = 2;
            number_ = 0;
        } else if (state_ == State::Value && left_ == 0) {
            state_ = State::Tag;
        }
    }
    return !refused_;
}

}  // namespace zlapp

namespace {

// One message being read on this thread: PAPPL reads a request with
// repeated ippRead() calls until it is complete.
struct GuardedRead {
    http_t *http = nullptr;
    ipp_t *ipp = nullptr;
    zlapp::IppDepthScanner scanner;
};

// Reads exactly the bytes libcups asks for (fewer only at the end of the
// message body or on an error); httpRead2() waits for data as the
// connection's own timeout says. The bytes pass the scanner.
ssize_t readGuarded(void *context, ipp_uchar_t *buffer, size_t length)
{
    auto *read = static_cast<GuardedRead *>(context);
    size_t total = 0;
    while (total < length) {
        if (httpGetState(read->http) == HTTP_STATE_WAITING)
            break;
        if (!httpGetBlocking(read->http) && httpGetReady(read->http) == 0 &&
            !httpWait(read->http, 10000))
            break;
        const ssize_t n = httpRead2(read->http, reinterpret_cast<char *>(buffer) + total,
                                    length - total);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (total == 0)
                return -1;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
    }
    if (!read->scanner.feed(buffer, total))
        return -1;
    return static_cast<ssize_t>(total);
}

}  // namespace

extern "C" {

// libcups's ippRead(), with the read function above.
ipp_state_t ippRead(http_t *http, ipp_t *ipp)
{
    if (!http || !ipp)
        return IPP_STATE_ERROR;
    thread_local GuardedRead read;
    if (read.ipp != ipp || ippGetState(ipp) == IPP_STATE_IDLE) {
        read = GuardedRead{};
        read.ipp = ipp;
    }
    read.http = http;
    const bool refusedBefore = read.scanner.refused();
    ipp_state_t state = ippReadIO(&read, readGuarded, httpGetBlocking(http), nullptr, ipp);
    char reason[128] = "";
    if (state == IPP_STATE_ERROR && read.scanner.refused() && !refusedBefore) {
        snprintf(reason, sizeof reason, "%s", read.scanner.reason().c_str());
    } else if (state == IPP_STATE_DATA) {
        if (const char *why = zlapp::checkPasswordAttribute(ipp)) {
            snprintf(reason, sizeof reason, "%s", why);
            state = IPP_STATE_ERROR;
        }
    }
    if (reason[0]) {
        if (pappl_system_t *system = zlapp::gSystem.load()) {
            char host[256] = "";
            httpGetHostname(http, host, sizeof host);
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "IPP message from %s refused: %s.",
                     host[0] ? host : "(unknown)", reason);
        }
    }
    return state;
}

}  // extern "C"
