/*
 * Runs a command to its end and returns its exit status and both output streams, together with the
 * fixtures such runs need. runFilter() turns a FilterArgs into arguments and environment entries
 * for runCommandAt(), which merges them over the inherited environment, spawns the program and
 * reads both pipes until they close. The value "\x01unset" is a marker shared by these two: it
 * removes a variable instead of setting it. The remaining helpers supply directories, files and
 * PPD text for the jobs.
 */
#include "FilterRun.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zltest {

std::vector<std::string> RunResult::errLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    // getline drops the newline and the push puts one back, so "a\nb" gives "a\n" and "b\n"
    // although b had none.
    while (std::getline(in, line))
        lines.push_back(line + "\n");
    return lines;
}

std::vector<std::string> RunResult::messages() const
{
    std::vector<std::string> lines;
    for (const std::string &l : errLines())
        if (l.rfind("DEBUG: ", 0) != 0 && l.rfind("INFO: Printing page ", 0) != 0)
            lines.push_back(l);
    return lines;
}

FilterArgs sampleJob(const TempDir &dir, const std::string &raster)
{
    FilterArgs a;
    a.ppd = samplePpdPath();
    a.inputFile = raster;
    a.env["TMPDIR"] = dir.path();
    a.env["ZL_CACHES_DIR"] = dir.path();
    a.env["ZL_PREFERENCES_DIR"] = dir.path();
    return a;
}

size_t countOf(const std::string &haystack, const std::string &needle)
{
    size_t n = 0;
    // Stepping by the needle's length counts "aa" twice in "aaaa". The needle must not be empty,
    // as the position would then never advance.
    for (size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

RunResult runCommand(const std::vector<std::string> &argv,
                     const std::map<std::string, std::string> &env, const std::string &stdinFile)
{
    // at() throws std::out_of_range for an empty argv.
    return runCommandAt(argv.at(0), argv, env, stdinFile);
}

RunResult runCommandAt(const std::string &path, const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &env, const std::string &stdinFile)
{
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq)
            merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto &[k, v] : env) {
        // An empty value still sets the variable, so removal needs a marker of its own.
        if (v == "\x01unset")
            merged.erase(k);
        else
            merged[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto &[k, v] : merged)
        envStrings.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    std::vector<char *> args;
    for (auto &s : argStrings)
        args.push_back(s.data());
    args.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid;
    // posix_spawn searches no PATH and returns the error number instead of setting errno, hence
    // strerror(rc).
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies must go before the read loop, or neither pipe would ever report its end.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    // No child exists here, so there is nothing to wait for, and status keeps its initial -1.
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "spawn failed: " + std::string(strerror(rc));
        return result;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // Both pipes are watched at once: reading one to its end first could block for good when
        // the child fills the other.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the other stream goes on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 3 gives 3; death by SIGSEGV, number 11, gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult runFilter(const FilterArgs &a)
{
    std::vector<std::string> argv = {a.program, a.jobId, a.user, a.title, a.copies, a.options};
    if (!a.inputFile.empty() && !a.omitFileArg)
        argv.push_back(a.inputFile);
    for (const auto &x : a.extraArgs)
        argv.push_back(x);
    // Can shorten the list but not lengthen it. With 5, the queue name, job, user, title and
    // copies remain and the options and file are dropped; -1 changes nothing.
    if (a.argcOverride >= 0 && static_cast<size_t>(a.argcOverride) < argv.size())
        argv.resize(static_cast<size_t>(a.argcOverride));
    std::map<std::string, std::string> env = a.env;
    // Both branches overwrite a PPD entry from a.env, and the marker also removes a PPD inherited
    // from the test's own environment.
    if (a.unsetPpd || a.ppd.empty())
        env["PPD"] = "\x01unset";
    else
        env["PPD"] = a.ppd;
    // argv[0] is the queue name, as CUPS passes it; the program path is
    // given to the spawn separately.
    argv[0] = a.printer;
    RunResult r = runCommandAt(a.program, argv, env, a.stdinFile);
    return r;
}

TempDir::TempDir(TempPlace place)
{
    std::string base = "/tmp";
    if (place == TempPlace::BuildTree) {
        base = ZL_BINARY_DIR "/tests/tmp";
        // An existing directory makes this call fail without harm; if base is still missing,
        // mkdtemp below reports it.
        mkdir(base.c_str(), 0755);
        chmod(base.c_str(), 0755);  // whatever the umask made of it
    }
    // mkdtemp replaces the six X characters in tmpl's own buffer and creates the directory for its
    // owner alone.
    std::string tmpl = base + "/zltest.XXXXXX";
    char *p = mkdtemp(tmpl.data());
    if (!p)
        throw std::runtime_error("mkdtemp in " + base + ": " + strerror(errno));
    path_ = p;
}

static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// FTW_DEPTH visits a directory after its contents, as it must be empty to be removed; FTW_PHYS
// keeps the walk from following symbolic links out of the tree.
TempDir::~TempDir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string readFile(const std::string &path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string samplePpdPath() { return ZL_SOURCE_DIR "/ppd/ZLColorLaser.ppd"; }

// The extra text is appended as it stands, so it needs its own line ends. The imageable areas
// leave 12 points on each side: Letter, 612 x 792, ends at 600 and 780, and A4, 595 x 842, at 583
// and 830.
std::string minimalPpd(const std::string &extra)
{
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"ZLTEST.PPD\"\n"
           "*Manufacturer: \"ZL\"\n"
           "*Product: \"(ZL Test)\"\n"
           "*ModelName: \"ZL Test Printer\"\n"
           "*ShortNickName: \"ZL Test Printer\"\n"
           "*NickName: \"ZL Test Printer\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n"
           "*ColorDevice: True\n"
           "*DefaultColorSpace: RGB\n"
           "*FileSystem: False\n"
           "*Throughput: \"1\"\n"
           "*LandscapeOrientation: Plus90\n"
           "*TTRasterizer: Type42\n"
           "*cupsVersion: 2.4\n"
           "*cupsFilter: \"application/vnd.cups-raster 0 ZLRasterToPCL\"\n"
           "*OpenUI *PageSize/Media Size: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageSize\n"
           "*DefaultPageSize: Letter\n"
           "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
           "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n"
           "*OpenUI *PageRegion: PickOne\n"
           "*OrderDependency: 10 AnySetup *PageRegion\n"
           "*DefaultPageRegion: Letter\n"
           "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
           "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
           "*CloseUI: *PageRegion\n"
           "*DefaultImageableArea: Letter\n"
           "*ImageableArea Letter/US Letter: \"12 12 600 780\"\n"
           "*ImageableArea A4/A4: \"12 12 583 830\"\n"
           "*DefaultPaperDimension: Letter\n"
           "*PaperDimension Letter/US Letter: \"612 792\"\n"
           "*PaperDimension A4/A4: \"595 842\"\n" +
           extra;
}

}  // namespace zltest
