// Row encoders and the method-5 writer on rows of a 600-dpi Letter page:
// 5,100 pixels, colour (15,300 bytes, pixel runs) and grey (5,100 bytes).
// Content: text-like (white with glyph strokes, rows close to their
// neighbours), photo-like (smooth shading with noise) and white.
//
// The WriteCompress cases encode a whole 6,600-row page band by band (the
// way the page pipeline calls it); their time is the time per page.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 5100;
constexpr uint32_t kHeight = 6600;

// The values index the page cache in page(), so they must stay within 0 to 2 unless its array
// grows.
enum Kind { Text = 0, Photo = 1, White = 2 };

// A page of rows, bpp bytes per pixel.
Bytes makePage(Kind kind, unsigned bpp, uint32_t height = kHeight)
{
    const size_t rowBytes = static_cast<size_t>(kWidth) * bpp;
    Bytes page(rowBytes * height, 0xFF);
    // The fixed seed makes the same page on each run, so that timings and output sizes can be
    // compared.
    std::mt19937 rng(1234);
    if (kind == White)
        return page;
    if (kind == Photo) {
        // Smooth shading with the same noise on the three channels; grey
        // rows are the pipeline's (77 r + 151 g + 28 b) >> 8.
        std::uniform_int_distribution<int> noise(-8, 8);
        // Clamping comes before the cast, as converting a double outside the byte's range is
        // undefined. With the present amplitudes red stays between 20 and 236, so the limits
        // matter only if these are raised.
        auto clip = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const double fx = static_cast<double>(x) / kWidth;
                const double fy = static_cast<double>(y) / height;
                // Drawn once for each pixel whatever bpp is, so the grey page is the exact grey
                // version of the colour page.
                const int n = noise(rng);
                const uint8_t r = clip(128 + 100 * std::sin(6.0 * fx + 2.0 * fy) + n);
                const uint8_t g = clip(128 + 90 * std::sin(4.0 * fy + 1.0 + 3.0 * fx * fy) + n);
                const uint8_t b = clip(128 + 80 * std::cos(5.0 * (fx - fy)) + n);
                uint8_t *px = &page[y * rowBytes + x * bpp];
                if (bpp == 3) {
                    px[0] = r;
                    px[1] = g;
                    px[2] = b;
                } else {
                    // The weights add up to 256, so equal channels keep their value: 200 in all
                    // three gives 200.
                    px[0] = static_cast<uint8_t>((77 * r + 151 * g + 28 * b) >> 8);
                }
            }
        return page;
    }
    // Text: lines of 100 rows (about 12 pt at 600 dpi), glyph cells of 36
    // pixels with vertical stems and horizontal bars, margins of white.
    std::uniform_int_distribution<int> pick(0, 99);
    const uint32_t lineHeight = 100;
    // At 6600 rows the line tops run from 300 to 6100, 59 lines in all. The height must be at
    // least 300 here, or the unsigned subtraction wraps round.
    for (uint32_t top = 300; top + lineHeight < height - 300; top += lineHeight) {
        for (uint32_t cell = 300; cell + 36 < kWidth - 300; cell += 36) {
            if (pick(rng) < 15)
                continue;  // word space
            // Glyphs start 20 to 29 rows below the line's top and end at 70, so their stems are 41
            // to 50 rows high.
            const uint32_t glyphTop = top + 20 + static_cast<uint32_t>(pick(rng) % 10);
            const uint32_t glyphBottom = top + 70;
            const int stems = 1 + pick(rng) % 3;
            for (int s = 0; s < stems; ++s) {
                // A stem starts 4 to 27 pixels into the cell and is 5 wide, so it ends at pixel 31
                // at the latest and stays inside the 36.
                const uint32_t x0 = cell + 4 + static_cast<uint32_t>(pick(rng) % 24);
                for (uint32_t y = glyphTop; y < glyphBottom; ++y)
                    for (uint32_t x = x0; x < x0 + 5; ++x)
                        for (unsigned c = 0; c < bpp; ++c)
                            page[y * rowBytes + x * bpp + c] = 0x10;
            }
            const int bars = pick(rng) % 3;
            for (int b = 0; b < bars; ++b) {
                // A bar starts at most 44 rows below the glyph's top, so its last row is at most
                // 77 of the line's 100 and cannot reach the next line.
                const uint32_t y0 = glyphTop + static_cast<uint32_t>(pick(rng) % 45);
                for (uint32_t y = y0; y < y0 + 5; ++y)
                    for (uint32_t x = cell + 4; x < cell + 30; ++x)
                        for (unsigned c = 0; c < bpp; ++c)
                            page[y * rowBytes + x * bpp + c] = 0x10;
            }
        }
    }
    return page;
}

// Builds a page at its first use and keeps it until the program ends, so the cases share it. bpp
// must be 1 or 3. The benchmarks call this before their timed loop, which keeps the building out
// of the figures. All six pages together take about 404 million bytes.
const Bytes &page(Kind kind, unsigned bpp)
{
    static Bytes pages[3][2];
    Bytes &p = pages[kind][bpp == 3];
    if (p.empty())
        p = makePage(kind, bpp);
    return p;
}

// A representative row of the page: a text row inside a line of glyphs.
size_t sampleRow(Kind kind) { return kind == Text ? 345 : 1000; }

// which selects the encoder: 0 is CmpressTiff, 1 is CmpressTiff3, and any other value is
// CompressDR, the only one that is given the seed row.
void rowEncoder(benchmark::State &state, int which, Kind kind, unsigned bpp)
{
    const Bytes &p = page(kind, bpp);
    const uint32_t n = kWidth * bpp;
    const size_t y = sampleRow(kind);
    const uint8_t *row = p.data() + y * n;
    // The row above serves as seed, so the sample row cannot be row 0. Text row 345 lies in the
    // line that starts at 300, between the latest glyph top, 329, and the bottom, 370, so row and
    // seed both cross the stems.
    const uint8_t *seed = row - n;
    Bytes out(n);
    uint32_t result = 0;
    for (auto _ : state) {
        if (which == 0)
            result = CmpressTiff(n, row, out.data());
        else if (which == 1)
            result = CmpressTiff3(n, row, out.data());
        else
            result = CompressDR(n, row, seed, out.data());
        // Together with the next line this keeps the compiler from dropping an encoding whose
        // output nobody reads.
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    // Each iteration encodes the same row, so the last result stands for them all. A failed
    // encoding shows as -1, which no real size can be.
    state.counters["outBytes"] = result == kCompressFailed ? -1.0 : static_cast<double>(result);
}

// The whole page through the writer, as the page pipeline sends it.
void writePage(benchmark::State &state, Kind kind, unsigned bpp)
{
    const Bytes &p = page(kind, bpp);
    const uint32_t n = kWidth * bpp;
    const bool pixelMode = bpp == 3;
    size_t outBytes = 0;
    for (auto _ : state) {
        // Restarted for each iteration, so that the counter gives one page and not the sum of all
        // passes.
        outBytes = 0;
        const uint8_t *rowPtr = p.data();
        // 6600 rows make 25 bands of 256 and a last one of 200.
        for (uint32_t band = 0; band * 256 < kHeight; ++band) {
            const uint32_t bandRows = std::min<uint32_t>(256, kHeight - band * 256);
            CompressHandle h = StartCompress(n);
            uint32_t done = 0;
            while (done < bandRows) {
                int32_t consumed = 0, length = 0;
                // The writer is offered all rows left in the band and reports in consumed how many
                // bytes it took. The loop goes on from there until the band is used up.
                const unsigned char *block =
                    WriteCompress(h, rowPtr, static_cast<int32_t>((bandRows - done) * n), pixelMode,
                                  &consumed, &length);
                benchmark::DoNotOptimize(block);
                outBytes += static_cast<size_t>(length) + 8;
                rowPtr += consumed;
                done += static_cast<uint32_t>(consumed) / n;
                // Without this exit done would stand still and the loop would never end. The break
                // leaves only the inner loop, so the handle is still closed below.
                if (consumed == 0) {
                    state.SkipWithError("a row was not taken");
                    break;
                }
            }
            EndCompress(h);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * kHeight);
    state.counters["outBytes"] = static_cast<double>(outBytes);
    // Output over input: below 1 the page got smaller.
    state.counters["ratio"] = static_cast<double>(outBytes) / (static_cast<double>(n) * kHeight);
}

void registerAll()
{
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = {{"text", Text}, {"photo", Photo}, {"white", White}};
    for (const auto &k : kinds) {
        // The lambdas run after registerAll has returned and its table is gone, so they capture a
        // copy of the kind and not the loop's reference.
        const Kind kind = k.kind;
        const std::string suffix = std::string("/") + k.name;
        benchmark::RegisterBenchmark(("CmpressTiff/grey" + suffix).c_str(),
                                     [kind](benchmark::State &s) { rowEncoder(s, 0, kind, 1); });
        benchmark::RegisterBenchmark(("CmpressTiff/colour" + suffix).c_str(),
                                     [kind](benchmark::State &s) { rowEncoder(s, 0, kind, 3); });
        benchmark::RegisterBenchmark(("CmpressTiff3/colour" + suffix).c_str(),
                                     [kind](benchmark::State &s) { rowEncoder(s, 1, kind, 3); });
        benchmark::RegisterBenchmark(("CompressDR/grey" + suffix).c_str(),
                                     [kind](benchmark::State &s) { rowEncoder(s, 2, kind, 1); });
        benchmark::RegisterBenchmark(("CompressDR/colour" + suffix).c_str(),
                                     [kind](benchmark::State &s) { rowEncoder(s, 2, kind, 3); });
    }
    for (const auto &k : kinds) {
        const Kind kind = k.kind;
        const std::string suffix = std::string("/") + k.name;
        benchmark::RegisterBenchmark(("WriteCompressPage/colour" + suffix).c_str(),
                                     [kind](benchmark::State &s) { writePage(s, kind, 3); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("WriteCompressPage/grey" + suffix).c_str(),
                                     [kind](benchmark::State &s) { writePage(s, kind, 1); })
            ->Unit(benchmark::kMillisecond);
    }
}

// Registers the cases during static initialisation, before main looks for them. registerAll
// returns nothing, so the comma expression supplies the value. No page is built at this point,
// only when a case runs.
const int registered = (registerAll(), 0);

}  // namespace
