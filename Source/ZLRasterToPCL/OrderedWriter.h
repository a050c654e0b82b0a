// The page pipeline's in-order writer: bands are encoded on worker threads
// and finish in any order; their bytes go to the output in band order, and
// only the owner (the thread that drives the page) ever writes to the
// output. A band that failed goes out as far as it came, and every later
// band is dropped; so does every band after the output stopped taking data.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Output.h"

// What a worker hands the writer for one band. The worker fills every
// field before finish(); the owner reads them after write() handed the band
// back, and may then reuse it.
struct OrderedBand {
    uint32_t index = 0;        // the band's place in the page, from 0
    BandBytes bytes;           // the band's stream
    bool ok = true;            // false: the band failed after its bytes
    bool rasterOpen = false;   // a failed band left a raster start without its end
    std::string error;         // why it failed
};

class OrderedWriter {
public:
    explicit OrderedWriter(ZLOutput &out) : out_(out) {}
    OrderedWriter(const OrderedWriter &) = delete;
    OrderedWriter &operator=(const OrderedWriter &) = delete;

    // Owner: the next band (index expected(), from 0 on) will finish.
    void expect() { ++expected_; }
    uint32_t expected() const { return expected_; }

    // Any thread: the band is finished (or skipped after stopped()).
    void finish(OrderedBand *band);

    // Owner: writes every finished band whose turn has come, first waiting
    // for the next one when wait is set and a band is still expected. The
    // bands written or dropped are appended to done, for reuse.
    void write(bool wait, std::vector<OrderedBand *> &done);
    // Owner: waits for and writes every expected band.
    void drain(std::vector<OrderedBand *> &done);

    // Any thread: true once a band or the output failed; later bands are
    // dropped (a worker may skip encoding them).
    bool stopped() const;
    // Owner, once stopped(): the failed band's reason ("" when the output
    // failed) and whether it left its raster open.
    const std::string &error() const { return error_; }
    bool rasterOpen() const { return rasterOpen_; }
    // Owner: bands written or dropped so far, and the stream bytes written.
    uint32_t written() const { return next_; }
    uint64_t bytesWritten() const { return bytes_; }

private:
    ZLOutput &out_;                  // owner only
    uint32_t expected_ = 0;          // owner only
    uint32_t next_ = 0;              // owner only: the band whose turn it is
    uint64_t bytes_ = 0;             // owner only
    std::string error_;              // owner only
    bool rasterOpen_ = false;        // owner only
    mutable std::mutex mutex_;
    std::condition_variable ready_;  // a band finished
    std::vector<OrderedBand *> finished_;  // mutex_: finished, not yet written
    bool stopped_ = false;           // mutex_ (set by the owner)
};
