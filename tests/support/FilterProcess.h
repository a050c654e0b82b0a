// The real filter as a running process with pipes on its standard input,
// output and error, for tests that talk to it while it works: rows that
// arrive in pieces, a reader that is slow, a cancel at a chosen moment.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>

#include "FilterRun.h"

namespace zltest {

class FilterProcess {
public:
    // Starts the filter with the job's arguments and environment; the raster
    // comes from args.inputFile when set, otherwise through feed().
    explicit FilterProcess(const FilterArgs &args);
    ~FilterProcess();
    FilterProcess(const FilterProcess &) = delete;
    FilterProcess &operator=(const FilterProcess &) = delete;

    // Writes bytes to the filter's standard input (blocking).
    bool feed(const std::string &bytes);
    void closeInput();
    // Reads what is there on standard output and error, waiting at most
    // timeoutMs for something; false when nothing came.
    bool pump(int timeoutMs, bool outToo = true);
    // Pumps until done() is true or timeoutMs passed; the result of done().
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // The same, reading standard error only (the data stream waits).
    bool waitForErr(const std::function<bool()> &done, int timeoutMs);
    void signal(int sig);
    // Reads everything until the filter ends; its exit status (128 + signal).
    int finish();

    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
};

}  // namespace zltest
