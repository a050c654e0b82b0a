// Job inspector (see Inspect.h).

#include "Inspect.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>

namespace zlinspect {

using zlpcl::Band;
using zlpcl::Command;
using zlpcl::ItemKind;
using zlpcl::Job;
using zlpcl::Page;
using zlpcl::RecordCounts;
using zlpcl::RowForm;

// ---------------------------------------------------------------------------
// Secrets

namespace {

// substr stops at the end of a short string, so a line shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The word is searched for anywhere in the line, not just after the @PJL prefix.
bool isAccessControlLine(std::string_view line)
{
    return line.find("ZELACCESSCONTROL") != std::string_view::npos;
}

// Replaces what follows each '=' with four asterisks, whatever its length, so the listing doesn't
// reveal how long a value was. Names, spacing and quotes stay: A=1 B="x y" becomes A=****
// B="****".
std::string maskValues(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i++];
        out.push_back(c);
        if (c != '=')
            continue;
        if (i < line.size() && line[i] == '"') {
            // Quoted value: up to the closing quote (the filter never puts a
            // quote inside one), or to the end of an unbalanced line.
            const size_t close = line.find('"', i + 1);
            out += "\"****";
            // Without a closing quote the rest of the line counts as the value and is dropped.
            if (close == std::string_view::npos) {
                i = line.size();
            } else {
                out.push_back('"');
                i = close + 1;
            }
        } else {
            // An unquoted value ends at a space or tab. Any further '=' inside it is swallowed
            // with it, and an empty value still shows asterisks.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            out += "****";
        }
    }
    return out;
}

// Masks the values of lines inside a user requirement block, and of access control lines wherever
// they stand. The result has one entry per input line in the same order, which Lister::run relies
// on when it matches entries to PJL items by index.
std::vector<std::string> shownPjlLines(const std::vector<std::string> &lines)
{
    std::vector<std::string> shown;
    shown.reserve(lines.size());
    bool inBlock = false;
    for (const std::string &line : lines) {
        if (startsWith(line, "@PJL ZELUSERREQUIREMENT")) {
            shown.push_back(line);
            inBlock = true;
            continue;
        }
        // Any of these three lines ends the block. The flag is cleared before the line is added,
        // so the ending line itself is shown as written.
        if (startsWith(line, "@PJL ZELMFPJOB") || startsWith(line, "@PJL ZELENDOFSYSTEMCOMMAND") ||
            startsWith(line, "@PJL EOJ"))
            inBlock = false;
        shown.push_back(inBlock || isAccessControlLine(line) ? maskValues(line) : line);
    }
    return shown;
}

// ---------------------------------------------------------------------------
// Listing

namespace {

struct CommandName {
    const char *group;
    char letter;
    const char *name;
};

// Looked up by group and letter together, because a letter alone is ambiguous: O is orientation
// after "&l" but long-edge feed after "/l".
const CommandName kCommandNames[] = {
    {"", 'E', "reset"},
    {"&l", 'X', "copies"},
    {"&l", 'S', "duplex"},
    {"&l", 'H', "paper source"},
    {"&l", 'A', "page size"},
    {"&l", 'O', "orientation"},
    {"&l", 'E', "top margin"},
    {"/l", 'O', "long-edge feed"},
    {"&n", 'W', "media type"},
    {"&u", 'D', "unit of measure"},
    {"*t", 'R', "raster resolution"},
    {"/t", 'R', "raster resolution"},
    {"*t", 'H', "destination width in decipoints"},
    {"*t", 'V', "destination height in decipoints"},
    {"&b", 'M', "monochrome print mode"},
    {"*v", 'N', "source transparency"},
    {"*v", 'O', "pattern transparency"},
    {"*v", 'W', "configure image data"},
    {"*l", 'O', "logical operation"},
    {"*o", 'W', "driver configuration"},
    {"&p", 'S', "select palette"},
    {"*r", 'F', "presentation mode"},
    {"*r", 'S', "source width in pixels"},
    {"*r", 'T', "source height in rows"},
    {"*r", 'A', "start raster graphics"},
    {"*r", 'C', "end raster graphics"},
    {"*r", 'B', "end raster graphics"},
    {"*p", 'X', "horizontal position"},
    {"*p", 'Y', "vertical position"},
    {"*b", 'M', "compression method"},
    {"/b", 'M', "compression method in pixel units"},
    {"*b", 'W', "raster transfer"},
    {"(", 'J', "symbol set"},
    {"(s", 'P', "spacing"},
    {"(s", 'T', "typeface"},
    {"%", 'B', "enter vector graphics"},
    {"%", 'A', "enter PCL"},
};

// Returns null for a command without a row, which sequenceText then leaves out of its list of
// names.
const char *commandName(const Command &c)
{
    for (const CommandName &n : kCommandNames)
        if (c.is(n.group, n.letter))
            return n.name;
    return nullptr;
}

// Shows at most max bytes, separated by spaces, and adds dots when more follow, so a large data
// block can't flood the listing.
std::string hexBytes(const std::vector<uint8_t> &data, size_t max = 32)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < data.size() && i < max; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", data[i]);
        if (i)
            s.push_back(' ');
        s += buf;
    }
    if (data.size() > max)
        s += " ...";
    return s;
}

// Text with everything but printable ASCII escaped.
std::string printable(std::string_view text)
{
    std::string s;
    char buf[8];
    // The loop variable is unsigned so that bytes from 0x80 up print as two hex digits instead of
    // a sign-extended number.
    for (unsigned char c : text) {
        // Doubled so that a single backslash in the output can only begin an escaped byte.
        if (c == '\\') {
            s += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            s.push_back(static_cast<char>(c));
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

// The data that follows a parameter, with a leading space, or nothing when there is none. A media
// type whose first byte is 'd' shows the remaining bytes as quoted text; other data is shown in
// hex.
std::string dataText(const Command &c)
{
    if (c.data.empty())
        return "";
    if (c.is("&n", 'W') && c.data[0] == 'd')
        return " \"" + printable(std::string_view(reinterpret_cast<const char *>(c.data.data()) + 1,
                                                 c.data.size() - 1)) +
               "\"";
    return " [" + hexBytes(c.data) + "]";
}

// A parameter as written: the group is repeated when the stream repeats it
// ("*v1a" after "0i"), which shows as two bytes between the parameters.
std::string paramText(const Command &c, const Command *previous)
{
    std::string s = previous ? "" : "ESC";
    // A parameter that shares the group begins right after the previous one's value, letter and
    // data. With the previous value "0" at offset 100 and no data, the next offset is 102; if it
    // is 104, the stream wrote the two group bytes again.
    const bool groupWritten =
        !previous || c.offset > previous->offset + previous->value.size() + 1 +
                                    previous->data.size();
    if (groupWritten)
        s += c.group;
    s += c.value;
    s.push_back(c.letter);
    return s;
}

// True for a run made up solely of colour components and index assignments, with at least the four
// parameters one full entry takes. Setting bit 0x20 folds the letter to lower case, since either
// case can occur in a sequence.
bool isPaletteSequence(const std::vector<const Command *> &seq)
{
    if (seq.size() < 4)
        return false;
    for (const Command *c : seq) {
        const char l = static_cast<char>(c->letter | 0x20);
        if (c->group != "*v" || (l != 'a' && l != 'b' && l != 'c' && l != 'i'))
            return false;
    }
    return true;
}

// Clamped, not truncated: 300 becomes 255, where a plain cast would give 44. Both paletteText and
// pagePalettes use it, so the listing and the pictures agree on the colours.
uint8_t componentValue(const Command &c)
{
    return static_cast<uint8_t>(std::clamp<long>(c.intValue(), 0, 255));
}

// Summarises a palette sequence instead of printing its entries. The components are collected in
// pending until an 'i' parameter assigns them to an index; a component that is not sent again
// keeps its last value for the next entry.
std::string paletteText(const std::vector<const Command *> &seq)
{
    size_t entries = 0;
    size_t notGrey = 0;
    Rgb pending;
    for (const Command *c : seq) {
        switch (c->letter | 0x20) {
        case 'a': pending.r = componentValue(*c); break;
        case 'b': pending.g = componentValue(*c); break;
        case 'c': pending.b = componentValue(*c); break;
        case 'i': {
            ++entries;
            const long index = c->intValue();
            // An entry counts as grey only if all three components equal its index. An index
            // outside 0 to 255 is counted as not grey.
            if (index < 0 || index > 255 || pending.r != index || pending.g != index ||
                pending.b != index)
                ++notGrey;
            break;
        }
        }
    }
    std::string s = "palette, " + std::to_string(entries) + " entries";
    if (notGrey == 0)
        s += ", index i = i,i,i";
    else
        s += ", " + std::to_string(notGrey) + " not i,i,i";
    return s;
}

// One escape sequence (a command and the parameters that continue it).
std::string sequenceText(const std::vector<const Command *> &seq)
{
    const size_t n = seq.size();
    // Up to 12 parameters are shown in full. From 13 on, the first 8 and the last 4 appear, so at
    // least one is really left out where the dots stand.
    const size_t head = n > 12 ? 8 : n;
    std::string s;
    for (size_t k = 0; k < head; ++k) {
        s += paramText(*seq[k], k ? seq[k - 1] : nullptr);
        s += dataText(*seq[k]);
    }
    if (head < n) {
        s += " ...";
        // The first parameter after the dots is formatted without a predecessor so that its group
        // is written again; substr(3) then removes the "ESC" that this form adds.
        for (size_t k = n - 4; k < n; ++k)
            s += paramText(*seq[k], k == n - 4 ? nullptr : seq[k - 1]).substr(k == n - 4 ? 3 : 0) +
                 dataText(*seq[k]);
        s += " (" + std::to_string(n) + " parameters)";
    }
    std::string names;
    if (isPaletteSequence(seq)) {
        names = paletteText(seq);
    } else {
        for (const Command *c : seq) {
            const char *name = commandName(*c);
            if (!name)
                continue;
            if (!names.empty())
                names += ", ";
            names += name;
        }
    }
    if (!names.empty())
        s += "  (" + names + ")";
    return s;
}


// Adds up the six record types, 0 to 5, and the two row counts; used for the totals of a page and
// of the whole job.
void addRecords(RecordCounts &to, const RecordCounts &from)
{
    for (int t = 0; t < 6; ++t)
        to.type[t] += from.type[t];
    to.emptyRows += from.emptyRows;
    to.duplicateRows += from.duplicateRows;
}

// "1 band", "2 bands".
std::string counted(size_t n, const char *noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The row count in brackets after type 4 is that of the empty rows, the one after type 5 that of
// the duplicate rows. The buffered part needs at most 75 bytes with five ten-digit counts, so it
// fits the 96.
std::string recordsText(const RecordCounts &r)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "records 0:%u 1:%u 2:%u 3:%u 4:%u (", r.type[0], r.type[1],
                  r.type[2], r.type[3], r.type[4]);
    return buf + counted(r.emptyRows, "row") + ") 5:" + std::to_string(r.type[5]) + " (" +
           counted(r.duplicateRows, "row") + ")";
}

size_t bytesOf(const Band &b)
{
    size_t n = 0;
    for (size_t s : b.blockSizes)
        n += s;
    return n;
}

// Unknown leaves the switch and shares the final return, which also covers a value outside the
// enum.
const char *formName(RowForm form)
{
    switch (form) {
    case RowForm::Colour: return "colour";
    case RowForm::Grey: return "grey";
    case RowForm::Bitmap: return "1-bit";
    case RowForm::Unknown: break;
    }
    return "unknown row form";
}

// The page and band numbers arrive counted from one. The rows found are shown beside the declared
// number, where 0 means that none was declared, so a mismatch can be seen in the listing.
std::string bandText(const Band &b, size_t page, size_t index)
{
    std::string s = "band " + std::to_string(page) + "." + std::to_string(index) + ": " +
                    counted(b.rows, "row");
    s += b.declaredRows ? " (declared " + std::to_string(b.declaredRows) + ")" : " (none declared)";
    s += ", " + std::to_string(b.widthPixels) + " pixels, method " + std::to_string(b.method);
    if (b.pixelUnits)
        s += " in pixel units";
    s += ", " + counted(b.blockSizes.size(), "block") + ", " + counted(bytesOf(b), "byte");
    // The record counts are printed for method 5 only; pageText prints its sums whatever the
    // method.
    if (b.method == 5)
        s += "; " + recordsText(b.records);
    if (!b.explicitEnd)
        s += "; not closed";
    return s;
}

std::string pageText(const Page &p, size_t index)
{
    RecordCounts records;
    size_t blocks = 0, bytes = 0;
    for (const Band &b : p.bands) {
        addRecords(records, b.records);
        blocks += b.blockSizes.size();
        bytes += bytesOf(b);
    }
    std::string s = "page " + std::to_string(index) + ": " + std::to_string(p.widthPixels) +
                    " x " + std::to_string(p.rowCount) + " pixels, " + formName(p.form) + ", " +
                    std::to_string(p.bytesPerRow) + " bytes per row, " +
                    counted(p.bands.size(), "band") + ", " + counted(blocks, "block") + ", " +
                    counted(bytes, "byte") + "; " + recordsText(records);
    if (!p.endedByFormFeed)
        s += "; no form feed";
    return s;
}

// Walks the commands with the decoder's page and band rules, writing one
// line per item and the band and page summaries where they end.
class Lister {
public:
    Lister(const Job &job, std::ostream &out) : job_(job), out_(out) {}

    // Pages and bands are counted during the walk, and the counts are used as indexes into the
    // decoded job. A page or band must therefore open and close here exactly where the decoder
    // does it, or summaries land under the wrong items.
    void run()
    {
        const std::vector<std::string> pjl = shownPjlLines(job_.pjlLines);
        size_t pjlIndex = 0;
        const auto &cmds = job_.commands;
        for (size_t i = 0; i < cmds.size();) {
            const Command &c = cmds[i];
            switch (c.kind) {
            case ItemKind::Uel:
                item(c, "UEL");
                ++i;
                continue;
            case ItemKind::Pjl: {
                // If there are more PJL items than prepared lines, the item's own text is used
                // with all its values masked, so it is not printed raw.
                std::string text = pjlIndex < pjl.size() ? pjl[pjlIndex] : maskValues(c.text);
                ++pjlIndex;
                if (!c.data.empty())
                    text += "  (+" + std::to_string(c.data.size()) + " data bytes)";
                item(c, "PJL  " + printable(text));
                ++i;
                continue;
            }
            case ItemKind::Text:
                item(c, "TEXT \"" +
                            printable(std::string_view(
                                reinterpret_cast<const char *>(c.data.data()), c.data.size())) +
                            "\"");
                ++i;
                continue;
            case ItemKind::FormFeed:
                item(c, "FF");
                if (!pageOpen_)
                    pageOpen_ = true;  // a page without bands
                closePage();
                ++i;
                continue;
            case ItemKind::Escape:
                break;
            }
            // Raster transfers get no line of their own; their sizes appear in the band summary.
            // One that arrives with no band open starts a band by itself.
            if (c.is("*b", 'W')) {
                if (!bandOpen_)
                    openBand();
                ++i;
                continue;
            }
            // A reset ends a page that had no form feed. Closing it before the item is written
            // puts the page summary above the reset line.
            if (c.group.empty() && c.letter == 'E' && pageOpen_)
                closePage();
            // Opening comes before the item is written, so the summary of a band that is still
            // open appears above the new start command.
            if (c.is("*r", 'A'))
                openBand();
            // Collect the parameters that continue this command, to print them on one line. The
            // pointers stay valid because the job's commands are not changed during the walk.
            std::vector<const Command *> seq{&c};
            size_t j = i + 1;
            while (j < cmds.size() && cmds[j].kind == ItemKind::Escape && cmds[j].combined)
                seq.push_back(&cmds[j++]);
            item(c, "PCL  " + sequenceText(seq));
            // Closed after the item is written, so the summary follows the end command.
            if (c.is("*r", 'C') || c.is("*r", 'B'))
                closeBand();
            i = j;
        }
        // The stream may stop without a form feed or reset; the last page still gets its summary.
        if (pageOpen_)
            closePage();
    }

private:
    void item(const Command &c, const std::string &text)
    {
        // Escape sequences are shown at their escape byte.
        size_t at = c.offset;
        // The stored offset is that of the value, so step back over the group and the escape byte:
        // with group "*r" and offset 50 the line shows 47. The size check keeps the unsigned
        // subtraction from wrapping.
        if (c.kind == ItemKind::Escape && !c.combined && !c.group.empty() &&
            at >= 1 + c.group.size())
            at -= 1 + c.group.size();
        char buf[24];
        std::snprintf(buf, sizeof buf, "%10zu  ", at);
        out_ << buf << text << "\n";
    }

    // Twelve blanks match the ten-digit offset and two spaces that item() writes.
    void summary(const std::string &text) { out_ << "            " << text << "\n"; }

    // Null when the walk has counted more pages than the decoder recorded; the callers then leave
    // the summary out.
    const Page *page() const
    {
        return pageIndex_ < job_.pages.size() ? &job_.pages[pageIndex_] : nullptr;
    }

    // Closes a band that is still open first, so a second start command without an end command
    // doesn't lose the summary of the one before.
    void openBand()
    {
        closeBand();
        pageOpen_ = true;
        bandOpen_ = true;
        ++bandIndex_;
    }

    // Does nothing when no band is open, so the other methods can call it without checking.
    // bandIndex_ counts from one, hence the range test and the subtraction before indexing.
    void closeBand()
    {
        if (!bandOpen_)
            return;
        bandOpen_ = false;
        const Page *p = page();
        if (p && bandIndex_ >= 1 && bandIndex_ <= p->bands.size())
            summary(bandText(p->bands[bandIndex_ - 1], pageIndex_ + 1, bandIndex_));
    }

    // The band has to be closed first, while pageIndex_ still points to its page. Afterwards the
    // band count starts again for the next page.
    void closePage()
    {
        closeBand();
        if (const Page *p = page())
            summary(pageText(*p, pageIndex_ + 1));
        ++pageIndex_;
        bandIndex_ = 0;
        pageOpen_ = false;
    }

    // Only references are kept, so the job and the stream must outlive the Lister.
    const Job &job_;
    std::ostream &out_;
    size_t pageIndex_ = 0;
    // Number of the current band within the page, counted from one; 0 until the first band opens.
    size_t bandIndex_ = 0;
    bool pageOpen_ = false;
    bool bandOpen_ = false;
};

}  // namespace

void listJob(const Job &job, size_t streamBytes, std::ostream &out)
{
    size_t pcl = 0;
    for (const Command &c : job.commands)
        if (c.kind == ItemKind::Escape && !c.combined && !c.is("*b", 'W'))
            ++pcl;
    out << "job: " << counted(streamBytes, "byte") << ", " << counted(job.uelCount, "universal exit")
        << ", " << counted(job.pjlLines.size(), "PJL line") << ", " << counted(pcl, "PCL command")
        << ", " << counted(job.pages.size(), "page") << "\n";
    Lister(job, out).run();

    // These totals come from the decoded pages, not from the walk, so they include bands for which
    // the listing printed no summary.
    RecordCounts records;
    size_t bands = 0, blocks = 0, bytes = 0;
    for (const Page &p : job.pages)
        for (const Band &b : p.bands) {
            ++bands;
            addRecords(records, b.records);
            blocks += b.blockSizes.size();
            bytes += bytesOf(b);
        }
    out << "total: " << counted(job.pages.size(), "page") << ", " << counted(bands, "band") << ", "
        << counted(blocks, "block") << ", " << counted(bytes, "raster byte") << "; "
        << recordsText(records) << "\n";
    if (!job.errors.empty()) {
        out << "errors: " << job.errors.size() << "\n";
        for (const std::string &e : job.errors)
            out << "  " << e << "\n";
    }
}

// ---------------------------------------------------------------------------
// Palettes

Palette greyPalette()
{
    Palette p;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        p[static_cast<size_t>(i)] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                        static_cast<uint8_t>(i)};
    return p;
}

// Gives each page the palette in force when its first raster data starts. The palette carries over
// from page to page until a reset, and a change made after a page has started shows from the next
// page on.
std::vector<Palette> pagePalettes(const Job &job)
{
    std::vector<Palette> pages;
    Palette current = greyPalette();
    Rgb pending;
    bool pageOpen = false;
    for (const Command &c : job.commands) {
        if (c.kind == ItemKind::FormFeed) {
            // A form feed with no page open stands for a page without raster; it needs an entry
            // too, or the later palettes would shift by one page.
            if (!pageOpen)
                pages.push_back(current);
            pageOpen = false;
            continue;
        }
        if (c.kind != ItemKind::Escape)
            continue;
        // A reset ends the page and brings back the grey palette.
        if (c.group.empty() && c.letter == 'E') {
            pageOpen = false;
            current = greyPalette();
            continue;
        }
        // Either a start command or a bare raster transfer begins a page, as in Lister. Only the
        // first one takes the snapshot.
        if (c.is("*r", 'A') || c.is("*b", 'W')) {
            if (!pageOpen)
                pages.push_back(current);
            pageOpen = true;
            continue;
        }
        if (c.group != "*v")
            continue;
        switch (c.letter | 0x20) {
        case 'a': pending.r = componentValue(c); break;
        case 'b': pending.g = componentValue(c); break;
        case 'c': pending.b = componentValue(c); break;
        case 'i': {
            const long index = c.intValue();
            // An index outside the 256 entries is ignored, since it would write beyond the
            // palette.
            if (index >= 0 && index <= 255)
                current[static_cast<size_t>(index)] = pending;
            break;
        }
        }
    }
    // One palette per decoded page, so that renderJob can index both lists alike. Missing entries
    // are filled with grey and surplus ones are cut off.
    pages.resize(job.pages.size(), greyPalette());
    return pages;
}

// ---------------------------------------------------------------------------
// Pictures

bool renderPage(const Page &page, const Palette &palette, Image *image, std::string *error)
{
    const size_t w = page.widthPixels;
    const size_t h = page.rowCount;
    const size_t n = page.bytesPerRow;
    // The error text is optional; callers may pass null.
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (w == 0 || h == 0)
        return fail("page has no raster rows");
    // The fewest bytes a row of this form can have. One-bit rows round up to whole bytes: 10
    // pixels need (10 + 7) / 8 = 2.
    size_t needed = 0;
    switch (page.form) {
    case RowForm::Colour: needed = 3 * w; break;
    case RowForm::Grey: needed = w; break;
    case RowForm::Bitmap: needed = (w + 7) / 8; break;
    case RowForm::Unknown:
        return fail("rows of " + std::to_string(n) + " bytes fit no row form for " +
                    std::to_string(w) + " pixels");
    }
    // Both checks are needed before the copying below: rows may be longer than needed, and the
    // extra bytes are skipped, but neither a row nor the pixel buffer may be too short. The image
    // is not touched until they have passed.
    if (n < needed || page.pixels.size() < h * n)
        return fail("rows are shorter than the page width");

    image->width = static_cast<uint32_t>(w);
    image->height = static_cast<uint32_t>(h);
    image->rgb.assign(w * h * 3, 0);
    for (size_t y = 0; y < h; ++y) {
        // Source rows are n bytes apart, including any padding; picture rows are exactly three
        // bytes per pixel.
        const uint8_t *src = page.pixels.data() + y * n;
        uint8_t *dst = image->rgb.data() + y * w * 3;
        switch (page.form) {
        case RowForm::Colour:
            std::memcpy(dst, src, 3 * w);
            break;
        case RowForm::Grey:
            for (size_t x = 0; x < w; ++x) {
                // A grey row holds palette indexes, not brightness, so the page's palette decides
                // the colour.
                const Rgb &c = palette[src[x]];
                dst[3 * x] = c.r;
                dst[3 * x + 1] = c.g;
                dst[3 * x + 2] = c.b;
            }
            break;
        case RowForm::Bitmap:
            for (size_t x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit and a set bit is black. Pixel 9, for
                // example, is bit 6 of the second byte.
                const bool black = (src[x / 8] >> (7 - x % 8)) & 1;
                const uint8_t v = black ? 0 : 255;
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
            }
            break;
        case RowForm::Unknown:
            break;
        }
    }
    return true;
}

namespace {

// Closes the file on every early return. It drops the result of fclose, which is why writePng
// closes its file by hand on success.
struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};

// Stores libpng's message in the string given when the struct was created, then jumps back to the
// setjmp of writePng or readPng. libpng requires that an error handler does not return.
void pngError(png_structp png, png_const_charp message)
{
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    if (error)
        *error = message;
    png_longjmp(png, 1);
}

// Left empty so that libpng doesn't print its warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePng(const std::string &path, const Image &image, std::string *error)
{
    // Declared before setjmp, as is the file, so both still exist when an error jumps back. libpng
    // holds a pointer to this string for as long as the struct lives.
    std::string why;
    // The size must match exactly, because the row loop below computes its pointers from width and
    // height alone.
    if (image.width == 0 || image.height == 0 ||
        image.rgb.size() != size_t(image.width) * image.height * 3) {
        if (error)
            *error = "no picture to write";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        if (error)
            *error = "out of memory";
        return false;
    }
    // Any libpng error in the calls below lands here with a nonzero result. Don't add local
    // objects with destructors between this point and the last libpng call: the jump would skip
    // their destructors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error)
            *error = path + ": " + why;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.rgb.data() + size_t(y) * image.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Much of the output may still sit in the stdio buffer, so a full disk can show up only at
    // this flush.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Closing can fail as well. The pointer is released first so that the deleter doesn't close
    // the file a second time.
    FILE *f = file.release();
    if (std::fclose(f) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Reads a PNG and converts it to the layout Image uses, three 8-bit components per pixel. Errors
// travel the same way as in writePng.
bool readPng(const std::string &path, Image *image, std::string *error)
{
    std::string why;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        if (error)
            *error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error)
            *error = path + ": " + why;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // These calls turn palette, low-depth grey, 16-bit and alpha pictures into 8-bit RGB.
    // png_read_update_info has to come after them and before png_get_rowbytes, which otherwise
    // reports the row size of the file.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const uint32_t w = png_get_image_width(png, info);
    const uint32_t h = png_get_image_height(png, info);
    // png_read_row writes as many bytes as libpng's row size says, so it must equal the three
    // bytes per pixel reserved below.
    if (png_get_rowbytes(png, info) != size_t(w) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error)
            *error = path + ": not an 8-bit RGB picture";
        return false;
    }
    // The image is overwritten from here on; if a row then fails to read, it stays partly filled
    // and the function returns false.
    image->width = w;
    image->height = h;
    image->rgb.assign(size_t(w) * h * 3, 0);
    for (uint32_t y = 0; y < h; ++y)
        png_read_row(png, image->rgb.data() + size_t(y) * w * 3, nullptr);
    // Reads on to the end marker, so a file cut off after its last row is still reported as an
    // error.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Page numbers count from one and are not padded: prefix "out" and page 1 give out-1.png.
std::string pagePath(const std::string &prefix, size_t n)
{
    return prefix + "-" + std::to_string(n) + ".png";
}

// Writes one PNG per page and stops at the first page that fails. Files written before that stay
// on disk, and their names are already in paths. Both paths and error may be null.
bool renderJob(const Job &job, const std::string &prefix, std::vector<std::string> *paths,
               std::string *error)
{
    const std::vector<Palette> palettes = pagePalettes(job);
    for (size_t i = 0; i < job.pages.size(); ++i) {
        Image image;
        std::string why;
        const std::string path = pagePath(prefix, i + 1);
        if (!renderPage(job.pages[i], palettes[i], &image, &why) ||
            !writePng(path, image, &why)) {
            if (error)
                *error = "page " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        if (paths)
            paths->push_back(path);
    }
    return true;
}

}  // namespace zlinspect
