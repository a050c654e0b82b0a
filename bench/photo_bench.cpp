// Photo enhancement of a 600-dpi Letter page (5100 x 6600 pixels) of a
// photo-like image: seconds per page and the peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "../tests/photo/photo_image.h"
#include "CSC_img_proc.h"

namespace {

constexpr int kWidth = 5100;
constexpr int kHeight = 6600;

long peak_rss_kib()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;   // KiB on Linux
}

void BM_PhotoPage(benchmark::State &state)
{
    const long before = peak_rss_kib();
    std::vector<uint8_t> rows;
    {
        const std::vector<uint8_t> pixels = photo_test::photo_like(kWidth, kHeight, 7);
        rows = photo_test::rows24(pixels, kWidth, kHeight, true);
    }
    std::vector<uint8_t> out(rows.size());
    tagBITMAPINFO header = photo_test::header(kWidth, kHeight);
    tagBITMAPINFO outHeader;
    // One page before timing: the first touch of fresh memory after the
    // machine starts says nothing about the enhancement.
    if (!VRM_img_proc_ex(&header, rows.data(), &outHeader, out.data()))
        state.SkipWithError("enhancement failed");
    for (auto _ : state) {
        const int ok = VRM_img_proc_ex(&header, rows.data(), &outHeader, out.data());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        if (!ok)
            state.SkipWithError("enhancement failed");
    }
    const double pixels = static_cast<double>(kWidth) * kHeight;
    const long peak = peak_rss_kib();
    state.counters["pixels"] = pixels;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    // The input and output bitmaps (6 bytes per pixel) are part of the peak,
    // as the page buffers are in the filter.
    state.counters["peak_rss_bytes_per_pixel"] = static_cast<double>(peak) * 1024.0 / pixels;
    std::printf("photo page %dx%d: peak RSS %.1f MiB (%.2f bytes/pixel; %.1f MiB before the page)\n",
                kWidth, kHeight, peak / 1024.0, peak * 1024.0 / pixels, before / 1024.0);
    std::fflush(stdout);
}

}  // namespace

BENCHMARK(BM_PhotoPage)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
