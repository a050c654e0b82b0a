// The dithered 1-bit rows of a 600-dpi US Letter page (5,100 x 6,600
// pixels): PrintCMYK1Bit on text-like, photo-like and white pages, and the
// per-page table set-up. The whole filter in dithered mode is measured by
// zlbench (--mode dither).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Convert.h"
#include "Dither.h"
#include "MacMemory.h"
#include "RasterGen.h"

namespace {

constexpr uint32_t kWidth = 5100;
constexpr uint32_t kHeight = 6600;

// A 12 x 12 cell with thresholds 1..255 in a spread order, like the
// library's Normal screen at 600 dpi.
std::vector<unsigned char> cell()
{
    std::vector<unsigned char> m(144);
    for (int i = 0; i < 144; ++i)
        m[i] = static_cast<unsigned char>(1 + (i * 97 % 144) * 254 / 143);
    return m;
}

struct Job {
    zel_raster r{};
    std::vector<unsigned char> page;
    std::vector<unsigned char> plane;

    explicit Job(rastergen::Pattern pattern)
    {
        rastergen::RasterPage spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.pattern = pattern;
        page = rastergen::pageBytes(spec);
        r.rasterWidth = kWidth;
        r.rasterHeight = kHeight;
        r.rasterBytesPerLine = kWidth * 3;
        r.planeBytesPerLine = (kWidth + 7) / 8;
        plane.assign(static_cast<size_t>(r.planeBytesPerLine) * kHeight, 0);
        std::vector<unsigned char> m = cell();
        r.ditherMatrix = NewHandle(m.size());
        memcpy(*r.ditherMatrix, m.data(), m.size());
        r.ditherCellSize.v = 12;
        r.ditherCellSize.h = 12;
    }
    ~Job() { DisposeHandle(r.ditherMatrix); }
};

void BM_PrintCMYK1Bit(benchmark::State &state, rastergen::Pattern pattern)
{
    Job job(pattern);
    for (auto _ : state) {
        PrintCMYK1Bit(&job.r, job.page.data(), job.plane.data());
        benchmark::DoNotOptimize(job.plane.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
    state.SetBytesProcessed(state.iterations() * int64_t(job.page.size()));
}
BENCHMARK_CAPTURE(BM_PrintCMYK1Bit, Text, rastergen::Pattern::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrintCMYK1Bit, Photo, rastergen::Pattern::Photo)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrintCMYK1Bit, White, rastergen::Pattern::White)
    ->Unit(benchmark::kMillisecond);

// The per-page tables: copies, two curves, threshold conversion.
void BM_InitDitherTable(benchmark::State &state)
{
    std::vector<unsigned char> m(16 * 64);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<unsigned char>(1 + i % 255);
    unsigned char gamma[256];
    for (int i = 0; i < 256; ++i)
        gamma[i] = static_cast<unsigned char>(i);
    dither_entry entries[6];
    for (auto &e : entries)
        e = {m.data(), gamma, 16, 64};
    zel_raster r{};
    r.ditherGamma600x2400 = r.ditherGamma600x1200 = r.ditherGamma600x600 =
        r.ditherGamma300x300 = r.ditherGamma1200x1200 = entries;
    r.brightness = 30;
    r.contrast = -20;
    for (auto _ : state)
        benchmark::DoNotOptimize(InitDitherTable(&r, 0));
    DisposeHandle(r.gammaTable);
    DisposeHandle(r.ditherMatrix);
}
BENCHMARK(BM_InitDitherTable)->Unit(benchmark::kMicrosecond);

}  // namespace
