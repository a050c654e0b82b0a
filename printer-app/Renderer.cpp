// Ghostscript as a confined renderer.
//
// A document is PDF only: Ghostscript runs it through its PDF interpreter
// ("(file) (r) file runpdf" after -dSAFER), so a PostScript program that
// carries a PDF header is never executed as PostScript. Each job's renderer
// gets a fresh folder of its own (mode 0700) below the server's temporary
// folder, holding a copy of the document; its TMPDIR, TEMP, TMP and HOME
// point there, the rest of the environment is cleared, it may read the copy
// only (--permit-file-read), and the folder is removed after the job. When
// the server runs as root the renderer runs as renderer-user (default
// nobody): no supplementary groups, that account's group and user, so that
// the state and spool folders and other accounts' files stay closed to it.
// Its address space is limited to renderer-memory MB (RLIMIT_AS), and a
// watchdog kills it when no page data arrived for renderer-timeout seconds
// or when the job is canceled. Its messages go to the job's debug log,
// cleaned of control characters; the job's state message carries our text.

#include "Renderer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zlapp {

namespace {

#ifndef ZL_APP_GHOSTSCRIPT
#define ZL_APP_GHOSTSCRIPT "/usr/bin/gs"
#endif

RendererSettings gSettings;
bool gDropRights = false;  // the server runs as root: the renderer does not
uid_t gUid = 0;
gid_t gGid = 0;

constexpr size_t kKeptErrors = 8192;  // of the renderer's messages, for the log
constexpr int kPipeBytes = 1 << 20;   // the page data pipe

bool parseNumber(const char *text, long low, long high, long *value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// Removes a folder and what it holds without following symbolic links (the
// renderer's account owns the folder and may have changed it).
void removeTree(int parent, const char *name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return;
    if (depth > 32)
        return;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        removeTree(dirfd(dir), entry->d_name, depth + 1);
    }
    closedir(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void removeFolder(const std::string &path)
{
    if (path.empty())
        return;
    removeTree(AT_FDCWD, path.c_str(), 0);
}

// Copies the document into the folder as a file the renderer may read.
bool copyDocument(const char *from, const std::string &to, std::string &error)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::string("Unable to open the document: ") + strerror(errno);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
    if (out < 0) {
        error = std::string("Unable to copy the document: ") + strerror(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char block[65536];
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    if (ok && gDropRights && fchown(out, gUid, gGid) != 0)
        ok = false;
    if (!ok)
        error = std::string("Unable to copy the document: ") + strerror(errno);
    close(out);
    close(in);
    return ok;
}

// A PostScript string literal of a path made by us (no parentheses or
// backslashes can occur, but they are escaped all the same).
std::string psString(const std::string &text)
{
    std::string s = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + ")";
}

}  // namespace

bool configureRenderer(int count, cups_option_t *options)
{
    long value = 0;
    if (const char *t = cupsGetOption("renderer-timeout", count, options)) {
        if (!parseNumber(t, 1, 86400, &value)) {
            fprintf(stderr, "zl-printer-app: Bad renderer-timeout \"%s\" (1 to 86400 seconds).\n", t);
            return false;
        }
        gSettings.timeoutSeconds = static_cast<int>(value);
    }
    if (const char *t = cupsGetOption("renderer-memory", count, options)) {
        if (!parseNumber(t, 64, 1048576, &value)) {
            fprintf(stderr, "zl-printer-app: Bad renderer-memory \"%s\" (64 to 1048576 MB).\n", t);
            return false;
        }
        gSettings.memoryMB = static_cast<unsigned>(value);
    }
    const char *user = cupsGetOption("renderer-user", count, options);
    gSettings.user = user && *user ? user : "nobody";
    gDropRights = false;
    if (geteuid() == 0) {
        struct passwd pw, *found = nullptr;
        std::vector<char> text(16384);
        if (getpwnam_r(gSettings.user.c_str(), &pw, text.data(), text.size(), &found) != 0 || !found) {
            fprintf(stderr, "zl-printer-app: Unknown renderer-user \"%s\".\n", gSettings.user.c_str());
            return false;
        }
        gUid = found->pw_uid;
        gGid = found->pw_gid;
        gDropRights = gUid != 0;
    }
    return true;
}

const RendererSettings &rendererSettings() { return gSettings; }

Renderer::Renderer(pappl_job_t *job) : job_(job), buffer_(65536) {}

Renderer::~Renderer()
{
    if (pid_ > 0)
        stop(true);
    removeFolder(folder_);
}

bool Renderer::start(const char *document, const std::vector<std::string> &arguments)
{
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    std::string pattern = base + "/zl-printer-app-render.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        failure_ = std::string("Unable to make the renderer's folder: ") + strerror(errno);
        return false;
    }
    folder_ = pattern;
    const std::string copy = folder_ + "/document.pdf";
    if (!copyDocument(document, copy, failure_))
        return false;
    if (gDropRights && chown(folder_.c_str(), gUid, gGid) != 0) {
        failure_ = std::string("Unable to hand the renderer its folder: ") + strerror(errno);
        return false;
    }

    std::vector<std::string> args = arguments;
    args.push_back("-sstdout=%stderr");
    args.push_back("-sOutputFile=-");
    args.push_back("--permit-file-read=" + copy);
    args.push_back("-c");
    args.push_back(psString(copy) + " (r) file runpdf");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + folder_, "TMPDIR=" + folder_,
                                    "TEMP=" + folder_, "TMP=" + folder_, "LC_ALL=C"};
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || pipe2(out, O_CLOEXEC) != 0) {
        failure_ = std::string("Unable to start Ghostscript: ") + strerror(errno);
        if (devNull >= 0)
            close(devNull);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        failure_ = std::string("Unable to start Ghostscript: ") + strerror(errno);
        close(devNull);
        close(out[0]);
        close(out[1]);
        return false;
    }
    // A pipe of 1 MB (the system's usual upper bound for one pipe) instead
    // of 64 KB: Ghostscript writes a page of 100 MB in a sixteenth of the
    // system calls and context switches. Where the system refuses, the
    // pipe stays as it is.
    fcntl(out[0], F_SETPIPE_SZ, kPipeBytes);
    struct rlimit memory;
    memory.rlim_cur = memory.rlim_max = static_cast<rlim_t>(gSettings.memoryMB) << 20;
    struct rlimit none = {0, 0};
    const bool drop = gDropRights;
    const uid_t uid = gUid;
    const gid_t gid = gGid;
    const char *folder = folder_.c_str();

    pid_t pid = fork();
    if (pid == 0) {
        // The child: system calls only until exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            sigaction(s, &standard, nullptr);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        if (dup2(devNull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
            _exit(126);
        syscall(SYS_close_range, 3U, ~0U, 0U);
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CORE, &none);
        if (chdir(folder) != 0)
            _exit(126);
        if (drop) {
            // Raw system calls: this child has a single thread.
            if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, gid, gid, gid) != 0 ||
                syscall(SYS_setresuid, uid, uid, uid) != 0)
                _exit(126);
        }
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        execve(ZL_APP_GHOSTSCRIPT, argv.data(), envp.data());
        _exit(127);
    }
    const int forkError = errno;
    close(devNull);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        failure_ = std::string("Unable to start Ghostscript: ") + strerror(forkError);
        return false;
    }
    pid_ = pid;
    out_ = out[0];
    err_ = err[0];
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
    papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG,
                "Ghostscript (process %d) runs as uid %u in %s, at most %u MB, %d seconds without output",
                static_cast<int>(pid), static_cast<unsigned>(drop ? uid : geteuid()), folder_.c_str(),
                gSettings.memoryMB, gSettings.timeoutSeconds);
    return true;
}

void Renderer::drainErrors()
{
    char block[4096];
    for (;;) {
        ssize_t n = ::read(err_, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN) {
                close(err_);
                err_ = -1;
            }
            return;
        }
        if (errors_.size() < kKeptErrors)
            errors_.append(block, std::min(static_cast<size_t>(n), kKeptErrors - errors_.size()));
        if (n < static_cast<ssize_t>(sizeof block))
            return;
    }
}

bool Renderer::fill()
{
    start_ = 0;
    end_ = receive(buffer_.data(), buffer_.size());
    return end_ > 0;
}

size_t Renderer::receive(unsigned char *target, size_t length)
{
    if (out_ < 0 || eof_ || timedOut_ || canceled_)
        return 0;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const time_t deadline = now.tv_sec + gSettings.timeoutSeconds;
    for (;;) {
        if (papplJobIsCanceled(job_)) {
            canceled_ = true;
            killRenderer();
            return 0;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec >= deadline) {
            timedOut_ = true;
            killRenderer();
            return 0;
        }
        struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int waitMs = static_cast<int>(std::min<time_t>(deadline - now.tv_sec, 1) * 1000);
        int n = poll(fds, err_ >= 0 ? 2 : 1, waitMs);
        if (n < 0 && errno != EINTR)
            return 0;
        if (n <= 0)
            continue;
        if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            drainErrors();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = ::read(out_, target, length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                eof_ = true;
                return 0;
            }
            return static_cast<size_t>(got);
        }
    }
}

bool Renderer::read(unsigned char *data, size_t len)
{
    while (len > 0) {
        if (start_ == end_ && len >= buffer_.size()) {
            // Rows by the megabyte go straight from the pipe to the caller.
            const size_t got = receive(data, len);
            if (got == 0)
                return false;
            data += got;
            len -= got;
            continue;
        }
        if (start_ == end_ && !fill())
            return false;
        size_t n = std::min(len, end_ - start_);
        memcpy(data, buffer_.data() + start_, n);
        start_ += n;
        data += n;
        len -= n;
    }
    return true;
}

void Renderer::killRenderer()
{
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
    }
}

void Renderer::logErrors()
{
    size_t start = 0;
    int lines = 0;
    while (start < errors_.size() && lines < 20) {
        size_t end = errors_.find('\n', start);
        std::string line = errors_.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (char &c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        if (line.find_first_not_of(" ?") != std::string::npos) {
            papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "Ghostscript: %s", line.c_str());
            ++lines;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

Renderer::Outcome Renderer::stop(bool kill)
{
    if (pid_ <= 0)
        return Outcome::Stopped;
    if (kill || timedOut_ || canceled_)
        killRenderer();
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    // The rest of its messages, until it ends (it has no output to wait on).
    for (int waited = 0; err_ >= 0;) {
        struct pollfd fd = {err_, POLLIN, 0};
        if (poll(&fd, 1, 1000) == 0) {
            if (papplJobIsCanceled(job_) && !canceled_) {
                canceled_ = true;
                killRenderer();
            } else if (++waited >= gSettings.timeoutSeconds && !timedOut_) {
                timedOut_ = true;
                killRenderer();
            }
            continue;
        }
        drainErrors();
    }
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const pid_t pid = pid_;
    pid_ = -1;
    logErrors();
    papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "Ghostscript (process %d) ended: %s %d, %ld MB at most, %.1f s CPU",
                static_cast<int>(pid), WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), usage.ru_maxrss / 1024,
                usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    removeFolder(folder_);
    folder_.clear();

    reportedErrors_ = errors_.find("Error") != std::string::npos ||
                      errors_.find("error") != std::string::npos;
    if (canceled_)
        return Outcome::Canceled;
    if (timedOut_)
        return Outcome::TimedOut;
    // An allocation refused under the limit: Ghostscript says so, or ends
    // on a signal of its own.
    static const char *const kMemory[] = {"VMerror", "failed to allocate", "out of memory", "Out of memory",
                                          "Cannot allocate", "cannot allocate", "failed to map segment"};
    if (kill)
        return Outcome::Stopped;
    for (const char *word : kMemory)
        if (errors_.find(word) != std::string::npos)
            return Outcome::OutOfMemory;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Outcome::Failed;
    return Outcome::Finished;
}

std::string Renderer::reason(Outcome outcome) const
{
    switch (outcome) {
    case Outcome::TimedOut:
        return "the renderer sent no page data for " + std::to_string(gSettings.timeoutSeconds) + " seconds";
    case Outcome::OutOfMemory:
        return "the renderer needed more than " + std::to_string(gSettings.memoryMB) + " MB of memory";
    case Outcome::Failed:
        return "the file is damaged or is not a PDF file";
    default:
        return "the document could not be rendered";
    }
}

}  // namespace zlapp
