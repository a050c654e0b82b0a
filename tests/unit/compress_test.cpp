// Row encoders (methods 2 and 3) and the method-5 block writer: exact bytes,
// agreement with a unit-by-unit model of the grouping rules, bounds, and
// round trips through the independent stream reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Compress.h"
#include "TestUtil.h"
#include "pcldecode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zltest::hex;


Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }

// The encoders run on an output area of exactly n bytes followed by a guard
// that must stay untouched.
constexpr size_t kGuard = 32;

// Runs the byte or the pixel encoder on one row and turns the failure code into an empty optional.
// An encoded row must not be longer than the row itself, so the guard starts right behind
// row.size() bytes. It is checked before the result, because a failing call must respect the limit
// too.
std::optional<Bytes> runTiff(const Bytes &row, bool pixels)
{
    Bytes area(row.size() + kGuard, 0xA5);
    const uint32_t n = static_cast<uint32_t>(row.size());
    const uint32_t r = pixels ? CmpressTiff3(n, row.data(), area.data())
                              : CmpressTiff(n, row.data(), area.data());
    for (size_t g = row.size(); g < area.size(); ++g)
        EXPECT_EQ(area[g], 0xA5) << "wrote past the output area";
    if (r == kCompressFailed)
        return std::nullopt;
    EXPECT_LE(r, CmpressTiffMaxLength(n));
    return Bytes(area.begin(), area.begin() + r);
}

// The counterpart of runTiff for delta rows. The seed must be as long as the row, as the encoder
// gets just one length for both.
std::optional<Bytes> runDR(const Bytes &row, const Bytes &seed)
{
    Bytes area(row.size() + kGuard, 0xA5);
    const uint32_t n = static_cast<uint32_t>(row.size());
    const uint32_t r = CompressDR(n, row.data(), seed.data(), area.data());
    for (size_t g = row.size(); g < area.size(); ++g)
        EXPECT_EQ(area[g], 0xA5) << "wrote past the output area";
    if (r == kCompressFailed)
        return std::nullopt;
    // Rows of 0 or 1 bytes have no room for a shorter delta form. The one success they can report
    // is the length 0 of an unchanged row.
    if (n >= 2) {
        EXPECT_LE(r, CompressDRMaxLength(n));
    } else {
        EXPECT_EQ(r, 0u);
    }
    return Bytes(area.begin(), area.begin() + r);
}

// ---------------------------------------------------------------------------
// Unit-by-unit model of the method-2 grouping rules, and a position-by-
// position model of method 3, each with its bound.

std::optional<Bytes> modelTiff(const Bytes &row, unsigned U)
{
    const size_t units = row.size() / U;
    if (units == 0)
        return std::nullopt;
    for (size_t t = units * U; t < row.size(); ++t)
        if (row[t] != 0)
            return std::nullopt;  // not representable in pixel units
    auto same = [&](size_t a, size_t b) {
        return std::memcmp(&row[a * U], &row[b * U], U) == 0;
    };
    // Control bytes are written late: a zero holds the place, and slot remembers where it is until
    // the group is complete.
    Bytes out{0};
    size_t slot = 0;
    auto reserve = [&] {
        slot = out.size();
        out.push_back(0);
    };
    auto unit = [&](size_t k) { out.insert(out.end(), &row[k * U], &row[k * U] + U); };
    // v is the first unit of the current run, r the length of that run, and L the number of
    // literal units already written behind slot. The current run is still undecided and is not
    // part of L.
    size_t v = 0, r = 1, L = 0;
    for (size_t k = 1; k < units; ++k) {
        if (same(k, v)) {
            ++r;
        } else {
            // A run of three always becomes a repeat, a run of two only when no literal is open.
            // In 02 03 04 05 05 09 09 09 the pair 05 05 therefore stays in the literal, since
            // ending the group for it would save nothing.
            if (r >= 3 || (r == 2 && L == 0)) {
                if (L > 0) {
                    out[slot] = static_cast<uint8_t>(L - 1);
                    reserve();
                }
                // A run of 4 is stored as 253, or FD, and a run of 128 as 129, or 81.
                out[slot] = static_cast<uint8_t>(257 - r);
                unit(v);
                reserve();
                L = 0;
            } else {
                for (size_t e = 0; e < r; ++e)
                    unit(v);
                L += r;
            }
            v = k;
            r = 1;
        }
        // No group may exceed 128 units. An open literal is closed without the current run, which
        // stays pending: after 01 02, a run of nines closes the literal when it reaches 127,
        // because 2 + 127 is 129, and then goes on growing.
        if (L + r >= 129) {
            if (L > 0) {
                out[slot] = static_cast<uint8_t>(L - 1);
            } else {
                // With no literal open the run itself has reached 129. Its first 128 units go out
                // as 81 and the unit, and the one left over starts a new run. v can stay as it is,
                // because the units of the run are equal.
                out[slot] = 0x81;
                unit(v);
                r = 1;
            }
            reserve();
            L = 0;
        }
    }
    // At the end of the row a pair becomes a repeat even after literals, unlike inside the row: 01
    // 02 03 03 gives 01 01 02 FF 03.
    if (r >= 2) {
        if (L > 0) {
            out[slot] = static_cast<uint8_t>(L - 1);
            reserve();
        }
        out[slot] = static_cast<uint8_t>(257 - r);
        unit(v);
    } else {
        // The last single unit joins the literal, so L + 1 units are stored as L. Such a row is
        // then ended by the two bytes FF 00, which count towards its length.
        out[slot] = static_cast<uint8_t>(L);
        unit(v);
        out.push_back(0xFF);
        out.push_back(0x00);
    }
    // The result must be at least one byte shorter than the row. Three equal bytes pass as FE 07,
    // but two equal bytes would need FF 07, the full row length.
    if (out.size() > row.size() - 1)
        return std::nullopt;
    return out;
}

// Builds the expected delta form by walking over the positions and collecting changed bytes in
// pending. A stretch ends at the first unchanged byte or after eight changed ones.
std::optional<Bytes> modelDR(const Bytes &row, const Bytes &seed)
{
    const size_t n = row.size();
    Bytes out;
    Bytes pending;
    size_t lastEnd = 0, lastOffset = 0, start = 0;
    auto emit = [&](size_t end) {
        const size_t offset = start - lastEnd;
        // The upper three bits hold the number of bytes minus one, the lower five the distance
        // from the end of the previous stretch. Two bytes at distance 4 give 24 in hex; 31 in the
        // lower bits means that extension bytes follow.
        out.push_back(static_cast<uint8_t>(((pending.size() - 1) << 5) |
                                           (offset < 31 ? offset : 31)));
        if (offset >= 31) {
            size_t rem = offset - 31;
            for (;;) {
                // Extension bytes are added up until one is below 255, so an exact multiple needs
                // a closing 0. Distance 31 gives 1F 00, distance 286 gives 1F FF 00, and distance
                // 288 gives 1F FF 02.
                const size_t b = std::min<size_t>(rem, 255);
                out.push_back(static_cast<uint8_t>(b));
                if (b < 255)
                    break;
                rem -= 255;
            }
        }
        out.insert(out.end(), pending.begin(), pending.end());
        pending.clear();
        lastEnd = end;
        lastOffset = offset;
    };
    for (size_t i = 0; i < n; ++i) {
        // Tested before the current byte is stored, so a ninth changed byte first sends the full
        // stretch and then begins a new one at distance 0.
        if (!pending.empty() && (row[i] == seed[i] || pending.size() == 8))
            emit(i);
        if (row[i] != seed[i]) {
            if (pending.empty())
                start = i;
            pending.push_back(row[i]);
        }
    }
    // The limit of 1023 applies just to a stretch that is still open at the row end. A single
    // change at position 1100 of 1300 passes, because its stretch was sent at position 1101.
    if (!pending.empty()) {
        emit(n);
        if (lastOffset > 1023)
            return std::nullopt;
    }
    // A non-empty result must be at least two bytes shorter than the row, one byte stricter than
    // method 2. An empty result means that the row equals its seed and is accepted at any width.
    if (!out.empty() && out.size() + 1 >= n)  // reaches n - 1
        return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------
// Row generators

std::mt19937 &rng()
{
    // The fixed seed makes a run repeatable, but all generators share this one engine. A test
    // started alone therefore sees different rows than after other tests, and an added draw
    // changes the rows that follow it.
    static std::mt19937 g(20240611);
    return g;
}

size_t uniform(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng()); }

Bytes randomRow(size_t n, unsigned alphabet = 256)
{
    Bytes r(n);
    for (auto &b : r)
        b = static_cast<uint8_t>(uniform(0, alphabet - 1));
    return r;
}

// Runs of random lengths (1 .. maxRun units of U bytes) of few values.
Bytes runsRow(size_t n, unsigned U, size_t maxRun)
{
    Bytes r;
    while (r.size() < n) {
        Bytes unit(U);
        // Just four values occur, 0, 60, 120 and 180, so neighbouring runs are often equal and
        // merge into longer ones.
        for (auto &b : unit)
            b = static_cast<uint8_t>(uniform(0, 3) * 60);
        const size_t len = uniform(1, maxRun);
        for (size_t e = 0; e < len && r.size() < n; ++e)
            for (unsigned b = 0; b < U && r.size() < n; ++b)
                r.push_back(unit[b]);
    }
    return r;
}

// Sets up to four bytes, and with none the row stays all zero. Draws may hit the same position
// twice.
Bytes mostlyZeroRow(size_t n)
{
    Bytes r(n, 0);
    const size_t k = uniform(0, 4);
    for (size_t e = 0; e < k && n; ++e)
        r[uniform(0, n - 1)] = static_cast<uint8_t>(uniform(1, 255));
    return r;
}

Bytes nearDuplicate(const Bytes &base)
{
    Bytes r = base;
    const size_t k = uniform(0, 12);
    for (size_t e = 0; e < k && !r.empty(); ++e) {
        const size_t at = uniform(0, r.size() - 1);
        const size_t len = uniform(1, 12);
        // Adding 1 to 255 modulo 256 changes the byte for certain, although an overlapping later
        // change can restore it. With k equal to 0 the copy is exact, so callers also get true
        // duplicates.
        for (size_t j = at; j < std::min(r.size(), at + len); ++j)
            r[j] = static_cast<uint8_t>(r[j] + uniform(1, 255));
    }
    return r;
}

// Smooth shading with noise, per unit (photo-like).
Bytes noisyRow(size_t n, unsigned U)
{
    Bytes r(n);
    const int spread = static_cast<int>(uniform(1, 12));
    for (size_t i = 0; i < n; ++i) {
        // The shade rises by one every seven units. The sum stays below 256: 199 for the base, 12
        // for the noise and 20 for the third byte of a pixel make at most 231.
        const int base = static_cast<int>((i / U) / 7 % 200);
        const int noise = static_cast<int>(uniform(0, static_cast<size_t>(spread)));
        r[i] = static_cast<uint8_t>(base + noise + 10 * static_cast<int>(i % U));
    }
    return r;
}

// Picks one of the generators so that the encoders meet rows that shrink well, hardly or not at
// all. U is the unit size that the runs and the shading follow.
Bytes anyRow(size_t n, unsigned U)
{
    switch (uniform(0, 6)) {
    case 0:
        return randomRow(n);
    case 1:
        return randomRow(n, static_cast<unsigned>(uniform(2, 8)));
    case 5:
        return noisyRow(n, U);
    case 6:
        if (U == 3) {
            // Pixels from a small palette: many runs of one, two and three.
            Bytes r;
            const unsigned k = static_cast<unsigned>(uniform(2, 5));
            while (r.size() < n) {
                // The bytes of a pixel are v, v + 1 and v + 2, which differ from each other. Such
                // a row has hardly any byte runs, so its shortening depends on comparing whole
                // pixels.
                const uint8_t v = static_cast<uint8_t>(uniform(0, k - 1) * 40);
                for (unsigned b = 0; b < 3 && r.size() < n; ++b)
                    r.push_back(static_cast<uint8_t>(v + b));
            }
            return r;
        }
        return randomRow(n, 3);
    case 2:
        return runsRow(n, U, uniform(1, 300));
    case 3:
        return mostlyZeroRow(n);
    default:
        return runsRow(n, U, 3);
    }
}

size_t anyWidth()
{
    // Half of the draws use the full range. The others favour very short rows, where the length
    // limits decide, and widths from 120 to 400, where groups reach 128 units.
    switch (uniform(0, 3)) {
    case 0:
        return uniform(1, 40);
    case 1:
        return uniform(120, 400);
    default:
        return uniform(1, 2000);
    }
}

// ---------------------------------------------------------------------------
// Method 2

struct TiffCase {
    const char *name;
    Bytes row;
    bool pixels;
    std::optional<Bytes> expected;
};

// The build runs the scans it was meant to: compress_scalar_test links the
// encoders built with ZL_NO_SIMD, compress_test those of the normal build.
TEST(Compress, ScansOfThisBuild)
{
#if defined(ZL_EXPECT_WORD_SCANS)
    EXPECT_STREQ(CompressScanKind(), "words");
#elif defined(__SSE2__)
    EXPECT_STREQ(CompressScanKind(), "sse2");
#else
    EXPECT_STREQ(CompressScanKind(), "words");
#endif
}

TEST(CmpressTiff, ExactBytes)
{
    Bytes ramp130;
    for (int i = 0; i < 130; ++i)
        ramp130.push_back(static_cast<uint8_t>(i));
    Bytes ramp200;
    for (int i = 0; i < 200; ++i)
        ramp200.push_back(static_cast<uint8_t>(i));
    Bytes ramp128;
    for (int i = 0; i < 128; ++i)
        ramp128.push_back(static_cast<uint8_t>(i));

    // In the first case, four 01 give FD 01, the five bytes 02 03 04 05 05 give a literal with
    // control byte 04, six 09 give FB 09, fifteen zeros give F2 00, and the two last bytes are a
    // literal closed by FF 00.
    const TiffCase cases[] = {
        {"pair inside a literal stays literal, single end gets FF 00",
         cat({hex("01 01 01 01 02 03 04 05 05 09 09 09 09 09 09"), repeat(0, 15), hex("07 08")}),
         false, hex("FD 01 04 02 03 04 05 05 FB 09 F2 00 01 07 08 FF 00")},
        {"200 equal bytes: 128 then 72", repeat(7, 200), false, hex("81 07 B9 07")},
        {"literal of 128, literal of 2, repeat of 70", cat({ramp130, repeat(5, 70)}), false,
         cat({hex("7F"), ramp128, hex("01 80 81 BB 05")})},
        {"200 distinct bytes do not shorten", ramp200, false, std::nullopt},
        {"two-run at a group start is a repeat", cat({hex("03 03 04 05 05"), repeat(6, 10)}), false,
         hex("FF 03 02 04 05 05 F7 06")},
        {"pixels", cat({repeat(0, 0), hex("0A 14 1E 0A 14 1E 0A 14 1E 0A 14 1E 0A 14 1E"),
                        hex("01 02 03 04 05 06"), repeat(0, 12)}),
         true, hex("FC 0A 14 1E 01 01 02 03 04 05 06 FD 00 00 00")},
        {"one byte fails", hex("07"), false, std::nullopt},
        {"two equal bytes would need the whole row", hex("07 07"), false, std::nullopt},
        {"three equal bytes", hex("07 07 07"), false, hex("FE 07")},
        {"run of 129 then a single", cat({repeat(9, 129), hex("01")}), false,
         hex("81 09 01 09 01 FF 00")},
        {"run of 129 ends the row", cat({hex("01 02"), repeat(9, 129)}), false,
         hex("01 01 02 81 09 00 09 FF 00")},
        {"run of 130 after a literal", cat({hex("01 02"), repeat(9, 130)}), false,
         hex("01 01 02 81 09 FF 09")},
        {"final two-run after literals is a repeat", cat({repeat(4, 10), hex("01 02 03 03")}), false,
         hex("F7 04 01 01 02 FF 03")},
        {"pixel row shorter than a pixel", hex("01 02"), true, std::nullopt},
        {"one pixel fails", hex("01 02 03"), true, std::nullopt},
        {"one pixel and two bytes fail", hex("01 02 03 00 00"), true, std::nullopt},
        {"trailing bytes after the pixels are dropped when zero",
         cat({repeat(0xFF, 30), hex("00 00")}), true, hex("F7 FF FF FF")},
        {"trailing non-zero bytes cannot be carried", cat({repeat(0xFF, 30), hex("00 01")}), true,
         std::nullopt},
    };
    for (const TiffCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = runTiff(c.row, c.pixels);
        // An assertion, because the comparison below reads both optionals and needs the expected
        // one to hold a value whenever the encoder delivered one.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(CmpressTiff, LiteralGroupsCloseAt128)
{
    // 300 distinct-neighbour bytes between two long runs: literals of 128,
    // 128 and 44 units.
    Bytes mid;
    for (int i = 0; i < 300; ++i)
        mid.push_back(static_cast<uint8_t>(i % 2 ? 0x10 : 0x20));
    // The runs of 200 at both ends pay for the literals. The 300 alternating bytes cost three
    // control bytes, which alone would make the result longer than its input.
    const Bytes row = cat({repeat(1, 200), mid, repeat(2, 200)});
    const auto got = runTiff(row, false);
    ASSERT_TRUE(got);
    Bytes expect = hex("81 01 B9 01 7F");
    expect.insert(expect.end(), mid.begin(), mid.begin() + 128);
    expect.push_back(0x7F);
    expect.insert(expect.end(), mid.begin() + 128, mid.begin() + 256);
    expect.push_back(43);
    expect.insert(expect.end(), mid.begin() + 256, mid.end());
    const Bytes tail = hex("81 02 B9 02");
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(*got, expect);
}

TEST(CmpressTiff, AgreesWithUnitModel)
{
    for (int iter = 0; iter < 20000; ++iter) {
        // Odd iterations use pixels. Rounding a width of 1 or 2 down to whole pixels gives 0, so
        // the empty row is covered as well.
        const unsigned U = iter % 2 ? 3 : 1;
        size_t n = anyWidth();
        if (iter % 7 == 0 && U == 3)
            n = n / 3 * 3;
        Bytes row = anyRow(n, U);
        // Most pixel rows get a zero tail behind the last whole pixel. Every fifth iteration keeps
        // the tail as drawn, which usually forces a refusal.
        if (U == 3 && iter % 5 != 0)
            for (size_t t = n / 3 * 3; t < n; ++t)
                row[t] = 0;
        SCOPED_TRACE("iteration " + std::to_string(iter) + " width " + std::to_string(n));
        const auto model = modelTiff(row, U);
        const auto got = runTiff(row, U == 3);
        ASSERT_EQ(got.has_value(), model.has_value());
        if (got) {
            ASSERT_EQ(*got, *model);
        }
    }
}

TEST(CmpressTiff, RoundTripsThroughTheReader)
{
    for (int iter = 0; iter < 3000; ++iter) {
        const unsigned U = iter % 2 ? 3 : 1;
        const size_t n = anyWidth();
        Bytes row = anyRow(n, U);
        // Pixel encoding drops a zero tail. The buffer for the decoded row starts as zeros, so the
        // dropped bytes still compare equal.
        if (U == 3)
            for (size_t t = n / 3 * 3; t < n; ++t)
                row[t] = 0;
        const auto got = runTiff(row, U == 3);
        if (!got)
            continue;
        Bytes back(n, 0);
        zlpcl::RowInfo info;
        std::string why;
        ASSERT_TRUE(zlpcl::decodeMethod2(*got, U, back, &info, &why)) << why;
        EXPECT_EQ(back, row);
        if (U == 1) {
            // In byte mode the closing FF 00 reads as a repeat of two zero bytes, which takes the
            // decoded extent to two bytes past the row.
            EXPECT_TRUE(info.extent == n || (info.endsInFF00 && info.extent == n + 2));
        } else {
            EXPECT_EQ(info.extent, n / 3 * 3);
        }
    }
}

// ---------------------------------------------------------------------------
// Method 3

TEST(CompressDR, ExactBytes)
{
    struct Case {
        const char *name;
        size_t n;
        std::vector<std::pair<size_t, uint8_t>> changes;
        std::optional<Bytes> expected;
    };
    const Bytes long400 = hex("FF 45 01 02 03 04 05 06 07 08 40 09 0A 0B 1F FF 02 0C");
    // In the first case the last change is at 39 and the previous stretch ended at 7. The distance
    // is 32, written as 1F and the extension 01. In the second, eleven changed bytes split into
    // eight and three, and the later command 40 has distance 0.
    const Case cases[] = {
        {"40 bytes", 40, {{0, 1}, {5, 2}, {6, 3}, {39, 9}}, hex("00 01 24 02 03 1F 01 09")},
        {"400 bytes, split stretch and extension 255 2", 400,
         {{100, 1}, {101, 2}, {102, 3}, {103, 4}, {104, 5}, {105, 6}, {106, 7}, {107, 8},
          {108, 9}, {109, 10}, {110, 11}, {399, 12}},
         long400},
        {"identical row", 40, {}, Bytes{}},
        {"offset 31 carries one extension byte 0", 40, {{31, 1}}, hex("1F 00 01")},
        {"offset 286 carries 255 then 0", 400, {{286, 1}}, hex("1F FF 00 01")},
        {"a last change 1023 after the start, at the row end, is accepted", 1024, {{1023, 1}},
         hex("1F FF FF FF E3 01")},
        {"a last change 1024 after the start, at the row end, fails", 1025, {{1024, 1}},
         std::nullopt},
        {"a gap over 1023 before a change at the row end fails", 1300, {{0, 1}, {1299, 2}},
         std::nullopt},
        {"the cap does not apply to a stretch that ends inside the row", 1300, {{1100, 1}},
         hex("1F FF FF FF FF 31 01")},
        {"nor to commands before the last", 1300, {{1100, 1}, {1102, 2}},
         hex("1F FF FF FF FF 31 01 01 02")},
        {"the last of a split stretch has offset 0", 1300,
         {{1100, 1}, {1101, 1}, {1102, 1}, {1103, 1}, {1104, 1}, {1105, 1}, {1106, 1}, {1107, 1},
          {1108, 2}},
         hex("FF FF FF FF FF 31 01 01 01 01 01 01 01 01 00 02")},
        {"result n - 2 is the largest accepted", 5, {{0, 1}, {1, 2}}, hex("20 01 02")},
        {"result n - 1 fails", 4, {{0, 1}, {1, 2}}, std::nullopt},
        {"one-byte row that changed", 1, {{0, 1}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes seed(c.n, 0);
        Bytes row(c.n, 0);
        // Seed and row both start as zeros, so the listed positions are exactly the differences,
        // provided their values are not zero.
        for (auto [at, v] : c.changes)
            row[at] = v;
        const auto got = runDR(row, seed);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
    uint8_t dummy = 0;
    // An empty row has nothing to change, so the answer is length 0 and not the failure code.
    EXPECT_EQ(CompressDR(0, &dummy, &dummy, &dummy), 0u);
}

TEST(CompressDR, AgreesWithPositionModelAndRoundTrips)
{
    for (int iter = 0; iter < 6000; ++iter) {
        const size_t n = anyWidth();
        Bytes seed = anyRow(n, 1);
        Bytes row;
        switch (iter % 4) {
        case 0:
            row = nearDuplicate(seed);
            break;
        case 1:
            row = anyRow(n, 1);
            break;
        case 2: {
            // A far last change, around the 1023 cap.
            row = seed;
            if (n > 4) {
                // With the first change at position p, the distance to the last byte is n - 2 - p.
                // For p equal to 0 the limit of 1023 is passed from width 1026 on, so the drawn
                // widths fall on both sides.
                row[uniform(0, 3)] ^= 1;
                row[n - 1] ^= 0x80;
            }
            break;
        }
        default:
            row = nearDuplicate(nearDuplicate(seed));
        }
        SCOPED_TRACE("iteration " + std::to_string(iter) + " width " + std::to_string(n));
        const auto model = modelDR(row, seed);
        const auto got = runDR(row, seed);
        ASSERT_EQ(got.has_value(), model.has_value());
        if (!got)
            continue;
        ASSERT_EQ(*got, *model);
        // The decoder works in place: it starts from the seed and overwrites the changed bytes.
        Bytes back = seed;
        std::string why;
        ASSERT_TRUE(zlpcl::decodeMethod3(*got, back, nullptr, &why)) << why;
        EXPECT_EQ(back, row);
    }
}

// ---------------------------------------------------------------------------
// Method-5 writer

struct Writer {
    explicit Writer(uint32_t rowBytes) : h(StartCompress(rowBytes)) {}
    ~Writer() { EndCompress(h); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // One WriteCompress call over the given rows.
    Bytes write(const Bytes &rows, bool pixels, int32_t *consumed,
                std::optional<int32_t> byteCount = std::nullopt)
    {
        // Starts at -1 so that a call which sets no length fails the range check below.
        int32_t length = -1;
        const unsigned char *b =
            WriteCompress(h, rows.data(), byteCount.value_or(static_cast<int32_t>(rows.size())),
                          pixels, consumed, &length);
        EXPECT_NE(b, nullptr);
        if (!b)
            return {};
        EXPECT_GE(length, 0);
        EXPECT_LE(length, static_cast<int32_t>(kMaxBlockBytes));
        // Copies the block out, as the returned pointer belongs to the writer and a later call may
        // reuse that memory.
        return Bytes(b, b + length);
    }

    CompressHandle h;
};

Bytes rowsOf(std::initializer_list<Bytes> rows)
{
    return cat(rows);
}

// The expected form of a row record: the type, the payload length as two bytes with the high one
// first, then the payload.
Bytes record(uint8_t type, const Bytes &payload)
{
    Bytes r;
    r.reserve(3 + payload.size());
    r.push_back(type);
    r.push_back(static_cast<uint8_t>(payload.size() >> 8));
    r.push_back(static_cast<uint8_t>(payload.size()));
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// Has the same three-byte head as a row record, but the number is a count of rows and no payload
// follows. For 256 rows of zeros this gives 04 01 00.
Bytes countRecord(uint8_t type, unsigned count)
{
    return {type, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

TEST(WriteCompress, EdgeCases)
{
    {
        SCOPED_TRACE("256 zero rows");
        Writer w(100);
        int32_t consumed = 0;
        EXPECT_EQ(w.write(Bytes(100 * 256, 0), false, &consumed), countRecord(4, 256));
        EXPECT_EQ(consumed, 100 * 256);
    }
    {
        SCOPED_TRACE("more than 256 rows offered: 256 taken");
        Writer w(10);
        int32_t consumed = 0;
        EXPECT_EQ(w.write(Bytes(10 * 300, 0), false, &consumed), countRecord(4, 256));
        EXPECT_EQ(consumed, 10 * 256);
    }
    {
        SCOPED_TRACE("a row and 255 copies");
        Writer w(40);
        const Bytes a = cat({repeat(7, 20), hex("01 02 03"), repeat(9, 17)});
        Bytes rows;
        for (int i = 0; i < 256; ++i)
            rows.insert(rows.end(), a.begin(), a.end());
        int32_t consumed = 0;
        // Twenty sevens give ED, as 257 - 20 is 237, the three single bytes form a literal, and
        // seventeen nines give F0. The 255 copies take just three more bytes.
        const Bytes expect = cat({record(2, hex("ED 07 02 01 02 03 F0 09")), countRecord(5, 255)});
        EXPECT_EQ(w.write(rows, false, &consumed), expect);
        EXPECT_EQ(consumed, 40 * 256);
    }
    {
        SCOPED_TRACE("A 0 0 A: the last A is a delta row against the zero row");
        Writer w(40);
        Bytes a(40, 0);
        a[3] = 5;
        a[30] = 6;
        int32_t consumed = 0;
        const Bytes got = w.write(rowsOf({a, Bytes(40, 0), Bytes(40, 0), a}), false, &consumed);
        // As a run-length row A takes ten bytes. As a delta row it takes four: the 5 at distance
        // 3, then the 6 at distance 26, since 30 - 4 is 26. Zero rows thus become the seed
        // although they are sent as a count.
        const Bytes aTiff = hex("FE 00 00 05 E7 00 00 06 F8 00");
        const Bytes aDelta = hex("03 05 1A 06");
        EXPECT_EQ(got, cat({record(2, aTiff), countRecord(4, 2), record(3, aDelta)}));
        EXPECT_EQ(consumed, 160);
    }
    {
        SCOPED_TRACE("a row no method shortens is sent unencoded");
        Writer w(6);
        const Bytes a = hex("01 02 03 04 05 06");
        int32_t consumed = 0;
        EXPECT_EQ(w.write(a, false, &consumed), record(0, a));
        EXPECT_EQ(consumed, 6);
    }
    {
        SCOPED_TRACE("byteCount below one row");
        Writer w(100);
        // A non-zero start value proves that the call sets consumed to 0 and does not merely leave
        // it alone.
        int32_t consumed = 7;
        EXPECT_TRUE(w.write(Bytes(100, 1), false, &consumed, 99).empty());
        EXPECT_EQ(consumed, 0);
        EXPECT_TRUE(w.write(Bytes(100, 1), false, &consumed, 0).empty());
        EXPECT_TRUE(w.write(Bytes(100, 1), false, &consumed, -5).empty());
        EXPECT_EQ(consumed, 0);
    }
}

TEST(WriteCompress, TieBetweenMethodsGoesToDeltaRow)
{
    // Row 2 differs from row 1 in its first four bytes; its run-length form
    // FD 09 F9 01 and its delta form 60 09 09 09 09 are 4 and 5 bytes; make
    // the delta 4 bytes: three changed bytes.
    Writer w(11);
    const Bytes r1 = repeat(1, 11);
    const Bytes r2 = cat({repeat(9, 3), repeat(1, 8)});  // tiff FE 09 F9 01 (4); delta 40 09 09 09 (4)
    int32_t consumed = 0;
    const Bytes got = w.write(rowsOf({r1, r2}), false, &consumed);
    // Both forms of the second row take four bytes, so the record type 3 shows which one wins. The
    // first row has no seed and can only use run-length: eleven equal bytes give F6 01.
    EXPECT_EQ(got, cat({record(2, hex("F6 01")), record(3, hex("40 09 09 09"))}));
}

TEST(WriteCompress, PixelModeUsesPixelRuns)
{
    Writer w(30);
    const Bytes row = cat({repeat(0xFF, 27), hex("10 20 30")});
    int32_t consumed = 0;
    // Nine white pixels give F8 and one pixel of data. The last pixel is a literal of one unit,
    // closed by FF 00.
    EXPECT_EQ(w.write(row, true, &consumed), record(2, hex("F8 FF FF FF 00 10 20 30 FF 00")));
    EXPECT_EQ(consumed, 30);
}

TEST(WriteCompress, NullArguments)
{
    Writer w(10);
    const Bytes rows(10, 1);
    int32_t consumed = 5, length = 5;
    EXPECT_EQ(WriteCompress(nullptr, rows.data(), 10, false, &consumed, &length), nullptr);
    EXPECT_EQ(WriteCompress(w.h, nullptr, 10, false, &consumed, &length), nullptr);
    EXPECT_EQ(WriteCompress(w.h, rows.data(), 10, false, nullptr, &length), nullptr);
    EXPECT_EQ(WriteCompress(w.h, rows.data(), 10, false, &consumed, nullptr), nullptr);
    // The calls with a missing argument must leave the outputs of the caller untouched.
    EXPECT_EQ(consumed, 5);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(StartCompress(0), nullptr);
    EndCompress(nullptr);
}

TEST(WriteCompress, FullBlockStopsAtARowBoundary)
{
    // 200 random rows of 300 bytes cannot all fit into 32767 bytes.
    const uint32_t n = 300;
    Bytes rows;
    for (int i = 0; i < 200; ++i) {
        const Bytes r = randomRow(n);
        rows.insert(rows.end(), r.begin(), r.end());
    }
    Writer w(n);
    int32_t consumed = 0;
    const Bytes first = w.write(rows, false, &consumed);
    // Each row takes its 300 bytes and a three-byte head, so 32767 / 303 gives 108 rows. The 43
    // bytes left over cannot hold another one.
    const int32_t fit = (32767 / (n + 3));
    EXPECT_EQ(consumed, fit * static_cast<int32_t>(n));
    EXPECT_EQ(first.size(), static_cast<size_t>(fit) * (n + 3));
    // The next call starts with a row that has no seed: never a delta row.
    const Bytes rest(rows.begin() + consumed, rows.end());
    const Bytes second = w.write(rest, false, &consumed);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0], 0);
}

TEST(WriteCompress, RowTooWideForAnEmptyBlockIsNotTaken)
{
    const uint32_t n = 32765;  // 32765 + 3 > 32767
    Writer w(n);
    const Bytes row = randomRow(n);
    int32_t consumed = 9;
    EXPECT_TRUE(w.write(row, false, &consumed).empty());
    EXPECT_EQ(consumed, 0);
    // The same width shortened by run-length is taken.
    const Bytes runs = repeat(3, n);
    EXPECT_FALSE(w.write(runs, false, &consumed).empty());
    EXPECT_EQ(consumed, static_cast<int32_t>(n));
}

TEST(WriteCompress, CountFlushedBeforeAFailingRowStaysInTheBlock)
{
    // Rows of 16000 random bytes: two fit (32006); a third row after two
    // duplicates of the second does not, but the duplicate record is kept.
    const uint32_t n = 16000;
    const Bytes a = randomRow(n);
    const Bytes b = randomRow(n);
    const Bytes c = randomRow(n);
    Writer w(n);
    int32_t consumed = 0;
    const Bytes got = w.write(rowsOf({a, b, b, b, c}), false, &consumed);
    // Four rows are reported, the two duplicates among them. The refused row c is not counted,
    // although it caused the duplicate record to be written.
    EXPECT_EQ(consumed, static_cast<int32_t>(4 * n));
    EXPECT_EQ(got, cat({record(0, a), record(0, b), countRecord(5, 2)}));
}

// The writer as the page pipeline drives it: requests of up to 256 rows until
// the band is done; the reader gives every row back.
struct Band {
    std::vector<Bytes> blocks;
    Bytes decoded;
    zlpcl::RecordCounts counts;
};

// Sends rows in requests of up to 256, decodes every block at once and collects the result. rows
// must hold whole rows of n bytes. The writer may take fewer rows than requested, so the position
// moves on by consumed and not by the request.
Band sendBand(const Bytes &rows, uint32_t n, bool pixels)
{
    Band band;
    Writer w(n);
    const size_t total = rows.size() / n;
    size_t done = 0;
    std::vector<uint8_t> seed(n, 0);
    while (done < total) {
        const size_t request = std::min<size_t>(total - done, 256);
        int32_t consumed = 0;
        Bytes chunk(rows.begin() + static_cast<long>(done * n),
                    rows.begin() + static_cast<long>((done + request) * n));
        const Bytes block = w.write(chunk, pixels, &consumed);
        EXPECT_GT(consumed, 0);
        EXPECT_EQ(consumed % static_cast<int32_t>(n), 0);
        // The expectations above do not stop the loop, and without progress it would run forever.
        if (consumed <= 0)
            break;
        std::string why;
        EXPECT_TRUE(zlpcl::decodeMethod5Block(block, n, pixels ? 3 : 1, seed, band.decoded,
                                              &band.counts, &why))
            << why;
        band.blocks.push_back(block);
        done += static_cast<size_t>(consumed) / n;
    }
    return band;
}

TEST(WriteCompress, BandsRoundTripThroughTheReader)
{
    for (int iter = 0; iter < 150; ++iter) {
        const bool pixels = iter % 2 == 1;
        uint32_t n = static_cast<uint32_t>(anyWidth());
        // Two thirds of the pixel iterations use whole pixels, with 3 as the smallest width. The
        // rest may leave one or two bytes over.
        if (pixels && iter % 3)
            n = std::max<uint32_t>(3, n / 3 * 3);
        const size_t rowCount = uniform(1, 600);
        Bytes rows;
        Bytes prev(n, 0);
        for (size_t r = 0; r < rowCount; ++r) {
            Bytes row;
            switch (uniform(0, 6)) {
            case 0:
                row = Bytes(n, 0);
                break;
            case 1:
                row = prev;
                break;
            case 2:
                row = nearDuplicate(prev);
                break;
            default:
                row = anyRow(n, pixels ? 3 : 1);
            }
            // About half of the rows with left-over bytes get a zero tail. The others may keep
            // non-zero bytes there, which pixel encoding cannot carry, so the writer has to use
            // another method.
            if (pixels && n % 3 && uniform(0, 1))
                for (size_t t = n / 3 * 3; t < n; ++t)
                    row[t] = 0;
            rows.insert(rows.end(), row.begin(), row.end());
            prev = row;
        }
        SCOPED_TRACE("iteration " + std::to_string(iter) + " width " + std::to_string(n));
        const Band band = sendBand(rows, n, pixels);
        ASSERT_EQ(band.decoded.size(), rows.size());
        ASSERT_TRUE(band.decoded == rows);
    }
}

// The writer's decisions against a step-by-step model that uses the public
// encoders: same records, same block boundaries.
Bytes modelBlock(const Bytes &rows, uint32_t n, bool pixels, int32_t *consumed)
{
    Bytes block;
    const size_t count = std::min<size_t>(rows.size() / n, 256);
    const uint8_t *seed = nullptr;
    // Zero rows and duplicates are counted first and written later. At most one of the two counts
    // is above zero, because each kind of row writes out the other count before it adds to its
    // own.
    int empty = 0, dup = 0;
    *consumed = 0;
    auto room = [&](size_t k) { return block.size() + k <= kMaxBlockBytes; };
    auto put = [&](uint8_t t, size_t v) {
        block.push_back(t);
        block.push_back(static_cast<uint8_t>(v >> 8));
        block.push_back(static_cast<uint8_t>(v));
    };
    Bytes tiff(n), delta(n);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t *row = rows.data() + k * n;
        const bool last = k + 1 == count;
        const bool isEmpty = std::all_of(row, row + n, [](uint8_t b) { return b == 0; });
        bool taken = true;
        // The loop body runs once; it exists so that break can leave the decision for this row
        // early. With taken still true the row is accepted, otherwise the block ends before it.
        do {
            if (isEmpty) {
                if (dup) {
                    if (!room(3)) { taken = false; break; }
                    put(5, dup);
                    dup = 0;
                }
                // A row is counted only while three bytes are free, and the block does not grow
                // while a count is pending. The record for that count therefore fits when it is
                // written later.
                if (!room(3)) { taken = false; break; }
                ++empty;
                // The last row offered does not wait for a successor but goes on to the code
                // below, which writes out the count.
                if (!last)
                    break;
            }
            if (empty) {
                if (!room(3)) { taken = false; break; }
                put(4, empty);
                empty = 0;
            }
            if (isEmpty)
                break;
            bool isDup = false;
            // A zero row never gets here, so zeros after zeros are counted as type 4 and not as
            // duplicates.
            if (seed && std::memcmp(row, seed, n) == 0) {
                if (!room(3)) { taken = false; break; }
                ++dup;
                if (!last)
                    break;
                isDup = true;
            }
            if (dup) {
                if (!room(3)) { taken = false; break; }
                put(5, dup);
                dup = 0;
            }
            if (isDup)
                break;
            const uint32_t t = pixels ? CmpressTiff3(n, row, tiff.data()) : CmpressTiff(n, row, tiff.data());
            // The first row of a block has no seed, which rules out a delta row and leaves
            // run-length or the unencoded form.
            const uint32_t d = seed ? CompressDR(n, row, seed, delta.data()) : kCompressFailed;
            uint8_t method;
            const uint8_t *payload;
            uint32_t len;
            if (t == kCompressFailed && d == kCompressFailed) {
                // Run-length wins only when it is strictly shorter, so a tie goes to the delta
                // row. The unencoded row is used when both encoders refuse.
                method = 0, payload = row, len = n;
            } else if (t != kCompressFailed && (d == kCompressFailed || t < d)) {
                method = 2, payload = tiff.data(), len = t;
            } else {
                method = 3, payload = delta.data(), len = d;
            }
            if (!room(3 + len)) { taken = false; break; }
            put(method, len);
            block.insert(block.end(), payload, payload + len);
        } while (false);
        if (!taken)
            break;
        // Set for every accepted row, zero rows and duplicates included, so the next delta refers
        // to the row directly above it.
        seed = row;
        *consumed += static_cast<int32_t>(n);
    }
    return block;
}

TEST(WriteCompress, AgreesWithStepModel)
{
    for (int iter = 0; iter < 300; ++iter) {
        const bool pixels = iter % 2 == 1;
        // Every tenth iteration uses wide rows. At 9000 bytes an unencoded block is full after
        // three rows, so the size limit and not the limit of 256 rows ends it.
        uint32_t n = static_cast<uint32_t>(iter % 10 == 0 ? uniform(3000, 9000) : anyWidth());
        if (pixels)
            n = std::max<uint32_t>(3, n / 3 * 3);
        // Up to 300 rows are offered in a single call, so some iterations also pass the limit of
        // 256.
        const size_t rowCount = uniform(1, 300);
        Bytes rows;
        Bytes prev = anyRow(n, pixels ? 3 : 1);
        for (size_t r = 0; r < rowCount; ++r) {
            Bytes row;
            switch (uniform(0, 5)) {
            case 0:
                row = Bytes(n, 0);
                break;
            case 1:
                row = prev;
                break;
            case 2:
            case 3:
                row = nearDuplicate(prev);
                break;
            default:
                row = anyRow(n, pixels ? 3 : 1);
            }
            rows.insert(rows.end(), row.begin(), row.end());
            prev = row;
        }
        SCOPED_TRACE("iteration " + std::to_string(iter) + " width " + std::to_string(n));
        int32_t expectConsumed = 0;
        const Bytes expect = modelBlock(rows, n, pixels, &expectConsumed);
        Writer w(n);
        int32_t consumed = -1;
        const Bytes got = w.write(rows, pixels, &consumed);
        ASSERT_EQ(consumed, expectConsumed);
        ASSERT_EQ(got, expect);
    }
}

// ---------------------------------------------------------------------------
// Writer helpers that nothing in the filter calls

TEST(WriteCmpBuffer, AppendsWhileItFits)
{
    Writer w(10);
    int32_t consumed = 0;
    w.write(Bytes(10, 0), false, &consumed);  // block: 04 00 01
    // The three bytes already in the block and these 32764 make exactly 32767. The append may fill
    // the block to its last byte, and one byte more is refused.
    const Bytes data(32764, 0xEE);
    uint32_t written = 0;
    EXPECT_TRUE(WriteCmpBuffer(w.h, data.data(), 32764, &written));
    EXPECT_EQ(written, 32764u);
    EXPECT_FALSE(WriteCmpBuffer(w.h, data.data(), 1, &written));
    EXPECT_FALSE(WriteCmpBuffer(w.h, nullptr, 0, &written));
    EXPECT_FALSE(WriteCmpBuffer(w.h, data.data(), 0, nullptr));
    // The refused calls must not have moved the write position.
    EXPECT_EQ(w.h->blockPtr - w.h->blockStart, 32767);
}

TEST(SingleRowCompression, TransfersRoundTripAndSwitchMethodsOnlyWhenNeeded)
{
    const uint32_t n = 60;
    Writer w(n);
    int32_t consumed = 0;
    w.write(Bytes(n, 0), false, &consumed);  // resets the block
    // The call above left a count record in the block. Moving the position back to the start drops
    // it, so that the block holds nothing but the transfers made below.
    w.h->blockPtr = w.h->blockStart;

    std::vector<Bytes> rows;
    rows.push_back(randomRow(n));  // unencoded
    rows.push_back(repeat(4, n));  // run-length
    Bytes r3 = rows.back();
    r3[7] = 1;
    rows.push_back(r3);           // delta row
    rows.push_back(randomRow(n));  // unencoded again
    rows.push_back(repeat(4, n));

    // No method is in force yet, so the first transfer has to name one. The variable is passed to
    // each call again and carries the method from one transfer to the next.
    int32_t method = -1;
    std::vector<int32_t> methods;
    const uint8_t *seed = nullptr;
    for (const Bytes &r : rows) {
        // This function takes its rows from the handle and not as arguments, so both pointers are
        // set before each call. The first row has no seed.
        w.h->row = r.data();
        w.h->seedRow = seed;
        int32_t length = 0;
        ASSERT_TRUE(SingleRowCompression(w.h, &length, true, &method));
        methods.push_back(method);
        seed = r.data();
    }
    EXPECT_EQ(methods, (std::vector<int32_t>{0, 2, 3, 0, 2}));
    const std::string block(reinterpret_cast<const char *>(w.h->blockStart),
                            static_cast<size_t>(w.h->blockPtr - w.h->blockStart));
    const std::string head = "\x1b*b0M\x1b*b60W";
    EXPECT_EQ(block.substr(0, head.size()), head);
    // Sixty equal bytes give C5 04, as 257 - 60 is 197. The next row differs from it at position 7
    // alone and needs just 07 01 as a delta row.
    EXPECT_NE(block.find("\x1b*b2M\x1b*b2W\xC5\x04"), std::string::npos);
    EXPECT_NE(block.find("\x1b*b3M\x1b*b2W\x07\x01"), std::string::npos);

    // Wraps the transfers into a small raster page for the reader: 480 pixels across, which is 60
    // bytes at one bit each, and five rows, followed by the end of the raster and a form feed.
    const std::string stream = "\x1b*r480S\x1b*r5T\x1b*r3A" + block + "\x1b*rC\x0c";
    zlpcl::Options options;
    options.bytesPerRow = n;
    const zlpcl::Job job = zlpcl::parseJob(stream, options);
    ASSERT_TRUE(job.ok()) << job.errors.front();
    ASSERT_EQ(job.pages.size(), 1u);
    ASSERT_EQ(job.pages[0].rowCount, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto got = job.pages[0].row(i);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), rows[i].begin())) << "row " << i;
    }
}

TEST(SingleRowCompression, RefusesWhenTheBlockIsFull)
{
    const uint32_t n = 20000;
    Writer w(n);
    const Bytes r = randomRow(n);
    w.h->row = r.data();
    w.h->seedRow = nullptr;
    w.h->blockPtr = w.h->blockStart;
    int32_t method = 0, length = 0;
    ASSERT_TRUE(SingleRowCompression(w.h, &length, false, &method));
    // Method 0 is already in force, so no method command is sent. The nine bytes of the transfer
    // command and the row make up the whole length.
    EXPECT_EQ(length, static_cast<int32_t>(n + 9));  // "\x1b*b20000W" + row
    unsigned char *before = w.h->blockPtr;
    EXPECT_FALSE(SingleRowCompression(w.h, &length, false, &method));
    // A second transfer of 20009 bytes would pass 32767. The refusal must leave the position where
    // it was, with no half-written command behind it.
    EXPECT_EQ(w.h->blockPtr, before);
}

}  // namespace
