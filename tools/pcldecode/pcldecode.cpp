// Reader for the filter's printer data stream (see pcldecode.h).

#include "pcldecode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zlpcl {

namespace {

// Callers may pass a null error when only the result matters; agrees() does so for its trial
// decodes.
void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

bool isParameterByte(uint8_t c) { return c >= 0x21 && c <= 0x2F; }
// Group bytes and lower-case letters share the range 0x60 to 0x7E, so only the position tells them
// apart: directly after the parameter byte it is a group, after the value it is the letter.
bool isGroupByte(uint8_t c) { return c >= 0x60 && c <= 0x7E; }
bool isLetter(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool isLowerLetter(uint8_t c) { return c >= 0x60 && c <= 0x7E; }

// Decides whether a command's number is a count of raw bytes that follow the letter. A payload may
// contain 0x1B or 0x0C, so a group left out here would have its data parsed as further commands.
bool carriesData(const std::string &group, uint8_t letter)
{
    // Clearing bit 0x20 folds the case: 'w' (0x77) becomes 'W' (0x57), because a data command may
    // also stand in the middle of a combined sequence.
    const uint8_t up = static_cast<uint8_t>(letter & ~0x20);
    if (up == 'W')
        return group == "*b" || group == "*v" || group == "*o" || group == "*c" ||
               group == "*m" || group == "&n" || group == "(s" || group == ")s" ||
               group == "(f";
    if (up == 'X')
        return group == "&p";
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Row decoders

bool decodeMethod1(std::span<const uint8_t> data, std::span<uint8_t> row, RowInfo *info,
                   std::string *error)
{
    // The data are pairs of a repeat count less one and a byte: 02 41 00 42 decodes to 41 41 41
    // 42, with an extent of 4.
    RowInfo local;
    size_t pos = 0;
    size_t k = 0;
    for (; k + 1 < data.size(); k += 2) {
        const size_t count = static_cast<size_t>(data[k]) + 1;
        // Bytes past the end of the row are dropped but still counted, so the extent is the full
        // decoded length even when the row is an empty span.
        for (size_t e = 0; e < count; ++e, ++pos)
            if (pos < row.size())
                row[pos] = data[k + 1];
    }
    local.extent = pos;
    if (info)
        *info = local;
    // The loop takes whole pairs only, so a lone last byte leaves k one short of the size. The
    // pairs before it are already in the row, and empty data count as success.
    if (k != data.size()) {
        setError(error, "method 1: odd data length");
        return false;
    }
    return true;
}

// Each group starts with a control byte c: below 128 come c + 1 literal units, above 128 one unit
// is repeated 257 - c times. With three-byte units, FE 10 20 30 gives three equal pixels, nine
// bytes in all.
bool decodeMethod2(std::span<const uint8_t> data, unsigned unitBytes, std::span<uint8_t> row,
                   RowInfo *info, std::string *error)
{
    RowInfo local;
    size_t pos = 0;
    size_t k = 0;
    bool ok = true;
    while (k < data.size()) {
        const uint8_t c = data[k++];
        // 128 is a filler that takes no data and writes nothing.
        if (c == 128)
            continue;
        if (c < 128) {
            const size_t bytes = (static_cast<size_t>(c) + 1) * unitBytes;
            // A truncated literal group is not copied at all, so the extent ends with the group
            // before it.
            if (k + bytes > data.size()) {
                setError(error, "method 2: literal group runs past the data");
                ok = false;
                break;
            }
            for (size_t e = 0; e < bytes; ++e, ++pos)
                if (pos < row.size())
                    row[pos] = data[k + e];
            k += bytes;
            local.endsInFF00 = false;
        } else {
            const size_t count = 257 - static_cast<size_t>(c);
            if (k + unitBytes > data.size()) {
                // A last repeat group without a whole unit (the 0xFF 0x00 pair
                // after pixel runs) describes nothing.
                local.danglingTail = true;
                k = data.size();
                break;
            }
            for (size_t e = 0; e < count; ++e)
                for (unsigned b = 0; b < unitBytes; ++b, ++pos)
                    if (pos < row.size())
                        row[pos] = data[k + b];
            // In byte units a closing FF 00 is a valid group of two zero bytes and makes the
            // extent two too long. The flag lets agrees() allow for that; in pixel units the same
            // pair ends up as a dangling tail above.
            local.endsInFF00 = unitBytes == 1 && c == 0xFF && data[k] == 0 && k + 1 == data.size();
            k += unitBytes;
        }
    }
    local.extent = pos;
    if (info)
        *info = local;
    return ok;
}

// Applies changes to the row it is given, so the caller must put the seed row there first; bytes
// that no command touches keep their seed value.
bool decodeMethod3(std::span<const uint8_t> data, std::span<uint8_t> row, RowInfo *info,
                   std::string *error)
{
    RowInfo local;
    size_t pos = 0;
    size_t k = 0;
    bool ok = true;
    while (k < data.size()) {
        const uint8_t cmd = data[k++];
        // The top three bits hold the number of replacement bytes less one, the low five the
        // distance from the current position. 22 AA BB skips two bytes and replaces the next two,
        // and the following offset counts from byte 4.
        const size_t count = (cmd >> 5) + 1u;
        size_t offset = cmd & 31u;
        // An offset of 31 means more offset bytes follow, added up until one is not 255: 1F FF 05
        // gives 31 + 255 + 5 = 291. A distance of exactly 31 therefore needs a following 00.
        if (offset == 31) {
            for (;;) {
                if (k >= data.size()) {
                    setError(error, "method 3: offset extension runs past the data");
                    ok = false;
                    break;
                }
                const uint8_t e = data[k++];
                offset += e;
                if (e != 255)
                    break;
            }
            // The break inside the extension loop leaves only that loop, so the failure has to be
            // tested again here.
            if (!ok)
                break;
        }
        pos += offset;
        if (k + count > data.size()) {
            setError(error, "method 3: replacement bytes run past the data");
            ok = false;
            break;
        }
        for (size_t e = 0; e < count; ++e, ++pos)
            if (pos < row.size())
                row[pos] = data[k + e];
        k += count;
        // Set only after a replacement, so the extent is the end of the last byte changed and not
        // the row's length. Empty data leave it at 0 and the row equal to the seed.
        local.extent = pos;
    }
    if (info)
        *info = local;
    return ok;
}

// Decodes a block of records and appends their rows to out. The seed belongs to the caller and
// carries over from block to block, so a block may begin with a record that builds on the last row
// of the one before. On failure, rows already appended stay in out.
bool decodeMethod5Block(std::span<const uint8_t> block, size_t rowBytes, unsigned unitBytes,
                        std::vector<uint8_t> &seed, std::vector<uint8_t> &out,
                        RecordCounts *counts, std::string *error)
{
    seed.resize(rowBytes, 0);
    std::vector<uint8_t> row(rowBytes);
    size_t k = 0;
    while (k < block.size()) {
        if (k + 3 > block.size()) {
            setError(error, "method 5: record header runs past the block at " + std::to_string(k));
            return false;
        }
        const uint8_t type = block[k];
        // The value is big-endian: the header 03 01 04 announces a type 3 record with 260 bytes of
        // data.
        const size_t value = (static_cast<size_t>(block[k + 1]) << 8) | block[k + 2];
        k += 3;
        if (type > 5) {
            setError(error, "method 5: unknown record type " + std::to_string(type));
            return false;
        }
        if (counts)
            ++counts->type[type];
        // For these two types the value is a number of rows and no data follow: 05 00 0A repeats
        // the seed row ten times. Type 4 clears the seed first, so the next type 3 record builds
        // on an empty row.
        if (type == 4 || type == 5) {
            if (type == 4)
                std::fill(seed.begin(), seed.end(), 0);
            for (size_t r = 0; r < value; ++r)
                out.insert(out.end(), seed.begin(), seed.end());
            if (counts)
                (type == 4 ? counts->emptyRows : counts->duplicateRows) +=
                    static_cast<uint32_t>(value);
            continue;
        }
        if (k + value > block.size()) {
            setError(error, "method 5: record data run past the block at " + std::to_string(k));
            return false;
        }
        std::span<const uint8_t> data = block.subspan(k, value);
        k += value;
        std::string why;
        bool ok = true;
        switch (type) {
        case 0:
            // A row shorter than rowBytes is filled up with zeros, a longer one is cut. Types 1
            // and 2 clear the row for the same reason, since their decoders write only what the
            // data describe.
            std::fill(row.begin(), row.end(), 0);
            std::memcpy(row.data(), data.data(), std::min(value, rowBytes));
            break;
        case 1:
            std::fill(row.begin(), row.end(), 0);
            ok = decodeMethod1(data, row, nullptr, &why);
            break;
        case 2:
            std::fill(row.begin(), row.end(), 0);
            ok = decodeMethod2(data, unitBytes, row, nullptr, &why);
            break;
        case 3:
            // Type 3 data list only the differences from the previous row, so decoding starts from
            // a copy of it.
            row = seed;
            ok = decodeMethod3(data, row, nullptr, &why);
            break;
        }
        // A record that fails to decode adds no row and leaves the seed as it was.
        if (!ok) {
            setError(error, why);
            return false;
        }
        // Whatever its type, a decoded row becomes the reference for the next type 3 or type 5
        // record.
        seed = row;
        out.insert(out.end(), row.begin(), row.end());
    }
    return true;
}

// ---------------------------------------------------------------------------
// Commands

bool Command::is(std::string_view g, char upperLetter) const
{
    // Flipping bit 0x20 makes the test accept both cases, since a lower-case letter only says that
    // the sequence goes on. The group must match exactly.
    return kind == ItemKind::Escape && group == g &&
           (letter == upperLetter || (letter ^ 0x20) == upperLetter);
}

// A missing number reads as 0, so a data command without a value carries no bytes. Parsing stops
// at a decimal point: "2.5" gives 2.
long Command::intValue() const
{
    return std::strtol(value.c_str(), nullptr, 10);
}

double Command::numberValue() const
{
    return std::strtod(value.c_str(), nullptr);
}

std::string Command::describe() const
{
    switch (kind) {
    case ItemKind::Uel:
        return "UEL";
    case ItemKind::Pjl:
        return text;
    case ItemKind::FormFeed:
        return "FF";
    case ItemKind::Text:
        return "text(" + std::string(data.begin(), data.end()) + ")";
    case ItemKind::Escape:
        break;
    }
    // A command that continues a sequence is shown without ESC: the bytes "\x1b*r10s20T" are
    // listed as "ESC*r10s" and "*r20T". Payloads appear only as their size.
    std::string s = combined ? "" : "ESC";
    s += group + value + letter;
    if (!data.empty())
        s += "[" + std::to_string(data.size()) + " bytes]";
    return s;
}

// The pointers refer to elements of commands, in stream order, and become invalid when that vector
// is changed or destroyed.
std::vector<const Command *> Job::find(std::string_view group, char upperLetter) const
{
    std::vector<const Command *> found;
    for (const Command &c : commands)
        if (c.is(group, upperLetter))
            found.push_back(&c);
    return found;
}

// ---------------------------------------------------------------------------
// Stream parser

namespace {

// Splits the stream into job.commands and notes errors without stopping, so that a damaged job can
// still be listed. It refers to the stream and the job, and both must outlive it.
class Parser {
public:
    Parser(std::span<const uint8_t> s, Job &job) : s_(s), job_(job) {}

    void run()
    {
        // False while PJL lines are read, true inside PCL. Each pass either consumes bytes or
        // switches this to true, which is what ends the loop.
        bool pcl = false;
        size_t i = 0;
        const std::string_view uel = "\x1b%-12345X";
        while (i < s_.size()) {
            // Tested before anything else and in both modes, because this sequence also begins
            // with ESC and would otherwise be taken for an ordinary escape.
            if (startsWith(i, uel)) {
                Command c;
                c.kind = ItemKind::Uel;
                c.offset = i;
                job_.commands.push_back(std::move(c));
                ++job_.uelCount;
                i += uel.size();
                pcl = false;
                continue;
            }
            if (!pcl) {
                // An escape that is no universal exit starts PCL even without an ENTER LANGUAGE
                // line. Nothing is consumed here, so the next pass parses the sequence.
                if (s_[i] == 0x1b) {
                    pcl = true;
                    continue;
                }
                i = pjlLine(i, pcl);
                continue;
            }
            const uint8_t b = s_[i];
            if (b == 0x1b) {
                i = escape(i);
            } else if (b == 0x0C) {
                Command c;
                c.kind = ItemKind::FormFeed;
                c.offset = i;
                job_.commands.push_back(std::move(c));
                ++i;
            } else {
                Command c;
                c.kind = ItemKind::Text;
                c.offset = i;
                while (i < s_.size() && s_[i] != 0x1b && s_[i] != 0x0C)
                    c.data.push_back(s_[i++]);
                job_.commands.push_back(std::move(c));
            }
        }
    }

private:
    bool startsWith(size_t i, std::string_view t) const
    {
        // Needs i to be at most the stream size, or the unsigned subtraction would wrap.
        return s_.size() - i >= t.size() && std::memcmp(s_.data() + i, t.data(), t.size()) == 0;
    }

    void error(size_t at, const std::string &what)
    {
        job_.errors.push_back("offset " + std::to_string(at) + ": " + what);
    }

    // Reads one line and any raw data announced by it, and returns the position after both. The
    // line also ends before an ESC, so a universal exit after an unfinished line is still seen by
    // run().
    size_t pjlLine(size_t i, bool &pcl)
    {
        Command c;
        c.kind = ItemKind::Pjl;
        c.offset = i;
        size_t e = i;
        while (e < s_.size() && s_[e] != '\n' && s_[e] != 0x1b)
            ++e;
        c.text.assign(reinterpret_cast<const char *>(s_.data() + i), e - i);
        if (e >= s_.size() || s_[e] != '\n')
            error(i, "PJL line without line feed");
        else
            ++e;
        // "... DATA=H" + 8 hex digits: raw bytes follow the line.
        const std::string key = "DATA=H";
        // The key has to stand so that exactly eight characters follow it to the end of the line.
        // A line ending in "DATA=H0000001F" is followed by 31 raw bytes after its line feed.
        const size_t at = c.text.size() >= key.size() + 8 ? c.text.size() - key.size() - 8
                                                          : std::string::npos;
        if (at != std::string::npos && c.text.compare(at, key.size(), key) == 0) {
            const std::string hex = c.text.substr(at + key.size());
            char *end = nullptr;
            const unsigned long n = std::strtoul(hex.c_str(), &end, 16);
            if (end && *end == 0) {
                // Compares with what is left instead of adding n to e, which could overflow.
                // Truncated data are kept up to the end of the stream and reported.
                if (s_.size() - e < n) {
                    error(e, "PJL data run past the stream");
                    c.data.assign(s_.begin() + static_cast<long>(e), s_.end());
                    e = s_.size();
                } else {
                    c.data.assign(s_.begin() + static_cast<long>(e),
                                  s_.begin() + static_cast<long>(e + n));
                    e += n;
                }
            }
        }
        // The match is exact; after any other spelling the first ESC still switches the mode in
        // run().
        if (c.text == "@PJL ENTER LANGUAGE=PCL")
            pcl = true;
        job_.pjlLines.push_back(c.text);
        job_.commands.push_back(std::move(c));
        return e;
    }

    // Parses the escape sequence at i; returns the position after it.
    size_t escape(size_t i)
    {
        const size_t start = i;
        ++i;
        if (i >= s_.size()) {
            error(start, "escape at the end of the stream");
            return i;
        }
        const uint8_t c0 = s_[i];
        // A two-character sequence such as "ESC E" has no group and no value, and nothing can be
        // combined with it.
        if (c0 >= 0x30 && c0 <= 0x7E) {
            Command c;
            c.kind = ItemKind::Escape;
            c.offset = start;
            c.letter = static_cast<char>(c0);
            job_.commands.push_back(std::move(c));
            return i + 1;
        }
        // Only the ESC is consumed, so run() reads the offending byte again as text, a form feed
        // or a new escape.
        if (!isParameterByte(c0)) {
            error(start, "malformed escape sequence");
            return i;
        }
        std::string group(1, static_cast<char>(c0));
        ++i;
        // The group byte is optional: "\x1b%0A" has the group "%", the value "0" and the letter
        // 'A'.
        if (i < s_.size() && isGroupByte(s_[i]))
            group += static_cast<char>(s_[i++]);
        bool combined = false;
        // Each turn reads one value and letter as a command of its own. "\x1b*r10s20T" gives 's'
        // with 10 and 'T' with 20, both in group "*r".
        for (;;) {
            Command c;
            c.kind = ItemKind::Escape;
            // The offset of a command with a group is where its value starts, after the ESC and
            // group bytes; a two-character sequence records the ESC itself.
            c.offset = i;
            c.group = group;
            c.combined = combined;
            const size_t v0 = i;
            if (i < s_.size() && (s_[i] == '+' || s_[i] == '-'))
                ++i;
            while (i < s_.size() && ((s_[i] >= '0' && s_[i] <= '9') || s_[i] == '.'))
                ++i;
            c.value.assign(reinterpret_cast<const char *>(s_.data() + v0), i - v0);
            // The byte that is no letter stays unread for run(). A value already collected is kept
            // as a command so that it shows up in the listing.
            if (i >= s_.size() || !isLetter(s_[i])) {
                error(i, "escape sequence without a terminating letter");
                if (!c.value.empty())
                    job_.commands.push_back(std::move(c));
                return i;
            }
            const uint8_t letter = s_[i++];
            c.letter = static_cast<char>(letter);
            if (carriesData(group, letter)) {
                const long n = c.intValue();
                // A negative count must be caught before the cast, which would turn it into a huge
                // size. If the count is too large, the rest of the stream becomes the data and
                // parsing ends.
                if (n < 0 || static_cast<size_t>(n) > s_.size() - i) {
                    error(c.offset, "data of " + group + "W run past the stream");
                    c.data.assign(s_.begin() + static_cast<long>(i), s_.end());
                    i = s_.size();
                } else {
                    c.data.assign(s_.begin() + static_cast<long>(i),
                                  s_.begin() + static_cast<long>(i) + n);
                    i += static_cast<size_t>(n);
                }
            }
            job_.commands.push_back(std::move(c));
            // An upper-case letter ends the sequence; after a lower-case one another value
            // follows, also after a payload.
            if (!isLowerLetter(letter))
                return i;
            combined = true;
            // A new group inside the same sequence ("*v1a" after "0i").
            if (i + 1 < s_.size() && isParameterByte(s_[i]) && s_[i] != '+' && s_[i] != '-' &&
                s_[i] != '.' && isGroupByte(s_[i + 1])) {
                group.assign(1, static_cast<char>(s_[i]));
                group += static_cast<char>(s_[i + 1]);
                i += 2;
            }
        }
    }

    std::span<const uint8_t> s_;
    Job &job_;
};

// ---------------------------------------------------------------------------
// Pages

struct PageBuilder {
    PageBuilder(const Options &o, Job &j) : options(o), job(j) {}

    const Options &options;
    Job &job;

    // These settings outlive bands and pages: each stays in force until a command sets it again.
    uint32_t width = 0;
    uint32_t declaredRows = 0;
    int method = 0;
    bool pixelUnits = false;
    int pixelEncoding = -1;  // byte 1 of the last "\x1b*v6W"
    bool pageOpen = false;
    bool bandOpen = false;
    Page page;
    // Data of every transfer of the page's bands (pointing into the commands).
    std::vector<std::vector<const std::vector<uint8_t> *>> bandData;
    RowForm formHint = RowForm::Unknown;

    void openPage()
    {
        if (!pageOpen) {
            page = Page();
            bandData.clear();
            pageOpen = true;
            // Taken once when the page opens; a later "\x1b*v6W" changes the hint for the next
            // page only.
            formHint = pixelEncoding == 3 ? RowForm::Colour
                       : pixelEncoding == 1 ? RowForm::Grey
                                            : RowForm::Unknown;
        }
    }

    // The band copies the settings in force now, so a width or row count sent later applies to the
    // next band. Its method is only the one at the start; decoding uses the method noted with each
    // transfer.
    void openBand(bool explicitStart)
    {
        openPage();
        Band b;
        b.widthPixels = width;
        b.declaredRows = declaredRows;
        b.method = method;
        b.pixelUnits = pixelUnits;
        b.explicitStart = explicitStart;
        page.bands.push_back(std::move(b));
        bandData.emplace_back();
        bandOpen = true;
    }

    void closePage(bool formFeed)
    {
        // A form feed without raster data still makes an empty page, while a reset or the end of
        // the stream makes none.
        if (!pageOpen) {
            if (!formFeed)
                return;
            openPage();
        }
        bandOpen = false;
        page.endedByFormFeed = formFeed;
        // Has to run before the page is moved into job.pages, since it fills the page and derives
        // the page number in its messages from the pages already stored.
        finishPage();
        job.pages.push_back(std::move(page));
        page = Page();
        pageOpen = false;
    }

    void command(const Command &c)
    {
        if (c.kind == ItemKind::FormFeed) {
            closePage(true);
            return;
        }
        if (c.kind != ItemKind::Escape)
            return;
        if (c.group.empty() && c.letter == 'E') {
            closePage(false);
            return;
        }
        if (c.is("*r", 'S'))
            width = static_cast<uint32_t>(c.intValue());
        else if (c.is("*r", 'T'))
            declaredRows = static_cast<uint32_t>(c.intValue());
        else if (c.is("*r", 'A'))
            openBand(true);
        else if (c.is("*r", 'C') || c.is("*r", 'B')) {
            // An end command without an open band is ignored.
            if (bandOpen)
                page.bands.back().explicitEnd = true;
            bandOpen = false;
        } else if (c.is("*b", 'M')) {
            method = static_cast<int>(c.intValue());
            pixelUnits = false;
        } else if (c.is("/b", 'M')) {
            // This form of the method command makes method 2 groups count three-byte pixels
            // instead of bytes.
            method = static_cast<int>(c.intValue());
            pixelUnits = true;
        } else if (c.is("*v", 'W')) {
            if (c.data.size() >= 2)
                pixelEncoding = c.data[1];
        } else if (c.is("*b", 'W')) {
            // Raster data may come without a start command; the band is then opened here and
            // marked as not explicit.
            if (!bandOpen)
                openBand(false);
            Band &b = page.bands.back();
            b.blockSizes.push_back(c.data.size());
            bandData.back().push_back(&c.data);
            if (options.keepTransfers)
                b.transfers.push_back(c.data);
            b.transferMethods.push_back(method);
            // The transfer stays in the band's lists, but finishPage() makes no row from it.
            if (method != 0 && method != 1 && method != 2 && method != 3 && method != 5)
                job.errors.push_back("offset " + std::to_string(c.offset) +
                                     ": raster transfer in unknown method " +
                                     std::to_string(method));
        }
    }

    // Does c bytes per row agree with every row of the page?
    bool agrees(size_t c) const
    {
        for (size_t bi = 0; bi < page.bands.size(); ++bi) {
            const Band &b = page.bands[bi];
            const unsigned unit = b.pixelUnits ? 3 : 1;
            for (size_t t = 0; t < bandData[bi].size(); ++t) {
                const std::vector<uint8_t> &d = *bandData[bi][t];
                // A trial decode into an empty row: nothing is written, and only the extent is
                // compared with c.
                auto check = [&](int m, std::span<const uint8_t> data) {
                    RowInfo info;
                    std::span<uint8_t> row;
                    if (m == 0)
                        return data.size() == c;
                    if (m == 2) {
                        decodeMethod2(data, unit, row, &info, nullptr);
                        // Pixel groups can fill whole pixels only, so a remainder is left out: for
                        // c = 100 the row must reach 99.
                        if (unit == 3)
                            return info.extent == c / 3 * 3;
                        return info.extent == c || (info.endsInFF00 && info.extent == c + 2);
                    }
                    if (m == 3) {
                        decodeMethod3(data, row, &info, nullptr);
                        // A row of differences may stop early, so it can rule out a width that is
                        // too small but never confirm one.
                        return info.extent <= c;
                    }
                    if (m == 1) {
                        decodeMethod1(data, row, &info, nullptr);
                        return info.extent == c;
                    }
                    return true;
                };
                const int m = b.transferMethods[t];
                if (m != 5) {
                    if (!check(m, d))
                        return false;
                    continue;
                }
                size_t k = 0;
                while (k + 3 <= d.size()) {
                    const uint8_t type = d[k];
                    const size_t value = (static_cast<size_t>(d[k + 1]) << 8) | d[k + 2];
                    k += 3;
                    // Empty and repeated rows say nothing about the row length, and they have no
                    // data to skip.
                    if (type == 4 || type == 5)
                        continue;
                    // Damaged records end the check of this block without ruling out c; the real
                    // decoding reports them.
                    if (type > 5 || k + value > d.size())
                        break;
                    if (!check(type, std::span<const uint8_t>(d.data() + k, value)))
                        return false;
                    k += value;
                }
            }
        }
        return true;
    }

    size_t inferBytesPerRow() const
    {
        const size_t w = page.widthPixels;
        // The first unencoded row gives the width exactly.
        for (size_t bi = 0; bi < page.bands.size(); ++bi)
            for (size_t t = 0; t < bandData[bi].size(); ++t) {
                const Band &b = page.bands[bi];
                const std::vector<uint8_t> &d = *bandData[bi][t];
                // The transfer is the row itself, so its size needs no guess.
                if (b.transferMethods[t] == 0)
                    return d.size();
                if (b.transferMethods[t] != 5)
                    continue;
                size_t k = 0;
                while (k + 3 <= d.size()) {
                    const size_t value = (static_cast<size_t>(d[k + 1]) << 8) | d[k + 2];
                    if (d[k] == 0)
                        return value;
                    // For types 4 and 5 the value counts rows, not bytes, so only the header is
                    // skipped.
                    k += 3 + (d[k] == 4 || d[k] == 5 ? 0 : value);
                }
            }
        std::vector<size_t> candidates;
        // More than one length can fit, for example when a page has only empty rows, and then the
        // first wins; the hint therefore sets the order. A width of 100 is tried as 300, 13, 100
        // for colour and as 100, 13, 300 otherwise.
        if (formHint == RowForm::Colour)
            candidates = {3 * w, (w + 7) / 8, w};
        else
            candidates = {w, (w + 7) / 8, 3 * w};
        for (size_t c : candidates)
            if (agrees(c))
                return c;
        // No length fits every row, so the likeliest form is taken and decoding cuts or pads the
        // rows to it.
        return candidates.front();
    }

    void finishPage()
    {
        // One width serves the whole page, that of its first band.
        if (!page.bands.empty())
            page.widthPixels = page.bands.front().widthPixels;
        const size_t w = page.widthPixels;
        page.bytesPerRow = options.bytesPerRow ? options.bytesPerRow : inferBytesPerRow();
        const size_t n = page.bytesPerRow;
        // The form follows from the row length. For a width of 1 the grey and the 1-bit length are
        // both 1, and grey wins by being tested first.
        if (n == 3 * w && w > 0 && formHint != RowForm::Grey)
            page.form = RowForm::Colour;
        else if (n == w && w > 0)
            page.form = RowForm::Grey;
        else if (n == (w + 7) / 8 && w > 0)
            page.form = RowForm::Bitmap;
        else if (n == 3 * w && w > 0)
            page.form = RowForm::Colour;

        for (size_t bi = 0; bi < page.bands.size(); ++bi) {
            Band &b = page.bands[bi];
            // Each band starts from an empty seed row, which then passes through all its
            // transfers, method 5 blocks included.
            std::vector<uint8_t> seed(n, 0);
            std::vector<uint8_t> row(n);
            const size_t before = page.pixels.size();
            const unsigned unit = b.pixelUnits ? 3 : 1;
            for (size_t t = 0; t < bandData[bi].size(); ++t) {
                const std::vector<uint8_t> &d = *bandData[bi][t];
                const int m = b.transferMethods[t];
                std::string why;
                bool ok = true;
                if (m == 5) {
                    // One method 5 transfer can add many rows, while methods 0 to 3 add exactly
                    // one each.
                    ok = decodeMethod5Block(d, n, unit, seed, page.pixels, &b.records, &why);
                } else if (m >= 0 && m <= 3) {
                    if (m == 3) {
                        row = seed;
                        ok = decodeMethod3(d, row, nullptr, &why);
                    } else {
                        std::fill(row.begin(), row.end(), 0);
                        if (m == 0)
                            std::memcpy(row.data(), d.data(), std::min(d.size(), n));
                        else if (m == 1)
                            ok = decodeMethod1(d, row, nullptr, &why);
                        else
                            ok = decodeMethod2(d, 1, row, nullptr, &why);
                    }
                    seed = row;
                    // The row is added even when its decoding failed, so the rows after it keep
                    // their place on the page.
                    page.pixels.insert(page.pixels.end(), row.begin(), row.end());
                }
                if (!ok)
                    job.errors.push_back("page " + std::to_string(job.pages.size() + 1) +
                                         ": " + why);
            }
            // Counted from the bytes added, not from the declared rows. A row length of 0 gives no
            // rows and must not reach the division.
            b.rows = n ? static_cast<uint32_t>((page.pixels.size() - before) / n) : 0;
        }
        page.rowCount = n ? page.pixels.size() / n : 0;
    }
};

}  // namespace

Job parseJob(std::span<const uint8_t> stream, const Options &options)
{
    Job job;
    // The whole stream is parsed before any page is built, because the page builder keeps pointers
    // into job.commands that a growing vector would invalidate.
    Parser(stream, job).run();
    PageBuilder pages(options, job);
    for (const Command &c : job.commands)
        pages.command(c);
    // Closes a last page that neither a form feed nor a reset has ended.
    pages.closePage(false);
    return job;
}

Job parseJob(std::string_view stream, const Options &options)
{
    return parseJob(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(stream.data()),
                                             stream.size()),
                    options);
}

}  // namespace zlpcl
