// The in-order band writer (OrderedWriter.h).

#include "OrderedWriter.h"

#include <algorithm>

void OrderedWriter::finish(OrderedBand *band)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(band);
    }
    ready_.notify_all();
}

bool OrderedWriter::stopped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

void OrderedWriter::write(bool wait, std::vector<OrderedBand *> &done)
{
    for (;;) {
        OrderedBand *band = nullptr;
        bool drop = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto turn = [&] {
                return std::find_if(finished_.begin(), finished_.end(),
                                    [&](OrderedBand *b) { return b->index == next_; });
            };
            auto it = turn();
            if (it == finished_.end() && wait && next_ < expected_) {
                ready_.wait(lock, [&] { return (it = turn()) != finished_.end(); });
            }
            if (it == finished_.end())
                return;
            band = *it;
            finished_.erase(it);
            drop = stopped_;
        }
        wait = false;  // one band waited for; the rest only when ready
        if (!drop) {
            const std::vector<char> &bytes = band->bytes.bytes();
            out_.write(bytes.data(), static_cast<int>(bytes.size()));
            bytes_ += bytes.size();
            bool stop = out_.failed();
            if (!band->ok) {
                // The failing band's bytes went out as far as they came; it
                // leaves its raster open, and no later band follows.
                stop = true;
                error_ = band->error;
                rasterOpen_ = band->rasterOpen;
            }
            if (stop) {
                std::lock_guard<std::mutex> lock(mutex_);
                stopped_ = true;
            }
        }
        ++next_;
        done.push_back(band);
    }
}

void OrderedWriter::drain(std::vector<OrderedBand *> &done)
{
    while (next_ < expected_)
        write(true, done);
}
