// Photo enhancement of US Letter pages of a photo-like image at 600 and
// 1200 dpi: the whole-image call against the band-wise pass on 1 and 4
// threads. Wall and CPU time per page, and the peak resident memory of one
// page.
//
// Time: the page's rows are made once, then every iteration enhances them;
// the whole-image call writes a page-sized output bitmap, the band-wise pass
// bands of 256 rows into one band buffer per thread, as the filter's
// pipeline would.
//
// Memory: one page in a fresh process (this program run again with --peak),
// so that its peak holds only what that page needs besides the program. The whole-image child holds
// the input and output bitmaps besides the library's buffers; the band-wise
// child makes each band's input rows as the band needs them (the rows a
// pipeline thread reads: the band and the rows it shares with its
// neighbours) and enhances them in place, one band per thread.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "../tests/support/photo_image.h"
#include "CSC_band.h"
#include "CSC_img_proc.h"

namespace {

constexpr int kBandHeight = 256;
constexpr uint32_t kSeed = 7;

struct Page {
    int width;
    int height;
};

Page letter(int dpi)
{
    return Page{dpi * 17 / 2, dpi * 11};
}

size_t row_bytes(const Page &p)
{
    return static_cast<size_t>(p.width) * 3;
}

// The positive-height bitmap the filter builds: raster row r at memory row
// r, rows 3 x width rounded up to 4 bytes apart.
tagBITMAPINFO page_header(const Page &p)
{
    return photo_test::header(p.width, p.height);
}

void make_rows(const Page &p, int first, int end, uint8_t *rows, size_t stride)
{
    for (int r = first; r < end; ++r)
        photo_test::content_row(photo_test::content::photo, p.width, p.height, r, kSeed,
                                rows + static_cast<size_t>(r - first) * stride);
}

// A figure of /proc/self/status in KiB: "VmHWM", the peak resident memory
// of this process image, or "VmRSS".
long status_kib(const char *field)
{
    long value = -1;
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// One page in a fresh process: this program run again with --peak, which
// prints its resident memory at start and its peak. False when that fails.
bool fresh_process_peak(const char *job, int dpi, int threads, double *peakMib, double *startMib)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        char dpiArg[16], threadsArg[16];
        std::snprintf(dpiArg, sizeof dpiArg, "%d", dpi);
        std::snprintf(threadsArg, sizeof threadsArg, "%d", threads);
        char *const args[] = {const_cast<char *>("photo_bench"), const_cast<char *>("--peak"),
                              const_cast<char *>(job), dpiArg, threadsArg, nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    close(fds[1]);
    char text[128] = {};
    size_t got = 0;
    ssize_t n;
    while (got + 1 < sizeof text && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0)
        got += static_cast<size_t>(n);
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    long start = 0, peak = 0;
    if (std::sscanf(text, "%ld %ld", &start, &peak) != 2)
        return false;
    *startMib = static_cast<double>(start) / 1024.0;
    *peakMib = static_cast<double>(peak) / 1024.0;
    return true;
}

// ---------------------------------------------------------------------------
// Whole-image call.

bool whole_page(const Page &p, const uint8_t *in, uint8_t *out)
{
    tagBITMAPINFO header = page_header(p);
    return VRM_img_proc_ex(&header, const_cast<uint8_t *>(in), nullptr, out) == 1;
}

bool whole_page_from_scratch(const Page &p)
{
    const size_t stride = photo_test::stride24(p.width);
    std::vector<uint8_t> in(stride * static_cast<size_t>(p.height));
    make_rows(p, 0, p.height, in.data(), stride);
    std::vector<uint8_t> out(in.size());
    return whole_page(p, in.data(), out.data());
}

// ---------------------------------------------------------------------------
// Band-wise pass: bands of kBandHeight rows taken in turn by the threads.

// Input rows of one band: from the page in memory, or made as needed.
struct BandSource {
    const Page *page;
    const uint8_t *rows;   // the whole page, or null: make each band's rows
    size_t stride;
};

bool band_pass(const BandSource &source, int threads)
{
    const Page &p = *source.page;
    const tagBITMAPINFO header = page_header(p);
    VRM_band_plan plan;
    if (VRM_band_plan_init(&plan, &header) != VRM_BAND_OK)
        return false;
    const int bands = (p.height + kBandHeight - 1) / kBandHeight;
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&]() {
        VRM_band_scratch scratch = {};
        const size_t bytes = row_bytes(p);
        // Rows made as needed are enhanced in place; rows of the page in
        // memory go to a band buffer.
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
        if (source.rows)
            out.resize(static_cast<size_t>(kBandHeight) * bytes);
        else
            in.resize(static_cast<size_t>(kBandHeight + 2 * plan.overlap) * bytes);
        std::vector<const void *> rows(static_cast<size_t>(kBandHeight + 2 * plan.overlap));
        uint8_t sum = 0;
        for (int b = next++; b < bands; b = next++) {
            const int y0 = b * kBandHeight;
            const int y1 = std::min(p.height, y0 + kBandHeight);
            int32_t first, end;
            if (VRM_band_rows_needed(&plan, y0, y1, &first, &end) != VRM_BAND_OK) {
                ok = false;
                break;
            }
            uint8_t *band;
            if (source.rows) {
                for (int r = first; r < end; ++r)
                    rows[r - first] = source.rows + static_cast<size_t>(r) * source.stride;
                band = out.data();
            } else {
                make_rows(p, first, end, in.data(), bytes);
                for (int r = first; r < end; ++r)
                    rows[r - first] = in.data() + static_cast<size_t>(r - first) * bytes;
                band = in.data() + static_cast<size_t>(y0 - first) * bytes;
            }
            if (VRM_band_proc(&plan, &scratch, y0, y1, rows.data(), band, bytes) != VRM_BAND_OK) {
                ok = false;
                break;
            }
            // The next stage reads the band.
            sum ^= band[static_cast<size_t>(y1 - y0 - 1) * bytes];
        }
        benchmark::DoNotOptimize(sum);
        VRM_band_scratch_free(&scratch);
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool)
        t.join();
    VRM_band_plan_free(&plan);
    return ok;
}

void report(benchmark::State &state, const char *what, const Page &p, double peak, double base)
{
    const double pixels = static_cast<double>(p.width) * p.height;
    state.counters["peak_MiB"] = peak;
    state.counters["bytes_per_pixel"] = peak * 1048576.0 / pixels;
    std::printf("%s %dx%d: peak RSS of one page %.1f MiB (%.2f bytes/pixel; %.1f MiB at start)\n",
                what, p.width, p.height, peak, peak * 1048576.0 / pixels, base);
    std::fflush(stdout);
}

void BM_PhotoWhole(benchmark::State &state)
{
    const Page p = letter(static_cast<int>(state.range(0)));
    double base = 0, peak = 0;
    if (!fresh_process_peak("whole", static_cast<int>(state.range(0)), 1, &peak, &base)) {
        state.SkipWithError("enhancement failed");
        return;
    }
    const size_t stride = photo_test::stride24(p.width);
    std::vector<uint8_t> in(stride * static_cast<size_t>(p.height));
    make_rows(p, 0, p.height, in.data(), stride);
    std::vector<uint8_t> out(in.size());
    // One page before timing, as for the band-wise pass.
    if (!whole_page(p, in.data(), out.data()))
        state.SkipWithError("enhancement failed");
    for (auto _ : state) {
        if (!whole_page(p, in.data(), out.data()))
            state.SkipWithError("enhancement failed");
        benchmark::ClobberMemory();
    }
    report(state, "whole-image", p, peak, base);
}

void BM_PhotoBands(benchmark::State &state)
{
    const Page p = letter(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    double base = 0, peak = 0;
    if (!fresh_process_peak("bands", static_cast<int>(state.range(0)), threads, &peak, &base)) {
        state.SkipWithError("band-wise enhancement failed");
        return;
    }
    const size_t bytes = row_bytes(p);
    std::vector<uint8_t> page(bytes * static_cast<size_t>(p.height));
    make_rows(p, 0, p.height, page.data(), bytes);
    const BandSource source{&p, page.data(), bytes};
    // One page before timing: thread stacks and scratch come from fresh
    // memory the first time.
    if (!band_pass(source, threads))
        state.SkipWithError("band-wise enhancement failed");
    for (auto _ : state) {
        if (!band_pass(source, threads))
            state.SkipWithError("band-wise enhancement failed");
        benchmark::ClobberMemory();
    }
    char what[64];
    std::snprintf(what, sizeof what, "band-wise, %d thread%s", threads, threads == 1 ? "" : "s");
    report(state, what, p, peak, base);
}

// The --peak run: one page, then the resident memory at start and the peak,
// in KiB, on standard output.
int peak_run(const char *job, int dpi, int threads)
{
    const long start = status_kib("VmRSS");
    const Page p = letter(dpi);
    bool ok;
    if (std::strcmp(job, "whole") == 0)
        ok = whole_page_from_scratch(p);
    else
        ok = band_pass(BandSource{&p, nullptr, 0}, threads);
    std::printf("%ld %ld\n", start, status_kib("VmHWM"));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0)
        return peak_run(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Arguments: dots per inch; threads.

BENCHMARK(BM_PhotoWhole)->Arg(600)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PhotoWhole)->Arg(1200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_PhotoBands)
    ->Args({600, 1})
    ->Args({600, 4})
    ->Args({1200, 1})
    ->Args({1200, 4})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
