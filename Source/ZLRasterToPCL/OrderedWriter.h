// The page pipeline's in-order writer: bands are encoded on worker threads
// and finish in any order; their bytes go to the output in band order from
// one thread, the writer's own, and from no other while bands are in
// flight (the caller writes the page header before the first band and the
// footer after drain()). The output is written while the caller waits for
// more rows, so a page streams out as it arrives. A band that failed goes
// out as far as it came and every later band is dropped; so is every band
// after the output stopped taking data.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Output.h"

// What a worker hands the writer for one band. The worker fills every
// field before finish(); the caller reads them once the band came back
// from reclaim() or drain(), and may then reuse it.
struct OrderedBand {
    uint32_t index = 0;        // the band's place in the page, from 0
    BandBytes bytes;           // the band's stream
    bool ok = true;            // false: the band failed after its bytes
    bool rasterOpen = false;   // a failed band left a raster start without its end
    std::string error;         // why it failed
};

class OrderedWriter {
public:
    explicit OrderedWriter(ZLOutput &out);
    ~OrderedWriter();  // drops what is still expected (see abandon)
    OrderedWriter(const OrderedWriter &) = delete;
    OrderedWriter &operator=(const OrderedWriter &) = delete;

    // Caller: the next band (index expected(), from 0 on) will finish.
    void expect();
    uint32_t expected() const;

    // Any thread: the band is finished (or skipped after stopped()).
    void finish(OrderedBand *band);

    // Caller: the bands written or dropped since the last call, appended to
    // done for reuse; with wait, first waits for one when one is still
    // expected.
    void reclaim(bool wait, std::vector<OrderedBand *> &done);
    // Caller: waits until every expected band was written or dropped.
    void drain(std::vector<OrderedBand *> &done);
    // Caller: drops every expected band not yet written, and waits for them.
    void abandon(std::vector<OrderedBand *> &done);

    // Any thread: true once a band or the output failed; later bands are
    // dropped (a worker may skip encoding them).
    bool stopped() const;
    // Caller, after drain(): the failed band's reason ("" when the output
    // failed) and whether it left its raster open.
    std::string error() const;
    bool rasterOpen() const;
    // Any thread: bands written or dropped so far, and the bytes written.
    uint32_t written() const;
    uint64_t bytesWritten() const;

private:
    void run();

    ZLOutput &out_;                        // the writer thread's while bands are in flight
    mutable std::mutex mutex_;
    std::condition_variable bandReady_;    // a band finished, or quit
    std::condition_variable bandWritten_;  // a band was written or dropped
    uint32_t expected_ = 0;                // mutex_
    uint32_t next_ = 0;                    // mutex_: the band whose turn it is
    uint64_t bytes_ = 0;                   // mutex_
    std::vector<OrderedBand *> finished_;  // mutex_: finished, not yet written
    std::vector<OrderedBand *> done_;      // mutex_: written, not yet reclaimed
    bool stopped_ = false;                 // mutex_
    bool quit_ = false;                    // mutex_
    std::string error_;                    // mutex_
    bool rasterOpen_ = false;              // mutex_
    std::thread thread_;                   // the writer, started last
};
