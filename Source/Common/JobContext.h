// What a front end (the CUPS filter, the printer application) gives the
// library for one job: where its messages go, whether the job was
// canceled, how many threads a page may use, the debug files, and the
// folders and switches the library works with. The library reads no
// environment and writes no standard error of its own: every message goes
// through log, every setting comes from here. A front end points the job
// record at its context (zel_raster::context); a record without one runs
// with the defaults below and its messages go nowhere.
#pragma once

#include <functional>
#include <string>

enum class LogLevel { Debug, Info, Warning, Error };

struct JobContext {
    // One message, without a level prefix or a line end ("Page 2: ...").
    // Called from the job's thread, and from a page's writer thread when
    // the output fails: it must be safe to call from any thread.
    std::function<void(LogLevel level, const std::string &text)> log;
    // A change of the queue's PPD for the print system, "Keyword=value"
    // (the filter writes it as a "PPD: " line); unset: the PPD is not
    // changed, and what needs the change (the remembered authentication
    // record) is not kept.
    std::function<void(const std::string &keywordAndValue)> ppdUpdate;
    // True once the job is canceled; asked between bands and copy blocks.
    std::function<bool()> canceled;
    // Threads for a page; 1 runs every stage on the calling thread.
    int threads = 1;
    // The debug files (the stream written to a file in the caches folder
    // instead of the output, when the job's options ask for it): off, or
    // on in debugDir ("" when that folder is unknown: opening then fails).
    bool debugFiles = false;
    std::string debugDir;

    // The folder of the authentication plug-in; "" looks in "PlugIns"
    // beside the running executable.
    std::string pluginsDir;
    // The folder that holds the users' home folders by user name; "" uses
    // the home folder of the user's account.
    std::string userHomesDir;
    // Remembered passwords (the private credential store): on, in
    // credentialsDir ("" for "credentials" in cachesDir), or off (nothing
    // is stored or read).
    bool rememberCredentials = true;
    std::string credentialsDir;
    // The caches folder, the temporary folder of the spool file (ends with
    // "/") and the preferences folder of the job-account file.
    std::string cachesDir = "/var/cache/ZLRasterToPCL";
    std::string temporaryDir = "/tmp/";
    std::string preferencesDir = "/etc/ZLRasterToPCL";
    // The job-account options carry plain text instead of hexadecimal.
    bool jobAccountPlain = false;

    void write(LogLevel level, const std::string &text) const
    {
        if (log)
            log(level, text);
    }
    bool isCanceled() const { return canceled && canceled(); }
};
