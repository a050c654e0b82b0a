// Reader for the filter's printer data stream: universal exits, PJL lines,
// PCL escape sequences with their data, and the raster pages, with every
// row decoded back from its compressed form (methods 0, 1, 2, 3 and 5).
//
// It is written independently of the filter's encoders so that it can check
// them.
//
// Stream syntax understood
//  - "\x1b%-12345X" (universal exit) switches to PJL. In PJL every text line
//    ("@PJL ...", up to "\n") is one line; a line ending in "DATA=H" and eight
//    hexadecimal digits is followed by that many raw bytes, which belong to
//    the line. "@PJL ENTER LANGUAGE=PCL" switches to PCL; so does an escape
//    byte that does not start a universal exit.
//  - PCL: ESC + one byte 0x30..0x7E is a two-character command ("\x1bE").
//    ESC + a parameter byte 0x21..0x2F, an optional group byte 0x60..0x7E,
//    then parameters: a value ([+-]digits[.digits], possibly empty) and a
//    letter; a lower-case letter continues the sequence, an upper-case one
//    ends it. After a lower-case letter a parameter byte followed by a group
//    byte starts a new group within the same sequence: the gray palette
//    "\x1b*v0a0b0c0i*v1a1b1c1i...*v255a255b255c255I" is one sequence of 1,024
//    parameters. The letter W (or w) of the groups *b *v *o *c *m &n (s )s (f
//    and X of &p are followed by value bytes of data.
//  - Form feed 0x0C ends a page; other bytes in PCL are text (kept as Text
//    items, e.g. the "PM0;PM2" of a vector-graphics excursion).
//
// Raster pages
//  - A band starts with "\x1b*r<n>A" (or the first row transfer) and ends with
//    "\x1b*rC"/"\x1b*rB". Its width in pixels is the last "\x1b*r<n>S", its
//    declared rows the last "\x1b*r<n>T". The compression method is the last
//    "\x1b*b<m>M" (byte units) or "\x1b/b<m>M" (method 2 in 3-byte pixel
//    units). Every "\x1b*b<n>W" carries one row (methods 0-3) or one method-5
//    block of records: 0x00/0x01/0x02/0x03 + 16-bit length + data, 0x04/0x05 +
//    16-bit count of empty/duplicate rows. The seed row starts as zeros at
//    every band start and is the last decoded row afterwards.
//  - Bytes per row of a page: Options::bytesPerRow when set; otherwise the
//    length of the first method-0 row; otherwise the first of the candidates
//    that agrees with every method-2 and method-3 row of the page. The
//    candidates are, for a width w: 3w (colour, 3 bytes per pixel), w (grey, 1
//    byte per pixel), (w+7)/8 (1 bit per pixel); the order is 3w first when the
//    last "\x1b*v6W" before the page had the pixel-encoding byte 0x03 (direct
//    colour), else w first (byte 0x01, indexed grey, or no "\x1b*v6W"), and
//    (w+7)/8 second. A method-2 row agrees with c bytes when it decodes to c
//    bytes, or to c + 2 when it ends in the group 0xFF 0x00 (byte units), or to
//    3 * floor(c / 3) bytes (pixel units; a trailing repeat group without a
//    whole pixel of data is ignored); a method-3 row agrees when it touches no
//    byte at or after c. Rows that decode shorter are zero-filled, longer ones
//    are cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zlpcl {

// ---------------------------------------------------------------------------
// Row decoders. `row` holds the seed (method 3) and receives the row; it must
// have the row's size. Data beyond the row's end are dropped, missing bytes
// left as they are (the caller zero-fills). Return false on malformed data
// and set *error.

struct RowInfo {
    size_t extent = 0;         // bytes the data describe (may exceed the row)
    bool endsInFF00 = false;   // method 2: last group is the repeat 0xFF 0x00
    bool danglingTail = false; // method 2: last group has no whole unit of data
};

bool decodeMethod1(std::span<const uint8_t> data, std::span<uint8_t> row, RowInfo *info,
                   std::string *error);
bool decodeMethod2(std::span<const uint8_t> data, unsigned unitBytes, std::span<uint8_t> row,
                   RowInfo *info, std::string *error);
bool decodeMethod3(std::span<const uint8_t> data, std::span<uint8_t> row, RowInfo *info,
                   std::string *error);

// Counts of method-5 records by type (index 0..5).
struct RecordCounts {
    uint32_t type[6] = {0, 0, 0, 0, 0, 0};
    uint32_t emptyRows = 0;      // rows carried by type-4 records
    uint32_t duplicateRows = 0;  // rows carried by type-5 records
    uint32_t total() const { return type[0] + type[1] + type[2] + type[3] + type[4] + type[5]; }
};

// Decodes one method-5 block of rows of rowBytes bytes, appending them to
// `out`. `seed` (rowBytes bytes) is the previous row and is updated.
bool decodeMethod5Block(std::span<const uint8_t> block, size_t rowBytes, unsigned unitBytes,
                        std::vector<uint8_t> &seed, std::vector<uint8_t> &out,
                        RecordCounts *counts, std::string *error);

// ---------------------------------------------------------------------------
// Whole streams.

enum class ItemKind { Uel, Pjl, Escape, Text, FormFeed };

struct Command {
    ItemKind kind = ItemKind::Text;
    size_t offset = 0;          // position in the stream
    std::string group;          // Escape: "*b", "&l", "%", "(", "" for "\x1bE"
    char letter = 0;            // Escape: the letter as written ('W', 'i', 'E')
    std::string value;          // Escape: the value as written ("-12345", "5952.0")
    bool combined = false;      // Escape: continues a sequence (no escape byte of its own)
    std::string text;           // Pjl: the line without "\n"
    std::vector<uint8_t> data;  // Escape: data bytes; Pjl: raw bytes after the line; Text: bytes

    // Group and upper-case letter match ("*b", 'W').
    bool is(std::string_view g, char upperLetter) const;
    long intValue() const;
    double numberValue() const;
    // Printable form: "\x1b*b5M" as "ESC*b5M", text lines as they are.
    std::string describe() const;
};

struct Band {
    uint32_t widthPixels = 0;    // "\x1b*r<n>S" in force
    uint32_t declaredRows = 0;   // "\x1b*r<n>T" in force (0 when none)
    uint32_t rows = 0;           // rows decoded
    int method = 0;              // compression method in force at the start
    bool pixelUnits = false;     // selected with "\x1b/b<m>M"
    bool explicitStart = false;  // opened by "\x1b*r<n>A"
    bool explicitEnd = false;    // closed by "\x1b*rC" or "\x1b*rB"
    std::vector<size_t> blockSizes;   // data bytes of each "\x1b*b<n>W"
    RecordCounts records;             // method-5 records of the band
    std::vector<std::vector<uint8_t>> transfers;  // raw data of each transfer (Options::keepTransfers)
    std::vector<int> transferMethods;              // method of each transfer
};

enum class RowForm { Unknown, Colour, Grey, Bitmap };

struct Page {
    uint32_t widthPixels = 0;  // of the first band
    size_t bytesPerRow = 0;
    RowForm form = RowForm::Unknown;
    size_t rowCount = 0;
    std::vector<uint8_t> pixels;  // rowCount * bytesPerRow bytes
    std::vector<Band> bands;
    bool endedByFormFeed = false;

    std::span<const uint8_t> row(size_t i) const
    {
        return {pixels.data() + i * bytesPerRow, bytesPerRow};
    }
};

struct Options {
    size_t bytesPerRow = 0;   // force the bytes per row of every page
    bool keepTransfers = false;  // keep the raw transfer bytes in Band::transfers
};

struct Job {
    std::vector<std::string> pjlLines;  // PJL text lines without "\n", in order
    std::vector<Command> commands;      // everything, in stream order
    std::vector<Page> pages;
    std::vector<std::string> errors;    // malformed data, with offsets
    size_t uelCount = 0;

    bool ok() const { return errors.empty(); }
    // Escape commands with this group and upper-case letter.
    std::vector<const Command *> find(std::string_view group, char upperLetter) const;
};

Job parseJob(std::span<const uint8_t> stream, const Options &options = {});
Job parseJob(std::string_view stream, const Options &options = {});

}  // namespace zlpcl
