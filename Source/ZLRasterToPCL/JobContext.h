// What a front end (the CUPS filter, the printer application) gives the
// library for one job: where its messages go, whether the job was
// canceled, how many threads a page may use, and whether the debug files
// are on. The library reads no environment and writes no standard error
// of its own: every message goes through log.
#pragma once

#include <functional>
#include <string>

enum class LogLevel { Debug, Info, Warning, Error };

struct JobContext {
    // One message, without a level prefix or a line end ("Page 2: ...").
    std::function<void(LogLevel level, const std::string &text)> log;
    // True once the job is canceled; asked between bands and copy blocks.
    std::function<bool()> canceled;
    // Threads for a page; 1 runs every stage on the calling thread.
    int threads = 1;
    // The debug files (the stream written to a file in the caches folder
    // instead of the output, when the job's options ask for it): off, or
    // on in debugDir ("" when that folder is unknown: opening then fails).
    bool debugFiles = false;
    std::string debugDir;

    void write(LogLevel level, const std::string &text) const
    {
        if (log)
            log(level, text);
    }
    bool isCanceled() const { return canceled && canceled(); }
};
