// The in-order band writer (OrderedWriter.h).

#include "OrderedWriter.h"

#include <algorithm>

// Each band passes through two lists under one mutex. finish() puts it in finished_, run() takes
// the one whose index equals next_ and moves it to done_, and reclaim() or drain() hands it back.
// Waits end when next_ reaches expected_, so each expect() needs its own finish(), even for a
// skipped band, or drain() and the destructor block.
OrderedWriter::OrderedWriter(ZLOutput &out) : out_(out), thread_([this] { run(); }) {}

OrderedWriter::~OrderedWriter()
{
    std::vector<OrderedBand *> done;
    // Must come before quit_ is set: from then on run() returns without searching finished_, and a
    // band left there would never reach done_.
    abandon(done);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    bandReady_.notify_all();
    thread_.join();
}

void OrderedWriter::expect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++expected_;
}

uint32_t OrderedWriter::expected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return expected_;
}

void OrderedWriter::finish(OrderedBand *band)
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(band);
    bandReady_.notify_all();
}

void OrderedWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto turn = [&] {
            return std::find_if(finished_.begin(), finished_.end(),
                                [&](OrderedBand *b) { return b->index == next_; });
        };
        auto it = finished_.end();
        // With next_ at 0, bands 2 and 1 stay in finished_; once 0 arrives, all three go out in
        // turn, since wait() tests the condition before it sleeps.
        bandReady_.wait(lock, [&] { return quit_ || (it = turn()) != finished_.end(); });
        if (it == finished_.end())
            return;  // quit
        OrderedBand *band = *it;
        finished_.erase(it);
        if (!stopped_) {
            // Written unlocked, so that workers can call finish() and the caller can reclaim()
            // while the output blocks.
            lock.unlock();
            const std::vector<char> &bytes = band->bytes.bytes();
            out_.write(bytes.data(), static_cast<int>(bytes.size()));
            const bool outputFailed = out_.failed();
            lock.lock();
            bytes_ += bytes.size();
            if (outputFailed)
                stopped_ = true;
            if (!band->ok) {
                // The failing band's bytes went out as far as they came; it
                // leaves its raster open, and no later band follows.
                stopped_ = true;
                error_ = band->error;
                rasterOpen_ = band->rasterOpen;
            }
        }
        // Dropped bands count too, or waiters would never see next_ reach expected_.
        ++next_;
        done_.push_back(band);
        bandWritten_.notify_all();
    }
}

void OrderedWriter::reclaim(bool wait, std::vector<OrderedBand *> &done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The second condition keeps the caller from sleeping when no band is outstanding.
    if (wait)
        bandWritten_.wait(lock, [&] { return !done_.empty() || next_ >= expected_; });
    done.insert(done.end(), done_.begin(), done_.end());
    done_.clear();
}

void OrderedWriter::drain(std::vector<OrderedBand *> &done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    bandWritten_.wait(lock, [&] { return next_ >= expected_; });
    done.insert(done.end(), done_.begin(), done_.end());
    done_.clear();
}

void OrderedWriter::abandon(std::vector<OrderedBand *> &done)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    // The mutex must be free by now, because drain() locks it again.
    drain(done);
}

bool OrderedWriter::stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

std::string OrderedWriter::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool OrderedWriter::rasterOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rasterOpen_;
}

uint32_t OrderedWriter::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

uint64_t OrderedWriter::bytesWritten() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}
