// Whole-filter benchmark: 600-dpi US Letter pages (5,100 x 6,600, 24-bit)
// of several kinds, each run through the real filter in several modes.
// Prints seconds per page, raster MB/s, output/input bytes and peak RSS.
//
//   zlbench [--repeat N] [--mode colour|grey|dither|photo ...] [--kind text|photo|white ...]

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

#include "RasterGen.h"

extern char **environ;

namespace {

struct Mode {
    const char *name;
    const char *ppd;      // relative to the source dir, or absolute
    const char *options;
};

struct Run {
    double seconds;
    long maxRssKiB;
    off_t outBytes;
    bool ok;
};

Run runFilter(const std::string &ppd, const char *options, const std::string &raster,
              const std::string &out)
{
    Run run{0, 0, 0, false};
    std::string ppdEnv = "PPD=" + ppd;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "PPD=", 4) != 0)
            env.push_back(*e);
    env.push_back(ppdEnv.data());
    env.push_back(nullptr);
    std::string a0 = "BenchQueue", a1 = "1", a2 = "bench", a3 = "bench", a4 = "1", a5 = options;
    std::string a6 = raster;
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, ZL_FILTER_PATH, &actions, nullptr, argv, env.data()) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKiB = usage.ru_maxrss;
    struct stat st;
    if (stat(out.c_str(), &st) == 0)
        run.outBytes = st.st_size;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char *argv[])
{
    int repeat = 3;
    std::vector<std::string> modes, kinds;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--mode") && i + 1 < argc)
            modes.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--kind") && i + 1 < argc)
            kinds.push_back(argv[++i]);
    }
    if (kinds.empty())
        kinds = {"text", "photo", "white"};
    if (modes.empty())
        modes = {"colour", "grey"};

    std::string dir = "/tmp/zlbench.XXXXXX";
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

    printf("%-8s %-7s %10s %10s %10s %12s %8s\n", "page", "mode", "s/page", "MB/s", "out/in",
           "peak RSS MB", "RSS/in");
    for (const std::string &kind : kinds) {
        rastergen::PageSpec spec;
        spec.width = 5100;
        spec.height = 6600;
        spec.xdpi = spec.ydpi = 600;
        spec.pageSizeName = "Letter";
        bool ok = false;
        spec.pattern = rastergen::patternFromName(kind, &ok);
        if (!ok) {
            fprintf(stderr, "unknown kind %s\n", kind.c_str());
            continue;
        }
        std::string raster = dir + "/" + kind + ".ras";
        rastergen::writeRaster(raster, {spec});
        const double inBytes = 5100.0 * 3 * 6600;
        for (const std::string &modeName : modes) {
            const Mode *mode = nullptr;
            for (const Mode &m : allModes)
                if (modeName == m.name)
                    mode = &m;
            if (!mode)
                continue;
            std::string ppd = *mode->ppd ? ditherPpd : samplePpd;
            std::vector<Run> runs;
            for (int r = 0; r < repeat; ++r)
                runs.push_back(runFilter(ppd, mode->options, raster, dir + "/out.pcl"));
            std::sort(runs.begin(), runs.end(),
                      [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
            const Run &best = runs.front();
            long rss = 0;
            for (const Run &r : runs)
                rss = std::max(rss, r.maxRssKiB);
            printf("%-8s %-7s %10.3f %10.1f %10.4f %12.1f %8.2f%s\n", kind.c_str(), mode->name,
                   best.seconds, inBytes / 1e6 / best.seconds, best.outBytes / inBytes,
                   rss / 1024.0, rss * 1024.0 / inBytes, best.ok ? "" : "  (FAILED)");
        }
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    if (system(cleanup.c_str()) != 0)
        return 1;
    return 0;
}
