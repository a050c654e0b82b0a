// Canceling a job (CUPS sends SIGTERM): the page in progress is closed, the
// job trailer is written so the printer is not left mid-job, and the status
// is 1.

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "RasterGen.h"

namespace {

std::string drain(int fd)
{
    std::string s;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        s.append(buffer, static_cast<size_t>(n));
    return s;
}

TEST(Cancel, SigtermClosesThePageAndTheJob)
{
    signal(SIGPIPE, SIG_IGN);
    zltest::TempDir dir;
    rastergen::RasterPage page;
    page.width = 600;
    page.height = 1000;
    page.pattern = rastergen::Pattern::Random;
    std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, {page, page, page},
                                       rastergen::Format::Uncompressed));
    std::string data = zltest::readFile(raster);
    const size_t pageBytes = 600 * 3 * 1000;
    const size_t headerAndFirstPage = (data.size() - 4) / 3 + 4;  // sync word + one page
    ASSERT_GT(headerAndFirstPage, pageBytes);

    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    std::string outPath = dir.file("out");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int in = open(fifo.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(errPipe[1], 2);
        close(errPipe[0]);
        std::string ppd = "PPD=" + zltest::samplePpdPath();
        std::string tmp = "TMPDIR=" + dir.path();
        char *env[] = {ppd.data(), tmp.data(), nullptr};
        char *argv[] = {const_cast<char *>("Queue"), const_cast<char *>("1"),
                        const_cast<char *>("alice"), const_cast<char *>("t"),
                        const_cast<char *>("1"), const_cast<char *>(""), nullptr};
        execve(ZL_FILTER_PATH, argv, env);
        _exit(127);
    }
    close(errPipe[1]);
    int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, data.data(), headerAndFirstPage), static_cast<ssize_t>(headerAndFirstPage));

    // Wait for the first page to be reported, then cancel.
    std::string err;
    while (err.find("PAGE: 1 1\n") == std::string::npos) {
        pollfd p{errPipe[0], POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 20000), 0) << "no first page: " << err;
        char buffer[4096];
        ssize_t n = read(errPipe[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0) << err;
        err.append(buffer, static_cast<size_t>(n));
    }
    kill(pid, SIGTERM);
    // The rest of the stream arrives (or not); the filter must stop anyway.
    // It stops reading then, so the feed gives up when the pipe stays full.
    fcntl(feed, F_SETFL, O_NONBLOCK);
    size_t sent = headerAndFirstPage;
    while (sent < data.size()) {
        pollfd p{feed, POLLOUT, 0};
        if (poll(&p, 1, 2000) <= 0)
            break;
        ssize_t n = write(feed, data.data() + sent, data.size() - sent);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    close(feed);
    err += drain(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_EQ(err.find("PAGE: 3"), std::string::npos) << err;
    EXPECT_NE(err.find("INFO: Job canceled\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("INFO: Ready to print."), std::string::npos) << err;

    // Every page that was started is closed, and the job end follows them.
    std::string out = zltest::readFile(outPath);
    size_t lastFooter = out.rfind("\x1b*p0X\x1b*p100Y\x0c");
    ASSERT_NE(lastFooter, std::string::npos);
    size_t jobEnd = out.find("@PJL EOJ NAME=", lastFooter);
    EXPECT_NE(jobEnd, std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 18), "\x1b%-12345X\x1b%-12345X");
}

}  // namespace
