// The output buffer: 64 KiB blocks, nothing written before full or flushed,
// and a dead output ends in a reported failure instead of a spin.

#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "Main.h"
#include "OutputBuffer.h"
#include "TestUtil.h"

namespace {

class OutputBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fd_ = open(dir_.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd_, 0);
        setStdOutputDescriptor(fd_);
        ASSERT_EQ(writeToStdOutNew(nullptr), 0);
    }
    void TearDown() override
    {
        writeToStdOutFlush();
        resetOutputState();
        setStdOutputDescriptor(STDOUT_FILENO);
        close(fd_);
    }
    off_t written() const
    {
        struct stat st;
        fstat(fd_, &st);
        return st.st_size;
    }
    static void append(size_t n, char fill = 'x')
    {
        std::string data(n, fill);
        ASSERT_EQ(writeToStdOutBin(data.data(), static_cast<int>(n)), static_cast<int>(n));
    }

    zltest::TempDir dir_;
    int fd_ = -1;
};

TEST_F(OutputBufferTest, WritesWholeBlocksOnlyWhenFull)
{
    struct Case {
        size_t pending, append;
        off_t afterAppend;
    } cases[] = {
        {0, 65536, 65536},        // exactly one block goes out, nothing stays
        {0, 65537, 65536},        // one block out, one byte pending
        {60000, 100000, 131072},  // two blocks out, 28,928 bytes pending
        {0, 1000, 0},             // small pieces wait for the flush
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.append);
        ASSERT_EQ(ftruncate(fd_, 0), 0);
        lseek(fd_, 0, SEEK_SET);
        resetOutputState();
        append(c.pending);
        EXPECT_EQ(written(), 0);
        append(c.append);
        EXPECT_EQ(written(), c.afterAppend);
        writeToStdOutFlush();
        EXPECT_EQ(written(), static_cast<off_t>(c.pending + c.append));
    }
}

TEST_F(OutputBufferTest, KeepsBytesInOrderAcrossBlocks)
{
    std::string expected;
    for (int i = 0; i < 70000; ++i) {
        char c = static_cast<char>(i * 7 + i / 251);
        expected.push_back(c);
        writeToStdOutBin(&c, 1);
    }
    writeToStdOutFlush();
    EXPECT_EQ(zltest::readFile(dir_.file("out")), expected);
}

TEST_F(OutputBufferTest, FormattedTextIsCutToTheCallersBuffer)
{
    char small[10];
    EXPECT_EQ(writeToStdOutStr(small, sizeof small, "%s", "0123456789ABCDEF"), 9);
    char buffer[1024];
    // A zero byte written with "%c" is one byte.
    EXPECT_EQ(writeToStdOutStr(buffer, sizeof buffer, "%c", 0), 1);
    EXPECT_EQ(writeToStdOutBin("ignored", 0), 0);
    EXPECT_EQ(writeToStdOutBin("ignored", -5), -5);
    writeToStdOutFlush();
    EXPECT_EQ(zltest::readFile(dir_.file("out")), std::string("012345678\0", 10));
}

TEST(OutputBufferFailure, DeadOutputsAreReportedNotRetriedForever)
{
    signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);  // nobody reads: EPIPE
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // The output reports through its context: the filter's, on standard error.
    const JobContext context = filterJobContext();
    stdOutput().setContext(&context);
    for (int fd : {pipeFds[1], full}) {
        setStdOutputDescriptor(fd);
        resetOutputState();
        testing::internal::CaptureStderr();
        std::string data(70000, 'y');
        writeToStdOutBin(data.data(), static_cast<int>(data.size()));
        writeToStdOutFlush();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(writeToStdOutFailed());
        EXPECT_EQ(err.rfind("ERROR: Unable to write print data: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "reported once: " << err;
    }
    close(pipeFds[1]);
    close(full);
    resetOutputState();
    setStdOutputDescriptor(STDOUT_FILENO);
    stdOutput().setContext(nullptr);
}

TEST(SpoolFile, IsUnnamedAndPrivateToTheProcess)
{
    zltest::TempDir dir;
    zltest::EnvSetting tmp("TMPDIR", dir.path().c_str());
    int fd = openSpoolFile(settingsFromEnvironment());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "job", 3), 3);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u) << "no name another account could open";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);
    EXPECT_EQ(zltest::runCommand({"/bin/ls", "-A", dir.path()}).out, "") << "nothing stays behind";
}

TEST(SpoolPath, PrivateFilesAreOwnerOnlyAndNeverFollowLinks)
{
    zltest::TempDir dir;
    std::string target = dir.file("victim");
    zltest::writeFile(target, "keep me");
    chmod(target.c_str(), 0644);
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(openPrivateFileForWrite(link.c_str()), nullptr);
    EXPECT_EQ(zltest::readFile(target), "keep me");

    // An existing file with wide permissions is narrowed to owner-only.
    FILE *fp = openPrivateFileForWrite(target.c_str());
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second name for the file (a hard link planted beside it), a FIFO
    // and a folder are refused and left alone.
    std::string hard = dir.file("hard");
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    EXPECT_EQ(openPrivateFileForWrite(hard.c_str()), nullptr);
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_EQ(openPrivateFileForWrite(fifo.c_str()), nullptr);
    EXPECT_EQ(openPrivateFileForWrite(dir.path().c_str()), nullptr);
    // A file of another account is refused and not emptied.
    std::string foreign = dir.file("foreign");
    zltest::writeFile(foreign, "theirs");
    if (geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0) {
        EXPECT_EQ(openPrivateFileForWrite(foreign.c_str()), nullptr);
        EXPECT_EQ(zltest::readFile(foreign), "theirs");
    }
}

}  // namespace
