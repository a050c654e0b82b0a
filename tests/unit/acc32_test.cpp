// ACC32 row codec: exact bytes of the encoder, the lossy rate control and
// loss modes, encoder/decoder agreement over many row sequences, and the
// output-area and input bounds.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "acc32.h"
#include "TestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zltest::hex;


// Lets the smart pointer release the record through the codec's own function, also when an ASSERT
// leaves a test early.
struct EncoderDeleter {
    void operator()(QuicACC32Rec *r) const { TerminateQuicACC32(r); }
};
struct DecoderDeleter {
    void operator()(DecodeACC32Rec *r) const { TerminateDecodeACC32(r); }
};
using Encoder = std::unique_ptr<QuicACC32Rec, EncoderDeleter>;
using Decoder = std::unique_ptr<DecodeACC32Rec, DecoderDeleter>;

// The result holds null when the codec refuses the width, as it does for a negative one.
Encoder encoder(int32_t n, bool lossy = false, int32_t l1 = 0, int32_t l2 = 0)
{
    return Encoder(InitQuicACC32(n, lossy, l1, l2));
}

// Encodes one row and checks the encoder's promises along the way. The buffer has 16 guard bytes
// of 0xA5 beyond the capacity passed in, so a write past the end shows up. The result is empty for
// an empty row as well as for a refused one, but a refusal also fails the test.
Bytes encode(QuicACC32Rec *rec, const Bytes &row)
{
    Bytes out(static_cast<size_t>(QuicACC32MaxEncodedSize(rec->rowBytes)) + 16, 0xA5);
    const int32_t r = EncodeQuicACC32(rec, row.data(), out.data(),
                                      static_cast<int32_t>(QuicACC32MaxEncodedSize(rec->rowBytes)));
    EXPECT_GE(r, 0);
    EXPECT_LE(r, QuicACC32MaxEncodedSize(rec->rowBytes));
    for (size_t g = static_cast<size_t>(QuicACC32MaxEncodedSize(rec->rowBytes)); g < out.size(); ++g)
        EXPECT_EQ(out[g], 0xA5);
    // A negative r cast to size_t would ask resize for a huge buffer.
    if (r < 0)
        return {};
    EXPECT_EQ(rec->lastEncodedSize, r);
    out.resize(static_cast<size_t>(r));
    return out;
}

// The row as the encoder remembers it: in lossy coding this is what was coded, which can differ
// from the input.
Bytes previousLine(QuicACC32Rec *rec)
{
    const uint8_t *p = GetPreviousLineQuicACC32(rec);
    return Bytes(p, p + rec->rowBytes);
}

Bytes previousLine(DecodeACC32Rec *rec)
{
    const uint8_t *p = GetPreviousLineDecodeACC32(rec);
    return Bytes(p, p + rec->rowBytes);
}

// ---------------------------------------------------------------------------
// Exact bytes from a fresh encoder (zero tables, zero previous row)

TEST(EncodeQuicACC32, ExactBytesFromAFreshEncoder)
{
    struct Case {
        const char *name;
        Bytes row;
        Bytes expected;
    };
    // A command byte holds the number of replacement bytes less one in its top three bits, and the
    // number of predicted bytes before them in the low five. A 31 there means that extension bytes
    // follow and are added, up to the first one below 255. For 300 zeros, 1F FF 0D 00 is 31 + 255
    // + 13 = 299 predicted bytes and one replacement. The last byte of a row is sent as a
    // replacement even when it is predicted.
    const Case cases[] = {
        {"20 zero bytes", Bytes(20, 0), hex("13 00")},
        {"31 zero bytes: offset 30 needs no extension", Bytes(31, 0), hex("1E 00")},
        {"32 zero bytes: offset 31 carries the extension 00", Bytes(32, 0), hex("1F 00 00")},
        {"40 zero bytes", Bytes(40, 0), hex("1F 08 00")},
        {"300 zero bytes", Bytes(300, 0), hex("1F FF 0D 00")},
        {"287 zero bytes: the extension 255 then 0", Bytes(287, 0), hex("1F FF 00 00")},
        {"9 changed bytes, then a replacement that switches copy mode on",
         hex("01 02 03 04 05 06 07 08 09 00 00 00"),
         hex("E0 01 02 03 04 05 06 07 08 20 09 00 01 00")},
        {"16 changed bytes: two full commands", hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"),
         hex("E0 01 02 03 04 05 06 07 08 E0 09 0A 0B 0C 0D 0E 0F 10")},
        {"a single trailing predicted byte is the worst case",
         hex("01 02 03 04 05 06 07 07"), hex("C0 01 02 03 04 05 06 07 00 07")},
        {"predicted bytes before a replacement, offset over 31",
         [] {
             // Coded as 31 + 9 = 40 predicted bytes, the replacements 33 00, then 7 predicted
             // bytes and the final 00: 40 + 2 + 7 + 1 = 50.
             Bytes r(50, 0);
             r[40] = 0x33;
             return r;
         }(),
         // the zero after 0x33 is a replacement (the tables predict 0x33) and
         // switches copy mode on
         hex("3F 09 33 00 07 00")},
        {"empty row", Bytes{}, Bytes{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new encoder for each case, since coding a row changes the tables and the previous row.
        Encoder e = encoder(static_cast<int32_t>(c.row.size()));
        ASSERT_TRUE(e);
        EXPECT_EQ(encode(e.get(), c.row), c.expected);
        EXPECT_EQ(previousLine(e.get()), c.row);
    }
    // The bound is reached exactly.
    EXPECT_EQ(QuicACC32MaxEncodedSize(8), 10);
}

TEST(EncodeQuicACC32, CopyModeThenPredictsThePreviousRow)
{
    Encoder e = encoder(4);
    const Bytes row = hex("10 20 30 40");
    // 60 announces four replacements with nothing predicted before them. In the next result 00 10
    // sends the first byte, and 02 40 passes over two predicted bytes and sends the last.
    EXPECT_EQ(encode(e.get(), row), hex("60 10 20 30 40"));
    EXPECT_EQ(e->copyMode, 0);
    // The same row again: its first byte differs from the table prediction
    // (0) and equals the previous row's byte, which switches copy mode on;
    // the rest is predicted as the previous row.
    EXPECT_EQ(encode(e.get(), row), hex("00 10 02 40"));
    EXPECT_EQ(e->copyMode, 1);
    // Once more: all predicted; the last byte, sent as a replacement, now
    // equals the table prediction too, which switches copy mode off.
    EXPECT_EQ(encode(e.get(), row), hex("03 40"));
    EXPECT_EQ(e->copyMode, 0);
    // Restoring saved tables leaves copy mode.
    SavePreviousQuicACC32(e.get());
    // Set by hand, so that the check below passes only if the restore clears it.
    e->copyMode = 1;
    RestorePreviousQuicACC32(e.get());
    EXPECT_EQ(e->copyMode, 0);
}

// ---------------------------------------------------------------------------
// Lossy coding

// An encoder whose every byte is predicted as 0x54 (copy mode over a previous
// row of 0x54).
Encoder predicting54(int32_t n, int32_t l1, int32_t l2)
{
    Encoder e = encoder(n, true, l1, l2);
    // Writing through the returned pointer changes the encoder's own row.
    std::memset(GetPreviousLineQuicACC32(e.get()), 0x54, static_cast<size_t>(n));
    e->copyMode = 1;
    return e;
}

// Rows of parity 0 may lose bits under 0x55, rows of parity 1 bits under 0xAA: 0x56 ^ 0x54 is
// 0x02, inside 0xAA, and 0x55 ^ 0x54 is 0x01, inside 0x55. A lost byte is remembered as its
// prediction, so the previous row shows what was lost. The limits -1 and 1000 select loss mode 1,
// since a previous size of 0 is already over the first and well below the second.
TEST(EncodeQuicACC32, LightLossReplacesBytesDifferingInTheRowParityBitsOnly)
{
    {
        SCOPED_TRACE("parity 1: 0x56 differs from 0x54 only under 0xAA, coded as 0x54");
        Encoder e = predicting54(3, -1, 1000);
        // Counts one row as passed, so the next one has parity 1.
        AfterJumpQuicACC32(e.get(), 1);
        EXPECT_EQ(encode(e.get(), hex("54 56 54")), hex("02 54"));
        EXPECT_EQ(e->lossMode, 1);
        EXPECT_EQ(previousLine(e.get()), hex("54 54 54"));
    }
    {
        SCOPED_TRACE("parity 0: 0x56 is kept");
        Encoder e = predicting54(3, -1, 1000);
        EXPECT_EQ(encode(e.get(), hex("54 56 54")), hex("01 56 00 54"));
        EXPECT_EQ(previousLine(e.get()), hex("54 56 54"));
    }
    {
        SCOPED_TRACE("parity 0: 0x55 differs only under 0x55, coded as 0x54");
        Encoder e = predicting54(3, -1, 1000);
        EXPECT_EQ(encode(e.get(), hex("54 55 54")), hex("02 54"));
    }
    {
        SCOPED_TRACE("after a replacement the next differing byte is kept; 00 and FF always");
        Encoder e = predicting54(6, -1, 1000);
        // The first 55 becomes 54, the second is kept because it follows a loss, the third becomes
        // 54, 00 and FF stay, and the last 55 becomes 54. Replacement here means putting the
        // prediction in place of the real byte, not the replacement bytes of a command.
        encode(e.get(), hex("55 55 55 00 FF 55"));
        EXPECT_EQ(previousLine(e.get()), hex("54 55 54 00 FF 54"));
    }
    {
        SCOPED_TRACE("lossless mode keeps everything");
        Encoder e = predicting54(3, -1, 1000);
        LetQuicACC32LossLess(e.get());
        encode(e.get(), hex("54 55 54"));
        EXPECT_EQ(previousLine(e.get()), hex("54 55 54"));
    }
}

TEST(EncodeQuicACC32, HeavyLossKeepsBytesThatDifferInBothParitiesOrMatchTheLeftNeighbour)
{
    {
        SCOPED_TRACE("both parities differ: kept; one parity: replaced; 00, FF kept");
        // Even a previous size of 0 is over both limits, so heavy loss applies from the first row.
        Encoder e = predicting54(5, -2, -1);
        // Against 54, the byte 57 differs by 03, which has bits in both masks, and is kept; 56
        // differs by 02 and 50 by 04, one mask each, and both become 54. 00 differs by 54, which
        // lies in one mask, and is kept just because it is 00.
        encode(e.get(), hex("57 56 00 FF 50"));
        EXPECT_EQ(e->lossMode, 2);
        EXPECT_EQ(previousLine(e.get()), hex("57 54 00 FF 54"));
    }
    {
        SCOPED_TRACE("eight replacements, then the countdown keeps one, then the left rule");
        Encoder e = predicting54(11, -2, -1);
        // All eleven bytes differ from the prediction by 02. Eight become 54, the ninth is kept by
        // the countdown, and the last two are kept because they equal the byte on their left.
        encode(e.get(), Bytes(11, 0x56));
        EXPECT_EQ(previousLine(e.get()), hex("54 54 54 54 54 54 54 54 56 56 56"));
    }
}

TEST(EncodeQuicACC32, RateControlChoosesTheLossModeFromThePreviousSize)
{
    // A size must exceed a limit to count: with 10 and 20, size 10 gives mode 0, 11 gives mode 1
    // and 21 gives mode 2. The loss level starts at 64, rises by one after a size within the first
    // limit and falls by one otherwise.
    Encoder e = encoder(64, true, 10, 20);
    const Bytes row(64, 0);
    auto step = [&](int32_t lastSize) {
        // Set before each row, because encode() leaves the real size here.
        e->lastEncodedSize = lastSize;
        encode(e.get(), row);
    };
    step(10);
    EXPECT_EQ(e->lossMode, 0);
    EXPECT_EQ(e->lossLevel, 65);
    step(11);
    EXPECT_EQ(e->lossMode, 1);
    EXPECT_EQ(e->lossLevel, 64);
    step(21);
    EXPECT_EQ(e->lossMode, 2);
    EXPECT_EQ(e->lossLevel, 63);
    EXPECT_EQ(e->rowCounter, 3);

    // The level moves first and is judged afterwards: 96 falls to 95 and loss is allowed, 97 falls
    // to 96 and it is not.
    e->lossLevel = 96;
    step(21);
    EXPECT_EQ(e->lossLevel, 95);
    EXPECT_EQ(e->lossMode, 2);
    e->lossLevel = 97;
    step(21);
    EXPECT_EQ(e->lossLevel, 96);
    EXPECT_EQ(e->lossMode, 0);  // 96 to 127 force no loss
    // 127 and 0 are the ends of the range; a step beyond either leaves the level where it is.
    e->lossLevel = 127;
    step(0);
    EXPECT_EQ(e->lossLevel, 127);
    EXPECT_EQ(e->lossMode, 0);
    e->lossLevel = 0;
    step(100);
    EXPECT_EQ(e->lossLevel, 0);
    EXPECT_EQ(e->lossMode, 2);

    LetQuicACC32Lossy(e.get(), 1, 2);
    EXPECT_EQ(e->lossLevel, 64);
    EXPECT_EQ(e->lossMode, 0);
    EXPECT_EQ(e->lossLimit1, 1);
    EXPECT_EQ(e->lossLimit2, 2);
    LetQuicACC32LossLess(e.get());
    const int32_t counter = e->rowCounter;
    step(100);
    AfterJumpQuicACC32(e.get(), 5);
    EXPECT_EQ(e->rowCounter, counter);  // only lossy coding counts rows
}

// ---------------------------------------------------------------------------
// Encoder and decoder in step

std::mt19937 &rng()
{
    // The fixed seed repeats the same numbers in each run. The generator is shared, so an added
    // call shifts the rows made after it.
    static std::mt19937 g(77);
    return g;
}

int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }

// Makes a row in one of seven styles. prev must be n bytes long, since two of the styles start
// from a copy of it.
Bytes makeRow(size_t n, const Bytes &prev)
{
    Bytes r(n);
    switch (uniform(0, 6)) {
    case 0:  // random
        for (auto &b : r)
            b = static_cast<uint8_t>(uniform(0, 255));
        break;
    case 1:  // dithered-plane-like bytes
        for (auto &b : r) {
            static const uint8_t v[] = {0x00, 0xFF, 0x55, 0xAA, 0x88, 0x22, 0x11, 0x44};
            b = v[uniform(0, 7)];
        }
        break;
    case 2:  // mostly zero
        for (auto &b : r)
            b = uniform(0, 20) == 0 ? static_cast<uint8_t>(uniform(1, 255)) : 0;
        break;
    case 3:  // the previous row
        r = prev;
        break;
    case 4:  // near duplicate
        r = prev;
        // The test of n keeps uniform() from the empty range 0 to -1. XOR with a nonzero value
        // changes the byte, though a second hit on the same place can undo it.
        for (int k = uniform(0, 6); k > 0 && n; --k)
            r[static_cast<size_t>(uniform(0, static_cast<int>(n) - 1))] ^=
                static_cast<uint8_t>(uniform(1, 255));
        break;
    case 5: {  // runs
        size_t i = 0;
        while (i < n) {
            // Gives 00, 55, AA or FF. A predicted run longer than 31 + 254 bytes needs more than
            // one extension byte, which lengths up to 400 can reach.
            const uint8_t v = static_cast<uint8_t>(uniform(0, 3) * 85);
            for (int len = uniform(1, 400); len > 0 && i < n; --len)
                r[i++] = v;
        }
        break;
    }
    default:  // small alternating values
        for (auto &b : r)
            b = static_cast<uint8_t>(0x54 + uniform(0, 3));
    }
    return r;
}

TEST(ACC32, DecoderReproducesTheEncoderOverRowSequences)
{
    for (int seq = 0; seq < 400; ++seq) {
        // Every 25th sequence has a width of 0 to 3; of the rest, multiples of 3 go up to 2500
        // bytes and the others up to 300.
        const int32_t n = seq % 25 == 0 ? uniform(0, 3) : uniform(1, seq % 3 ? 300 : 2500);
        const bool lossy = seq % 2 == 1;
        // A limit of -1 is exceeded by any size, so lossy sequences that draw it can lose bytes
        // from their first row; l2 never lies below l1.
        const int32_t l1 = uniform(-1, n);
        const int32_t l2 = l1 + uniform(0, n);
        Encoder e = encoder(n, lossy, l1, l2);
        Decoder d(InitDecodeACC32(n));
        ASSERT_TRUE(e && d);
        if (lossy && uniform(0, 1))
            AfterJumpQuicACC32(e.get(), 1);
        Bytes prev(static_cast<size_t>(n), 0);
        const int rows = uniform(1, 40);
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE("sequence " + std::to_string(seq) + " row " + std::to_string(r) +
                         " width " + std::to_string(n));
            const Bytes row = makeRow(static_cast<size_t>(n), prev);
            const Bytes code = encode(e.get(), row);
            Bytes back(static_cast<size_t>(n) + 8, 0xEE);
            const int32_t got = DoDecodeACC32(d.get(), code.data(), back.data(),
                                              static_cast<int32_t>(code.size()), n);
            // An empty row gives an empty code, which the decoder answers with 0.
            ASSERT_EQ(got, code.empty() ? 0 : n);
            back.resize(static_cast<size_t>(n));
            // The decoder is compared with the row the encoder remembers, because lossy coding
            // changes bytes. Lossless sequences are compared with the input as well.
            const Bytes encoderPrev = previousLine(e.get());
            if (n > 0) {
                ASSERT_EQ(back, encoderPrev);
            }
            ASSERT_EQ(previousLine(d.get()), encoderPrev);
            // The tables and copy mode steer the prediction, so a difference here could spoil
            // later rows even if this one came out right.
            ASSERT_EQ(std::memcmp(d->lowNibble, e->lowNibble, 16), 0);
            ASSERT_EQ(std::memcmp(d->highNibble, e->highNibble, 16), 0);
            ASSERT_EQ(d->copyMode, e->copyMode);
            if (!lossy) {
                ASSERT_EQ(encoderPrev, row);
            }
            prev = row;
            // About one row in 31 is followed by a clear of both sides; clearing one alone could
            // break their agreement.
            if (uniform(0, 30) == 0) {
                ClearQuicACC32Params(e.get());
                ClearDecodeACC32Params(d.get());
            }
        }
    }
}

// Every pattern of predicted (P) and replaced (R) bytes up to 12 bytes stays
// within the worst-case bound, and the bound is met exactly by R..R P rows.
TEST(ACC32, WorstCaseBoundHoldsForEveryPattern)
{
    for (int32_t n = 1; n <= 12; ++n) {
        int64_t worst = 0;
        // A set bit i makes byte i a replacement; width 12 has 4096 patterns.
        for (uint32_t pattern = 0; pattern < (1u << n); ++pattern) {
            Encoder e = encoder(n);
            // With zero tables the prediction of a byte over a zero previous
            // row is the last replacement (0 at first, then copy mode once a
            // replacement is 0): pick values so the pattern holds.
            Bytes row(static_cast<size_t>(n));
            uint8_t predicted = 0;
            for (int32_t i = 0; i < n; ++i) {
                if (pattern & (1u << i)) {
                    // 1 + i is never 0, so the value differs from the prediction, and it cannot
                    // exceed 1 + 2 + ... + 12 = 78, so it never wraps round to 0. Replacing bytes
                    // 0 and 1 and predicting byte 2 gives 01 03 03.
                    row[static_cast<size_t>(i)] = static_cast<uint8_t>(predicted + 1 + i);
                    predicted = row[static_cast<size_t>(i)];
                } else {
                    row[static_cast<size_t>(i)] = predicted;
                }
            }
            const Bytes code = encode(e.get(), row);
            worst = std::max<int64_t>(worst, static_cast<int64_t>(code.size()));
            Decoder d(InitDecodeACC32(n));
            Bytes back(static_cast<size_t>(n));
            ASSERT_EQ(DoDecodeACC32(d.get(), code.data(), back.data(),
                                    static_cast<int32_t>(code.size()), n),
                      n);
            ASSERT_EQ(back, row);
        }
        EXPECT_LE(worst, QuicACC32MaxEncodedSize(n)) << "width " << n;
        // Of the widths tried, 8 alone is checked for equality: seven replacements cost 1 + 7
        // bytes and the predicted last byte 1 + 1, 10 in all.
        if (n % 8 == 0) {
            EXPECT_EQ(worst, QuicACC32MaxEncodedSize(n)) << "width " << n;
        }
    }
}

// ---------------------------------------------------------------------------
// Bounds

TEST(ACC32, EncoderRefusesATooSmallOutputArea)
{
    Encoder e = encoder(16);
    const Bytes row = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    Bytes out(64);
    // The capacity is measured against the worst case of 19 bytes, not against the 18 that this
    // row takes.
    EXPECT_EQ(EncodeQuicACC32(e.get(), row.data(), out.data(), 18), -1);  // needs 16 + 2 + 1
    // A refused call must leave the previous row and the tables as they were, so that the same row
    // can be coded again with more room.
    EXPECT_EQ(previousLine(e.get()), Bytes(16, 0));
    EXPECT_EQ(e->lowNibble[0], 0);
    EXPECT_EQ(EncodeQuicACC32(e.get(), row.data(), out.data(), 19), 18);
    EXPECT_EQ(EncodeQuicACC32(nullptr, row.data(), out.data(), 64), -1);
    EXPECT_EQ(EncodeQuicACC32(e.get(), nullptr, out.data(), 64), -1);
    EXPECT_EQ(EncodeQuicACC32(e.get(), row.data(), nullptr, 64), -1);
}

TEST(ACC32, DecoderRefusesBadInputWithoutChangingItsState)
{
    struct Case {
        const char *name;
        Bytes in;
        int32_t capacity;
    };
    // The row is 4 bytes wide. 03 00 is a valid code with too little room; E0 announces eight
    // replacements and two follow; 04 00 describes 4 + 1 = 5 bytes, and the last case 2 + 2 + 1 =
    // 5.
    const Case cases[] = {
        {"output area below the row", hex("03 00"), 3},
        {"extension byte missing", hex("1F"), 4},
        {"extension chain cut after 255", hex("1F FF"), 400},
        {"replacement bytes missing", hex("E0 01 02"), 4},
        {"more bytes described than the row has", hex("04 00"), 4},
        {"two commands together too long", hex("20 01 02 20 03 04 00 05"), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d(InitDecodeACC32(4));
        // The previous row is marked with 7 and the output with EE, so that a write by the refused
        // call shows.
        std::memset(GetPreviousLineDecodeACC32(d.get()), 7, 4);
        Bytes out(8, 0xEE);
        EXPECT_EQ(DoDecodeACC32(d.get(), c.in.data(), out.data(), static_cast<int32_t>(c.in.size()),
                                c.capacity),
                  -1);
        EXPECT_EQ(previousLine(d.get()), Bytes(4, 7));
        EXPECT_EQ(d->lowNibble[7], 0);
        // In the last case the first two commands fit by themselves, so an untouched output shows
        // that the fault is found before anything is written.
        EXPECT_EQ(out, Bytes(8, 0xEE));
    }
    Decoder d(InitDecodeACC32(4));
    Bytes out(4);
    const Bytes in = hex("03 00");
    // Empty input is no error and gives 0; the full code on the next line gives the row width, 4.
    EXPECT_EQ(DoDecodeACC32(d.get(), in.data(), out.data(), 0, 4), 0);
    EXPECT_EQ(DoDecodeACC32(d.get(), in.data(), out.data(), 2, 4), 4);
    EXPECT_EQ(DoDecodeACC32(nullptr, in.data(), out.data(), 2, 4), -1);
}

// ---------------------------------------------------------------------------
// Record management

TEST(ACC32, RecordsAndRowWidthChanges)
{
    Encoder e = encoder(10, false, 3, 4);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->threshold, 500);
    EXPECT_EQ(e->lossLevel, 64);
    EXPECT_EQ(e->previousLineCapacity, 12);
    EXPECT_EQ(GetThresholdQuicACC32(e.get()), 500);
    // The check is true from the threshold upward: 499 fails and 500 passes.
    EXPECT_FALSE(CheckEncodedSizeQuicACC32(e.get(), 499));
    EXPECT_TRUE(CheckEncodedSizeQuicACC32(e.get(), 500));
    SetThresholdQuicACC32(e.get(), 7);
    EXPECT_TRUE(CheckEncodedSizeQuicACC32(e.get(), 7));

    encode(e.get(), hex("01 02 03 04 05 06 07 08 09 0A"));
    EXPECT_EQ(GetPreviousLineQuicACC32(e.get())[-1], 0);  // the leading byte stays 0
    // Save, change the tables with another row, restore.
    SavePreviousQuicACC32(e.get());
    // Copied before the next row changes the tables, to compare with after the restore.
    Bytes low(e->lowNibble, e->lowNibble + 16);
    encode(e.get(), hex("F1 E2 D3 C4 B5 A6 97 88 79 6A"));
    RestorePreviousQuicACC32(e.get());
    EXPECT_EQ(Bytes(e->lowNibble, e->lowNibble + 16), low);

    // Shrinking keeps the previous row; growing drops it.
    EXPECT_EQ(SetRowBytesQuicACC32(e.get(), 5), 1);
    EXPECT_EQ(GetRowBytesQuicACC32(e.get()), 5);
    // The restore brought back the tables, not the row, so this is still the second row, cut to
    // five bytes.
    EXPECT_EQ(previousLine(e.get()), hex("F1 E2 D3 C4 B5"));
    EXPECT_EQ(SetRowBytesQuicACC32(e.get(), 10), 1);
    // Ten bytes still fit the area of 10 + 2 made at the start, so it is kept; 100 bytes need a
    // new one of 102.
    EXPECT_EQ(e->previousLineCapacity, 12);
    EXPECT_EQ(SetRowBytesQuicACC32(e.get(), 100), 1);
    EXPECT_EQ(e->previousLineCapacity, 102);
    EXPECT_EQ(previousLine(e.get()), Bytes(100, 0));
    // A refused width returns 0 and leaves the record at 100.
    EXPECT_EQ(SetRowBytesQuicACC32(e.get(), -1), 0);
    EXPECT_EQ(GetRowBytesQuicACC32(e.get()), 100);

    ClearQuicACC32Params(e.get());
    EXPECT_EQ(Bytes(e->lowNibble, e->lowNibble + 16), Bytes(16, 0));
    EXPECT_EQ(e->copyMode, 0);

    Decoder d(InitDecodeACC32(3));
    ASSERT_TRUE(d);
    EXPECT_EQ(GetRowBytesDecodeACC32(d.get()), 3);
    EXPECT_EQ(SetRowBytesDecodeACC32(d.get(), 50), 1);
    EXPECT_EQ(d->previousLineCapacity, 52);
    EXPECT_EQ(InitQuicACC32(-1, false, 0, 0), nullptr);
    EXPECT_EQ(InitDecodeACC32(-1), nullptr);
    TerminateQuicACC32(nullptr);
    TerminateDecodeACC32(nullptr);
}

}  // namespace
