// Whole-filter benchmark: US Letter pages (600 dpi: 5,100 x 6,600; 1200 dpi:
// 10,200 x 13,200; 24-bit) of several kinds, each run through the real
// filter in several modes and with several worker-thread counts. Prints per
// run the wall time, the CPU time (user + system), output/input bytes and
// the peak resident memory; and, per page, the time libcups alone takes to
// read the raster (cupsRasterReadPixels of every row), the floor that a
// streaming filter approaches.
//
//   zlbench [--repeat N] [--mode colour|grey|dither|photo ...] [--kind text|photo|white ...]
//           [--dpi 600|1200 ...] [--threads N ...] [--filter PATH]
//   zlbench --read FILE
//
// --read only reads every row of a raster file with libcups and ends: the
// yardstick that bench/pdf-bench.sh times the filter against, page by page.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/raster.h>

#include "RasterGen.h"

// Measures an external print filter by running it as a child process over generated raster pages
// and printing one table row for each resolution, page kind, mode and thread count. main parses
// the options into lists, then makes one raster on disk per resolution and kind, which both
// readOnlySeconds and runFilter read, so it must exist before either and is deleted only after the
// last mode. runFilter hands back Run records that main sorts to pick the fastest. The filter path
// is shared through a global that option parsing sets before the first run.
extern char **environ;

namespace {

struct Mode {
    const char *name;
    const char *ppd;      // relative to the source dir, or absolute
    const char *options;
};

// Stays zeroed with ok false if the child cannot be spawned; ok turns true only for a normal exit
// with status 0.
struct Run {
    double seconds;
    double cpuSeconds;
    long maxRssKiB;
    off_t outBytes;
    bool ok;
};

// The built-in path holds unless --filter replaces it. posix_spawn does no PATH search, so this
// must be a path, not a bare command name.
std::string gFilter = ZL_FILTER_PATH;

// Seconds that libcups takes to read every row of the raster's pages.
double readOnlySeconds(const std::string &raster)
{
    int fd = open(raster.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    // The clock starts after open, so opening the file is not counted, but setting up and closing
    // the libcups stream is.
    auto start = std::chrono::steady_clock::now();
    cups_raster_t *r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    std::vector<unsigned char> row;
    while (r && cupsRasterReadHeader2(r, &h)) {
        // Each page has its own header, so the row buffer is resized per page.
        row.resize(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y)
            cupsRasterReadPixels(r, row.data(), h.cupsBytesPerLine);
    }
    if (r)
        cupsRasterClose(r);
    // cupsRasterClose leaves the descriptor open, so it is closed separately.
    close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Run runFilter(const std::string &ppd, const char *options, const std::string &raster,
              const std::string &out, int threads)
{
    Run run{0, 0, 0, 0, false};
    std::string ppdEnv = "PPD=" + ppd;
    std::string threadsEnv = "ZL_THREADS=" + std::to_string(threads);
    std::vector<char *> env;
    // Inherited copies of the two variables are dropped first; with duplicates, the value the
    // child sees would depend on their order. The vector only borrows pointers, so ppdEnv and
    // threadsEnv must outlive the spawn.
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "PPD=", 4) != 0 && strncmp(*e, "ZL_THREADS=", 11) != 0)
            env.push_back(*e);
    env.push_back(ppdEnv.data());
    env.push_back(threadsEnv.data());
    env.push_back(nullptr);
    // The CUPS filter argument order: queue, job id, user, title, copies, options, file. They are
    // held as strings because argv needs writable char pointers.
    std::string a0 = "BenchQueue", a1 = "1", a2 = "bench", a3 = "bench", a4 = "1", a5 = options;
    std::string a6 = raster;
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the file shared by successive runs, so the size read afterwards belongs to
    // this run alone.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, gFilter.c_str(), &actions, nullptr, argv, env.data()) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage;
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would mix in earlier
    // runs.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKiB = usage.ru_maxrss;
    // CPU time sums all threads of the child, so with 4 threads it can exceed the wall time.
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    struct stat st;
    if (stat(out.c_str(), &st) == 0)
        run.outBytes = st.st_size;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && !strcmp(argv[1], "--read"))
        return readOnlySeconds(argv[2]) > 0 ? 0 : 1;
    int repeat = 3;
    std::vector<std::string> modes, kinds;
    std::vector<int> dpis, threadCounts;
    // Options that fill a list may be repeated and add up, while --repeat and --filter keep the
    // last value. Each takes its value through ++i; a flag without a following value is passed
    // over.
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--dpi") && i + 1 < argc)
            dpis.push_back(atoi(argv[++i]));
        else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
            threadCounts.push_back(atoi(argv[++i]));
        else if (!strcmp(argv[i], "--filter") && i + 1 < argc)
            gFilter = argv[++i];
        else if (!strcmp(argv[i], "--mode") && i + 1 < argc)
            modes.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--kind") && i + 1 < argc)
            kinds.push_back(argv[++i]);
    }
    // Defaults apply only to a list left empty, so a single --mode dither runs that mode alone.
    // The dither and photo modes run only on request.
    if (kinds.empty())
        kinds = {"text", "photo", "white"};
    if (modes.empty())
        modes = {"colour", "grey"};
    if (dpis.empty())
        dpis = {600};
    if (threadCounts.empty())
        threadCounts = {1, 4};

    std::string dir = "/tmp/zlbench.XXXXXX";
    // mkdtemp replaces the six X characters inside dir itself, so every later path built from dir
    // uses the real name.
    if (!mkdtemp(dir.data()))
        return 1;
    // A dither PPD pointing at the library in the build tree.
    std::string ditherPpd = dir + "/dither.ppd";
    {
        std::string src = std::string(ZL_SOURCE_DIR) + "/ppd/ZLColorLaser-Dither.ppd";
        FILE *in = fopen(src.c_str(), "r");
        FILE *out = fopen(ditherPpd.c_str(), "w");
        if (in && out) {
            char line[4096];
            while (fgets(line, sizeof line, in)) {
                if (!strncmp(line, "*ZLDitherLibrary:", 17))
                    fprintf(out, "*ZLDitherLibrary: \"%s/libzldither.so\"\n", ZL_BINARY_DIR);
                else
                    fputs(line, out);
            }
        }
        if (in)
            fclose(in);
        // Closing flushes the rewritten PPD to disk before a filter process reads it.
        if (out)
            fclose(out);
    }
    std::string samplePpd = std::string(ZL_SOURCE_DIR) + "/ppd/ZLColorLaser.ppd";
    const Mode allModes[] = {
        {"colour", "", "ZLControl=Auto"},
        {"grey", "", "ZLControl=Gray"},
        {"dither", "dither", "ZLControl=Gray"},
        {"photo", "", "ZLControl=Auto ZLPhotoMode=True"},
    };

    printf("%-6s %5s %-7s %8s %9s %9s %10s %9s %12s\n", "page", "dpi", "mode", "threads",
           "wall s", "CPU s", "read s", "out/in", "peak RSS MB");
    for (int dpi : dpis) {
        for (const std::string &kind : kinds) {
            rastergen::RasterPage spec;
            // Multiplying before dividing keeps lower resolutions exact: 300 dpi gives 5100 * 300
            // / 600 = 2550, while 300 / 600 alone would be 0.
            spec.width = 5100 * static_cast<uint32_t>(dpi) / 600;
            spec.height = 6600 * static_cast<uint32_t>(dpi) / 600;
            spec.xdpi = spec.ydpi = static_cast<uint32_t>(dpi);
            spec.pageSizeName = "Letter";
            bool ok = false;
            // Called only to validate the name; the raster tool receives the kind as text.
            rastergen::patternFromName(kind, &ok);
            if (!ok) {
                fprintf(stderr, "unknown kind %s\n", kind.c_str());
                continue;
            }
            std::string raster = dir + "/" + kind + ".ras";
            // Written by the raster tool in a process of its own: the
            // benchmark stays small, so the peak memory that the kernel
            // reports for a spawned filter is the filter's own.
            std::string make = std::string(ZL_BINARY_DIR "/zlrastergen --letter --dpi ") +
                               std::to_string(dpi) + " --pattern " + kind + " '" + raster + "'";
            if (system(make.c_str()) != 0) {
                fprintf(stderr, "zlrastergen failed for %s\n", kind.c_str());
                continue;
            }
            // Three bytes per pixel, so a 600 dpi page counts as 5100 * 6600 * 3 = 100,980,000
            // bytes, whatever the size of the raster file.
            const double inBytes = 3.0 * spec.width * spec.height;
            double readSeconds = 1e9;
            for (int r = 0; r < repeat; ++r)
                readSeconds = std::min(readSeconds, readOnlySeconds(raster));
            for (const std::string &modeName : modes) {
                const Mode *mode = nullptr;
                for (const Mode &m : allModes)
                    if (modeName == m.name)
                        mode = &m;
                if (!mode)
                    continue;
                // Only the first character of ppd is tested: the dither entry selects the
                // rewritten PPD, and its text is never used as a path.
                std::string ppd = *mode->ppd ? ditherPpd : samplePpd;
                std::string options = mode->options;
                if (dpi == 1200)
                    options += " ZLResolution=1200x1200dpi";
                else if (dpi == 300)
                    options += " ZLResolution=300x300dpi";
                for (int threads : threadCounts) {
                    std::vector<Run> runs;
                    for (int r = 0; r < repeat; ++r)
                        runs.push_back(runFilter(ppd, options.c_str(), raster, dir + "/out.pcl", threads));
                    // Times and output size come from the fastest run, but the memory figure below
                    // is the largest over all repeats.
                    std::sort(runs.begin(), runs.end(),
                              [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
                    const Run &best = runs.front();
                    long rss = 0;
                    for (const Run &r : runs)
                        rss = std::max(rss, r.maxRssKiB);
                    printf("%-6s %5d %-7s %8d %9.3f %9.3f %10.3f %9.4f %12.1f%s\n", kind.c_str(), dpi,
                           mode->name, threads, best.seconds, best.cpuSeconds, readSeconds,
                           best.outBytes / inBytes, rss / 1024.0, best.ok ? "" : "  (FAILED)");
                    fflush(stdout);
                }
            }
            // File names carry the kind but not the resolution, so at most one raster is on disk
            // at a time.
            unlink(raster.c_str());
        }
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    if (system(cleanup.c_str()) != 0)
        return 1;
    return 0;
}
