// Running the real filter as CUPS does, and small fixtures for the tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zltest {

struct RunResult {
    int status = -1;          // exit status, or 128 + signal
    std::string out;          // standard output (the data stream)
    std::string err;          // standard error
    std::vector<std::string> errLines() const;
    // Standard error without its "DEBUG: " lines and the "INFO: Printing
    // page n" progress lines.
    std::vector<std::string> messages() const;
};

struct FilterArgs {
    std::string printer = "ZLTestQueue";   // argv[0]
    std::string jobId = "1";
    std::string user = "alice";
    std::string title = "Test Job";
    std::string copies = "1";
    std::string options;
    std::string inputFile;                 // argv[6] when set
    std::string stdinFile;                 // fed to standard input when set
    std::string ppd;                       // PPD environment variable; unset when empty
    bool unsetPpd = false;
    std::map<std::string, std::string> env;  // extra environment
    std::vector<std::string> extraArgs;      // appended after the options (argc tests)
    bool omitFileArg = false;
    int argcOverride = -1;                   // pass only the first N arguments
    std::string program = ZL_FILTER_PATH;
};

// Runs the filter (or FilterArgs::program) and collects everything.
RunResult runFilter(const FilterArgs &args);

// Runs any command with the given argv and environment additions.
RunResult runCommand(const std::vector<std::string> &argv,
                     const std::map<std::string, std::string> &env = {},
                     const std::string &stdinFile = "");

// Same, executing path with argv[0] as given.
RunResult runCommandAt(const std::string &path, const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &env = {},
                       const std::string &stdinFile = "");

// Where a TempDir is made. Code the filter loads (plug-in, dither library)
// must lie in folders that no other account can change all the way up to
// "/"; /tmp, writable by everyone, is not such a folder, the build folder is
// (as long as it and the folders above it are not writable by group or
// others).
enum class TempPlace { Tmp, BuildTree };

// A fresh private directory, removed with its contents at destruction.
class TempDir {
public:
    explicit TempDir(TempPlace place = TempPlace::Tmp);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &data);

// A job on the sample PPD reading raster, with the temporary, caches and
// preferences folders inside dir.
FilterArgs sampleJob(const TempDir &dir, const std::string &raster);

// Occurrences of needle in haystack (not overlapping).
size_t countOf(const std::string &haystack, const std::string &needle);

// The project's sample PPD and a PPD built from it plus extra lines.
std::string samplePpdPath();
// A minimal valid PPD with the given extra main-keyword lines and options.
std::string minimalPpd(const std::string &extra);

}  // namespace zltest
