// The page pipeline's two engines in process: with one thread every byte of
// a page is written on the calling thread and no other thread exists while
// the page runs; with four, the bands go out from the ordered writer's
// thread and the page's bytes are the same. Colour rows in place, grey rows
// and photo mode; a page of several bands and a page of one band (which
// runs on the calling thread whatever the thread count).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CupsLegacy.h"
#include "FilterRun.h"
#include "Options.h"
#include "PagePipeline.h"
#include "RasterGen.h"

using rastergen::Pattern;
using rastergen::RasterPage;
using zltest::TempDir;

namespace {

size_t threadsOfProcess()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// An output that records its bytes, the threads that wrote them and the
// most threads the process had at a write.
struct Recorder {
    std::string bytes;
    std::vector<std::thread::id> writers;
    size_t mostThreads = 0;
    ZLOutput out;
    Recorder()
    {
        out.setWriter(
            [](void *context, const char *data, size_t len) {
                auto *self = static_cast<Recorder *>(context);
                self->bytes.append(data, len);
                self->writers.push_back(std::this_thread::get_id());
                self->mostThreads = std::max(self->mostThreads, threadsOfProcess());
                return true;
            },
            this);
    }
};

// A job record resolved from the sample PPD and the options, and one page
// of rows read back from a generated raster.
class Job {
public:
    Job(const std::string &options, const RasterPage &page)
    {
        ppd_ = legacy::ppdOpenFile(zltest::samplePpdPath().c_str());
        EXPECT_NE(ppd_, nullptr);
        legacy::ppdMarkDefaults(ppd_);
        numOptions_ = cupsParseOptions(options.c_str(), 0, &options_);
        legacy::cupsMarkOptions(ppd_, numOptions_, options_);
        memset(&r_, 0, sizeof r_);
        r_.programName = "ZLTestQueue";
        r_.userName = "alice";
        r_.title = "Test Job";
        r_.copiesArg = "1";
        r_.numOptions = numOptions_;
        r_.options = options_;
        r_.ppd = ppd_;
        makeZelOption(&r_);

        const std::string path = dir_.file("page.ras");
        EXPECT_TRUE(rastergen::writeRaster(path, {page}));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
        EXPECT_TRUE(legacy::cupsRasterReadHeader(ras, &r_.page.header));
        rows_.resize(static_cast<size_t>(r_.page.header.cupsBytesPerLine) * r_.page.header.cupsHeight);
        EXPECT_EQ(cupsRasterReadPixels(ras, rows_.data(), static_cast<unsigned>(rows_.size())),
                  rows_.size());
        cupsRasterClose(ras);
        close(fd);
        r_.page.pageNumber = 1;
        r_.page.bufferCount = 1;
    }
    ~Job()
    {
        free(r_.titleSJIS);
        free(r_.applicationNameSJIS);
        cupsFreeOptions(numOptions_, options_);
        if (ppd_)
            legacy::ppdClose(ppd_);
    }
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // The page through a pipeline of this many threads, in slices of 100
    // rows.
    void print(int threads, Recorder &rec)
    {
        PipelineSettings settings;
        settings.threads = threads;
        PagePipeline page(r_, rec.out, settings);
        ASSERT_EQ(page.beginPage(), 0) << page.failure();
        const size_t line = r_.page.header.cupsBytesPerLine;
        for (uint32_t y = 0; y < r_.page.header.cupsHeight; y += 100) {
            const uint32_t n = std::min<uint32_t>(100, r_.page.header.cupsHeight - y);
            ASSERT_EQ(page.addRows(rows_.data() + y * line, n), 0) << page.failure();
        }
        EXPECT_EQ(page.endPage(), 0) << page.failure();
        rec.out.flush();
    }

private:
    TempDir dir_;
    ppd_file_t *ppd_ = nullptr;
    cups_option_t *options_ = nullptr;
    int numOptions_ = 0;
    zel_raster r_;
    std::vector<unsigned char> rows_;
};

// The job header's clock, the one part that differs between two runs.
std::string withoutClock(const std::string &stream)
{
    static const std::regex kTime("ReceptionTime=[0-9:]{8} [0-9/]{10}");
    return std::regex_replace(stream, kTime, "ReceptionTime=00:00:00 2000/01/01");
}

struct Case {
    const char *name;
    const char *options;
    uint32_t height;
};

const Case kCases[] = {
    {"colour, 4 bands", "ZLControl=Auto", 1000},
    {"grey, 4 bands", "ZLControl=Gray", 1000},
    {"photo mode, 4 bands", "ZLPhotoMode=True", 1000},
    {"colour, 1 band", "ZLControl=Auto", 200},
    {"photo mode, 1 band", "ZLPhotoMode=True", 200},
};

RasterPage pageOf(uint32_t height)
{
    RasterPage spec;
    spec.width = 1200;
    spec.height = height;
    spec.xdpi = spec.ydpi = 600;
    spec.pattern = Pattern::Photo;
    return spec;
}

TEST(PipelineThreads, OneThreadWritesOnTheCallingThreadOnly)
{
    // Every one-thread page first, while no other thread was ever made: a
    // thread that ended may still be listed for a moment.
    ASSERT_EQ(threadsOfProcess(), 1u) << "the test must start as the process's only thread";
    std::vector<std::string> oneThread;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Job job(c.options, pageOf(c.height));
        Recorder one;
        job.print(1, one);
        ASSERT_FALSE(one.writers.empty());
        for (const std::thread::id &id : one.writers)
            EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_EQ(one.mostThreads, 1u);
        oneThread.push_back(withoutClock(one.bytes));
    }
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(std::string(c.name) + ", 4 threads");
        Job job(c.options, pageOf(c.height));
        Recorder four;
        job.print(4, four);
        EXPECT_TRUE(withoutClock(four.bytes) == oneThread[i]);
        size_t elsewhere = 0;
        for (const std::thread::id &id : four.writers)
            elsewhere += id != std::this_thread::get_id();
        if (c.height > 256)
            EXPECT_GT(elsewhere, 0u) << "the bands went out from the calling thread";
        else
            EXPECT_EQ(elsewhere, 0u) << "a page of one band ran on another thread";
    }
}

}  // namespace
