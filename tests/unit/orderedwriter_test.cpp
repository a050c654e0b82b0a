// The page pipeline's in-order writer on its own: bands that finish out of
// order on other threads go out in band order, all from the writer's one
// thread; a failing band goes out as far as it came and ends the stream;
// after a cancel the bands handed over are written and nothing else.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrderedWriter.h"

namespace {

// An output that records its bytes and the threads that wrote them.
struct Recorder {
    std::string bytes;
    std::vector<std::thread::id> writers;
    ZLOutput out;
    Recorder()
    {
        out.setWriter(
            [](void *context, const char *data, size_t len) {
                auto *self = static_cast<Recorder *>(context);
                self->bytes.append(data, len);
                self->writers.push_back(std::this_thread::get_id());
                return true;
            },
            this);
    }
};

// Bands bigger than the output's buffer, so that writing one spills it.
std::string bandText(uint32_t index)
{
    return std::string(ZLOutput::kBufferSize + 1000, static_cast<char>('a' + index));
}

std::vector<std::unique_ptr<OrderedBand>> makeBands(uint32_t count)
{
    std::vector<std::unique_ptr<OrderedBand>> bands;
    for (uint32_t i = 0; i < count; ++i) {
        bands.push_back(std::make_unique<OrderedBand>());
        bands.back()->index = i;
        bands.back()->bytes.put(bandText(i));
    }
    return bands;
}

// Each band finished by a thread of its own, in the order given.
void finishOnThreads(OrderedWriter &writer, std::vector<std::unique_ptr<OrderedBand>> &bands,
                     const std::vector<uint32_t> &order)
{
    for (uint32_t i : order)
        std::thread([&writer, &bands, i] { writer.finish(bands[i].get()); }).join();
}

TEST(OrderedWriter, BandsFinishedOutOfOrderGoOutInOrderFromOneThread)
{
    Recorder rec;
    OrderedWriter writer(rec.out);
    auto bands = makeBands(5);
    for (size_t i = 0; i < bands.size(); ++i)
        writer.expect();
    std::vector<OrderedBand *> done;

    finishOnThreads(writer, bands, {3, 1});
    writer.reclaim(false, done);  // band 0 not there yet: nothing goes out
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(writer.written(), 0u);

    finishOnThreads(writer, bands, {4, 0, 2});
    writer.drain(done);
    const size_t whileInFlight = rec.writers.size();
    rec.out.flush();
    EXPECT_EQ(done.size(), 5u);
    EXPECT_EQ(writer.written(), 5u);
    EXPECT_FALSE(writer.stopped());
    std::string want;
    for (uint32_t i = 0; i < 5; ++i)
        want += bandText(i);
    EXPECT_EQ(rec.bytes, want);
    // The bands spilled the output's buffer on the writer's thread alone.
    ASSERT_GT(whileInFlight, 0u);
    for (size_t i = 0; i < whileInFlight; ++i) {
        EXPECT_EQ(rec.writers[i], rec.writers[0]);
        EXPECT_NE(rec.writers[i], std::this_thread::get_id());
    }
}

TEST(OrderedWriter, WaitsForTheBandWhoseTurnItIs)
{
    Recorder rec;
    OrderedWriter writer(rec.out);
    auto bands = makeBands(2);
    writer.expect();
    writer.expect();
    writer.finish(bands[1].get());
    std::thread late([&] { writer.finish(bands[0].get()); });
    std::vector<OrderedBand *> done;
    writer.reclaim(true, done);  // returns once band 0 came and went out
    EXPECT_GE(done.size(), 1u);
    late.join();
    writer.drain(done);
    EXPECT_EQ(done.size(), 2u);
    rec.out.flush();
    EXPECT_EQ(rec.bytes, bandText(0) + bandText(1));
}

TEST(OrderedWriter, AFailedBandGoesOutAsFarAsItCameAndLaterBandsAreDropped)
{
    Recorder rec;
    OrderedWriter writer(rec.out);
    auto bands = makeBands(5);
    bands[2]->bytes.clear();
    bands[2]->bytes.put("\x1b*r1A" "partial");
    bands[2]->ok = false;
    bands[2]->rasterOpen = true;
    bands[2]->error = "a raster row cannot be compressed";
    for (size_t i = 0; i < bands.size(); ++i)
        writer.expect();
    finishOnThreads(writer, bands, {4, 2, 0, 3, 1});
    std::vector<OrderedBand *> done;
    writer.drain(done);
    rec.out.flush();
    EXPECT_TRUE(writer.stopped());
    EXPECT_EQ(writer.error(), "a raster row cannot be compressed");
    EXPECT_TRUE(writer.rasterOpen());
    EXPECT_EQ(rec.bytes, bandText(0) + bandText(1) + "\x1b*r1A" "partial");
    // Every band comes back for reuse, the dropped ones too.
    EXPECT_EQ(done.size(), 5u);
    EXPECT_FALSE(rec.out.failed());
}

TEST(OrderedWriter, AnOutputThatStopsTakingDataStopsTheStream)
{
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ZLOutput out;
    out.setDescriptor(full);
    OrderedWriter writer(out);
    auto bands = makeBands(3);
    for (size_t i = 0; i < bands.size(); ++i)
        writer.expect();
    finishOnThreads(writer, bands, {2, 1, 0});
    std::vector<OrderedBand *> done;
    testing::internal::CaptureStderr();
    writer.drain(done);
    testing::internal::GetCapturedStderr();
    close(full);
    EXPECT_TRUE(out.failed());
    EXPECT_TRUE(writer.stopped());
    EXPECT_EQ(writer.error(), "");  // the output's failure, not a band's
    EXPECT_FALSE(writer.rasterOpen());
    EXPECT_EQ(done.size(), 3u);
}

// A cancel: the page stops taking rows; the bands handed over (all rows
// there) are written, in order, and the writer closes with nothing left.
TEST(OrderedWriter, AfterACancelTheBandsHandedOverAreWrittenAndNothingElse)
{
    Recorder rec;
    OrderedWriter writer(rec.out);
    auto bands = makeBands(6);
    for (int i = 0; i < 3; ++i)
        writer.expect();  // bands 3 to 5 never got their rows
    finishOnThreads(writer, bands, {1, 2, 0});
    std::vector<OrderedBand *> done;
    writer.drain(done);
    writer.drain(done);  // closing twice writes nothing more
    writer.reclaim(true, done);
    rec.out.flush();
    EXPECT_EQ(writer.written(), writer.expected());
    EXPECT_EQ(done.size(), 3u);
    EXPECT_FALSE(writer.stopped());
    EXPECT_EQ(rec.bytes, bandText(0) + bandText(1) + bandText(2));
}

}  // namespace
