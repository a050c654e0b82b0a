// Checks on IPP messages as they are read from the network, before
// libcups's reader builds them.
//
// libcups reads a collection value by calling its reader again for the
// collection's members, once per level of nesting and on the reading
// thread's stack: a request of a few hundred kilobytes that nests
// collections ten thousand deep ends the whole process. PAPPL reads every
// IPP request with libcups's ippRead(); the application defines that name
// (exported from the executable, so that PAPPL's and libcups's own calls
// come here) and hands libcups's ippReadIO() a read function of its own.
// That function follows the message's framing (tags, lengths) as the bytes
// pass and fails the read once collections nest deeper than
// kMaxCollectionDepth, so the recursive reader never goes deeper (and on
// value tags libcups cannot write back, see IppDepthScanner::feed). The
// attributes themselves are still parsed by libcups alone. A complete
// message then passes checkPasswordAttribute().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <pappl/pappl.h>

namespace zlapp {

// The deepest nesting of collections a message may have. The deepest that
// IPP clients send is three or four levels (a preset or override holding
// media-col, holding media-size); 32 leaves room for any attribute to come
// while keeping libcups's recursion a few kilobytes of stack.
constexpr int kMaxCollectionDepth = 32;

// Follows the framing of one IPP message as libcups reads it: the 8-byte
// header, then tagged attributes. It sees only the bytes libcups asks for,
// so it stops where libcups stops.
class IppDepthScanner {
public:
    // extendedTags: whether the tag 0x7f is followed by a 4-byte tag (as
    // the installed libcups reads it, libcupsReadsExtendedTags()).
    explicit IppDepthScanner(bool extendedTags);
    IppDepthScanner();

    // Takes the next bytes of the message; false once it is refused (and
    // from then on): collections nested too deep, or a value tag from 0x7f
    // to 0xff, which libcups keeps but counts as 5 bytes and writes as 1
    // in every answer that holds the attribute (a Content-Length 4 bytes
    // too long per value: the client waits for bytes that never come).
    bool feed(const unsigned char *data, size_t length);
    int depth() const { return depth_; }
    bool refused() const { return refused_; }
    // Why it was refused (empty while it is not).
    std::string reason() const;

private:
    enum class State { Header, Tag, ExtendedTag, NameLength, Name, ValueLength, Value };
    void startValue(uint32_t tag);

    bool extendedTags_;
    State state_ = State::Header;
    size_t left_ = 8;         // bytes left of the current field
    uint32_t number_ = 0;     // the extended tag or length being read
    int depth_ = 0;
    bool refused_ = false;
    uint32_t badTag_ = 0;  // the value tag refused, or 0
};

// Every spelling of the password attribute's name (PAPPL finds attributes
// whatever the case of their letters) becomes the one the application
// looks for, so that the password is taken out of the job (Secrets.h)
// whatever the client wrote. A message that names it more than once, or
// with anything but one text value, is refused (the reason is returned;
// null when the message may pass).
const char *checkPasswordAttribute(ipp_t *ipp);

// Whether the installed libcups reads a 4-byte tag after the tag 0x7f
// (libcups releases differ): asked of libcups itself, once.
bool libcupsReadsExtendedTags();

// The system whose log records a refused message (set once it exists).
void setIppGuardSystem(pappl_system_t *system);

}  // namespace zlapp
