// The stream reader on hand-written streams: PJL lines and their data,
// combined PCL sequences, text, pages, every method-5 record type in byte
// and pixel units, the bytes-per-row rules and malformed input.

#include <gtest/gtest.h>

#include "TestUtil.h"

#include <string>
#include <vector>

#include "pcldecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

using zltest::bytes;

// The count is taken from the block, so it is right even for blocks with zero bytes in them; a
// block of 19 bytes starts with "\x1b*b19W". Tests that need a wrong count write the command by
// hand.
std::string transfer(const std::string &block)
{
    return "\x1b*b" + std::to_string(block.size()) + "W" + block;
}

// Copies the row into a vector so that it can be compared with a list of expected bytes.
Bytes row(const zlpcl::Page &p, size_t i)
{
    const auto r = p.row(i);
    return Bytes(r.begin(), r.end());
}

const std::string kUel = "\x1b%-12345X";

// Only the first entry has an escape. The later ones repeat "*v" after a small "i", and the reader
// has to take them as a continuation of the same sequence until the capital "I" closes it.
std::string grayPalette()
{
    std::string s = "\x1b&p0S\x1b*v0a0b0c0i";
    for (int i = 1; i <= 254; ++i) {
        const std::string n = std::to_string(i);
        s += "*v" + n + "a" + n + "b" + n + "c" + n + "i";
    }
    return s + "*v255a255b255c255I";
}

TEST(PclDecode, WholeGreyJob)
{
    // Five bytes, as the DATA=H00000005 of the line before them says. They include an escape, a
    // line feed and an "@", so a reader that looked for the next line instead of counting would
    // break them up.
    const std::string ccm = bytes({0x1b, 0x0c, '\n', '@', 0x00});
    std::string s = kUel + "@PJL\n@PJL JOB NAME=\"t\"\n" +
                    "@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H00000005\n" + ccm + kUel +
                    "@PJL SET ZELPLACEPAGE=CENTER\n@PJL ENTER LANGUAGE=PCL\n";
    s += "\x1b" "E\x1b&l1X\x1b*v6W" + bytes({0, 1, 8, 8, 8, 8}) + "\x1b*o3W" + bytes({6, 4, 6}) +
         grayPalette() + "\x1b*r0F";
    // The "m" after the capital T stands outside the sequence, so it must come out as text.
    s += "\x1b(6J\x1b(s0p4099Tm\x1b*p0X\x1b*p100Y";
    // Band 1: an unencoded row, a delta row, two duplicates.
    const std::string block1 = bytes({0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 3, 0, 2, 0x02, 0xFF, 5, 0, 2});
    // A record is a type, a two-byte count and its data. The delta byte 0x02 replaces one byte at
    // offset 2, so the 3 becomes 0xFF, and the type 5 record repeats that row twice. That makes 1
    // + 1 + 2 = 4 rows, as declared.
    s += "\x1b*b5M\x1b*r8S\x1b*r4T\x1b*t9.6H\x1b*t4.8V\x1b*r3A" + transfer(block1) + "\x1b*rC";
    // Band 2: an empty row, then a run-length row ending in FF 00 (cut).
    const std::string block2 = bytes({4, 0, 1, 2, 0, 8, 0xFD, 7, 2, 1, 2, 3, 0xFF, 0});
    // 0xFD repeats the 7 four times and 2 copies three bytes, which makes 7. The final pair FF 00
    // stands for two zeros, but only one still fits the 8-byte row, and the reader must cut the
    // other without an error.
    s += "\x1b*b5M\x1b*r8S\x1b*r2T\x1b*r3A" + transfer(block2) + "\x1b*rC";
    s += "\x1b%0BPM0;PM2\x1b%0A\x1b*p0X\x1b*p100Y\x0c";
    s += "\x1b" "E" + kUel + "@PJL EOJ NAME=\"t\"\n" + kUel + kUel;

    const zlpcl::Job job = zlpcl::parseJob(s);
    ASSERT_TRUE(job.ok()) << job.errors.front();
    // One at the start, one after the counted data, one after the closing reset and two at the
    // end.
    EXPECT_EQ(job.uelCount, 5u);
    EXPECT_EQ(job.pjlLines,
              (std::vector<std::string>{"@PJL", "@PJL JOB NAME=\"t\"",
                                        "@PJL ZELWRITE LOCATE:COLORAPPEARANCENT DATA=H00000005",
                                        "@PJL SET ZELPLACEPAGE=CENTER", "@PJL ENTER LANGUAGE=PCL",
                                        "@PJL EOJ NAME=\"t\""}));
    for (const zlpcl::Command &c : job.commands)
        if (c.kind == zlpcl::ItemKind::Pjl && c.text.find("ZELWRITE") != std::string::npos) {
            EXPECT_EQ(std::string(c.data.begin(), c.data.end()), ccm);
        }

    // The palette is one sequence: 256 entries of four parameters.
    const auto a = job.find("*v", 'A');
    // The lookup takes a capital letter but finds the small ones in the stream too, since the
    // palette's "a" parameters are all small.
    ASSERT_EQ(a.size(), 256u);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i]->intValue(), static_cast<long>(i));
    EXPECT_FALSE(a[0]->combined);
    EXPECT_TRUE(a[1]->combined);
    const auto idx = job.find("*v", 'I');
    ASSERT_EQ(idx.size(), 256u);
    // Each command still keeps the case it had in the stream, which shows where the combined
    // sequence ended.
    EXPECT_EQ(idx.back()->letter, 'I');
    EXPECT_EQ(idx[254]->letter, 'i');
    const auto config = job.find("*v", 'W');
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0]->data, (Bytes{0, 1, 8, 8, 8, 8}));
    ASSERT_EQ(job.find("*o", 'W').size(), 1u);
    // Only the first band sends its size, so a single match is right although there are two bands.
    ASSERT_EQ(job.find("*t", 'H').size(), 1u);
    EXPECT_DOUBLE_EQ(job.find("*t", 'H')[0]->numberValue(), 9.6);
    ASSERT_EQ(job.find("(s", 'T').size(), 1u);
    EXPECT_EQ(job.find("(s", 'P').size(), 1u);
    EXPECT_EQ(job.find("(", 'J').size(), 1u);
    EXPECT_EQ(job.find("%", 'B').size(), 1u);
    std::vector<std::string> texts;
    for (const zlpcl::Command &c : job.commands)
        if (c.kind == zlpcl::ItemKind::Text)
            texts.emplace_back(c.data.begin(), c.data.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"m", "PM0;PM2"}));

    ASSERT_EQ(job.pages.size(), 1u);
    const zlpcl::Page &p = job.pages[0];
    EXPECT_TRUE(p.endedByFormFeed);
    EXPECT_EQ(p.widthPixels, 8u);
    EXPECT_EQ(p.bytesPerRow, 8u);
    EXPECT_EQ(p.form, zlpcl::RowForm::Grey);
    ASSERT_EQ(p.rowCount, 6u);
    EXPECT_EQ(row(p, 0), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(row(p, 1), (Bytes{1, 2, 0xFF, 4, 5, 6, 7, 8}));
    // Duplicates repeat the row as it was after the delta, not the unencoded row before it.
    EXPECT_EQ(row(p, 3), row(p, 1));
    EXPECT_EQ(row(p, 4), Bytes(8, 0));
    EXPECT_EQ(row(p, 5), (Bytes{7, 7, 7, 7, 1, 2, 3, 0}));
    ASSERT_EQ(p.bands.size(), 2u);
    const zlpcl::Band &b0 = p.bands[0];
    EXPECT_EQ(b0.declaredRows, 4u);
    EXPECT_EQ(b0.rows, 4u);
    EXPECT_EQ(b0.method, 5);
    EXPECT_FALSE(b0.pixelUnits);
    EXPECT_TRUE(b0.explicitStart && b0.explicitEnd);
    EXPECT_EQ(b0.blockSizes, (std::vector<size_t>{block1.size()}));
    EXPECT_EQ(b0.records.type[0], 1u);
    EXPECT_EQ(b0.records.type[3], 1u);
    // Records and rows are counted apart: one type 5 record stands for two duplicate rows.
    EXPECT_EQ(b0.records.type[5], 1u);
    EXPECT_EQ(b0.records.duplicateRows, 2u);
    EXPECT_EQ(p.bands[1].records.type[4], 1u);
    EXPECT_EQ(p.bands[1].records.type[2], 1u);
    EXPECT_EQ(p.bands[1].records.emptyRows, 1u);
    EXPECT_EQ(p.bands[1].rows, 2u);
}

TEST(PclDecode, ColourPageInPixelUnits)
{
    std::string s = "\x1b*v6W" + bytes({2, 3, 8, 8, 8, 8});
    // Row 1: a repeat of four pixels. Row 2: a literal of two pixels, a
    // repeat of two, and the pair FF 00 that carries no whole pixel.
    const std::string block = bytes({2, 0, 4, 0xFD, 10, 11, 12, 2, 0, 13, 1, 1, 2, 3, 4, 5, 6,
                                     0xFF, 7, 8, 9, 0xFF, 0});
    // The "/" in "\x1b/b5M" selects pixel units, so a repeat covers three bytes at a time: 0xFD
    // with 10, 11, 12 gives four pixels, the full 12 bytes of a row. In the second row, 6 literal
    // bytes and two pixels of 7, 8, 9 also make 12.
    s += "\x1b/b5M\x1b*r4S\x1b*r2T\x1b*r3A" + transfer(block) + "\x1b*rC\x0c";
    zlpcl::Options keep;
    // Asks the reader to keep the raw blocks, which are compared with the input below.
    keep.keepTransfers = true;
    const zlpcl::Job job = zlpcl::parseJob(s, keep);
    ASSERT_TRUE(job.ok()) << job.errors.front();
    ASSERT_EQ(job.pages.size(), 1u);
    const zlpcl::Page &p = job.pages[0];
    EXPECT_EQ(p.form, zlpcl::RowForm::Colour);
    EXPECT_EQ(p.bytesPerRow, 12u);
    EXPECT_TRUE(p.bands[0].pixelUnits);
    ASSERT_EQ(p.bands[0].transfers.size(), 1u);
    EXPECT_EQ(std::string(p.bands[0].transfers[0].begin(), p.bands[0].transfers[0].end()), block);
    ASSERT_EQ(p.rowCount, 2u);
    EXPECT_EQ(row(p, 0), (Bytes{10, 11, 12, 10, 11, 12, 10, 11, 12, 10, 11, 12}));
    EXPECT_EQ(row(p, 1), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9}));
}

TEST(PclDecode, BytesPerRowRules)
{
    struct Case {
        const char *name;
        std::string prefix;  // configuration before the page
        std::string block;
        size_t expected;
        zlpcl::RowForm form;
    };
    // The width is 20, so a row is either 20 bytes of grey or (20 + 7) / 8 = 3 bytes of bits, and
    // the data decides. 0xED repeats a byte 20 times and 0xFE three times. In the second case 19 +
    // 1 + 2 = 22 bytes, and the last two are the extra FF 00 pair.
    const Case cases[] = {
        {"no configuration, run-length of w bytes: grey", "",
         bytes({2, 0, 2, 0xED, 0x33}), 20, zlpcl::RowForm::Grey},
        {"no configuration, run-length of w + 2 ending FF 00: grey", "",
         bytes({2, 0, 6, 0xEE, 0x33, 0, 0x44, 0xFF, 0}), 20, zlpcl::RowForm::Grey},
        {"no configuration, run-length of (w + 7) / 8 bytes: 1 bit", "",
         bytes({2, 0, 2, 0xFE, 0xAA, 3, 0, 2, 0x01, 0x55}), 3, zlpcl::RowForm::Bitmap},
        {"the first unencoded row decides", "", bytes({4, 0, 3, 0, 0, 3, 1, 2, 3}), 3,
         zlpcl::RowForm::Bitmap},
        {"colour configuration but 1-bit rows", "\x1b*v6W" + bytes({2, 3, 8, 8, 8, 8}),
         bytes({2, 0, 2, 0xFE, 0xAA}), 3, zlpcl::RowForm::Bitmap},
        {"only counts: the first candidate", "", bytes({4, 0, 9}), 20, zlpcl::RowForm::Grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s =
            c.prefix + "\x1b*b5M\x1b*r20S\x1b*r3A" + transfer(c.block) + "\x1b*rC\x0c";
        const zlpcl::Job job = zlpcl::parseJob(s);
        ASSERT_TRUE(job.ok()) << job.errors.front();
        ASSERT_EQ(job.pages.size(), 1u);
        EXPECT_EQ(job.pages[0].bytesPerRow, c.expected);
        EXPECT_EQ(job.pages[0].form, c.form);
    }
    zlpcl::Options forced;
    // A forced length overrides what the data shows: the record unpacks to 20 bytes and the row
    // keeps the first 7.
    forced.bytesPerRow = 7;
    const zlpcl::Job job =
        zlpcl::parseJob("\x1b*b5M\x1b*r20S\x1b*r3A" + transfer(bytes({2, 0, 2, 0xED, 0x33})) + "\x0c",
                        forced);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].bytesPerRow, 7u);
    EXPECT_EQ(row(job.pages[0], 0), Bytes(7, 0x33));
    // This stream goes from the transfer straight to the form feed, so the band is closed without
    // its end command.
    EXPECT_FALSE(job.pages[0].bands[0].explicitEnd);
}

TEST(PclDecode, MalformedInputIsReported)
{
    // A correct band start, four pixels wide, so that the error comes from what is added after it.
    const std::string start = "\x1b*b5M\x1b*r4S\x1b*r3A";
    const std::string cases[] = {
        start + transfer(bytes({0, 0, 10, 1, 2, 3, 4})) + "\x0c",  // record data past the block
        start + transfer(bytes({7, 0, 1})) + "\x0c",                // unknown record type
        start + transfer(bytes({2, 0})) + "\x0c",                   // cut record header
        start + transfer(bytes({2, 0, 2, 5, 1})) + "\x0c",          // literal past the data
        start + transfer(bytes({3, 0, 1, 0x1F})) + "\x0c",          // delta extension missing
        start + "\x1b*b100W" + bytes({0, 0, 4}),                    // transfer past the stream
        start + "\x1b*b4",                                          // no terminating letter
        "@PJL JOB",                                                 // PJL line without line feed
        "\x1b",                                                     // escape at the end
    };
    for (const std::string &s : cases) {
        SCOPED_TRACE(s);
        // Only the fact of an error is checked, not its wording. The reader has to come back with
        // a result for each of these inputs.
        EXPECT_FALSE(zlpcl::parseJob(s).ok());
    }
}

TEST(PclDecode, RowDecoders)
{
    Bytes r(300, 0);
    zlpcl::RowInfo info;
    std::string why;
    // The low five bits of 0x1F give an offset of 31, and the extra bytes add to it until one is
    // below 0xFF: 31 + 255 + 2 = 288. Then 0x40 replaces three bytes with no gap, at 289 to 291,
    // so the extent is 292.
    const Bytes delta = {0x1F, 0xFF, 0x02, 0x0C, 0x40, 1, 2, 3};
    ASSERT_TRUE(zlpcl::decodeMethod3(delta, r, &info, &why)) << why;
    EXPECT_EQ(r[288], 0x0C);
    EXPECT_EQ(r[289], 1);
    EXPECT_EQ(r[291], 3);
    EXPECT_EQ(info.extent, 292u);

    Bytes m1(5, 0);
    // Pairs of a repeat count less one and a value: 2, 9 gives three nines and 1, 8 gives two
    // eights. A count without its value is refused.
    ASSERT_TRUE(zlpcl::decodeMethod1(Bytes{2, 9, 1, 8}, m1, &info, &why));
    EXPECT_EQ(m1, (Bytes{9, 9, 9, 8, 8}));
    EXPECT_FALSE(zlpcl::decodeMethod1(Bytes{2}, m1, &info, &why));

    Bytes m2(6, 0);
    // 0x80 does nothing, 0xFE repeats the 4 three times and 0x01 copies two bytes. That fills 5 of
    // the 6 bytes, so the extent is 5 and the last byte is zero.
    ASSERT_TRUE(zlpcl::decodeMethod2(Bytes{0x80, 0xFE, 4, 0x01, 5, 6}, 1, m2, &info, &why));
    EXPECT_EQ(m2, (Bytes{4, 4, 4, 5, 6, 0}));
    EXPECT_EQ(info.extent, 5u);
}

}  // namespace
