/*
 * Runs a program as a child with pipes on its three standard streams and drives it through poll.
 * The constructor forks and keeps the parent's pipe ends; feeding and the wait loops call pump(),
 * which appends what it reads to out_ and err_. A descriptor of -1 means closed, and a pid_ of -1
 * means there is no child left to signal or reap. finish() closes the input, drains both outputs
 * and then collects the exit status; the destructor kills the child before doing the same.
 */
#include "FilterProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zltest {

FilterProcess::FilterProcess(const FilterArgs &a)
{
    ::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    // The close-on-exec flag removes these descriptors at execve, while the dup2 copies stay open.
    // Otherwise the child would hold the write end of its own input and never see its end.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    env["PPD"] = a.ppd;
    // Applied last, so a PPD entry in a.env wins over a.ppd.
    for (const auto &[k, v] : a.env)
        env[k] = v;
    std::vector<std::string> envStrings, argStrings = {a.printer, a.jobId, a.user, a.title, a.copies, a.options};
    if (!a.inputFile.empty())
        argStrings.push_back(a.inputFile);
    for (const auto &[k, v] : env)
        envStrings.push_back(k + "=" + v);
    // These pointers refer into envStrings and argStrings, which must not change before execve.
    std::vector<char *> envp, argv;
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto &s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execve(a.program.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stream flushing copied from the parent; finish() then
        // returns 127.
        _exit(127);
    }
    close(inPipe[0]);
    // While the parent held the write ends, its reads would never reach the end of the streams.
    close(outPipe[1]);
    close(errPipe[1]);
    in_ = inPipe[1];
    // Writes take what fits, so that feeding never waits on a filter that
    // waits for its output to be read.
    fcntl(in_, F_SETFL, O_NONBLOCK);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (!a.inputFile.empty())
        closeInput();
}

FilterProcess::~FilterProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        closeInput();
        finish();
    }
}

bool FilterProcess::feed(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Keep reading the outputs so that the filter never blocks on them.
        pollfd p[3] = {{in_, POLLOUT, 0}, {outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // The 20 seconds apply to one wait, not to the whole call.
        if (poll(p, 3, 20000) <= 0)
            return false;
        if (p[1].revents || p[2].revents)
            pump(0);
        if (p[0].revents & POLLOUT) {
            ssize_t n = write(in_, bytes.data() + sent, bytes.size() - sent);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        } else if (p[0].revents) {
            return false;
        }
    }
    return true;
}

void FilterProcess::closeInput()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

bool FilterProcess::pump(int timeoutMs, bool outToo)
{
    // poll skips a negative descriptor, so standard output stays unread when outToo is false.
    pollfd p[2] = {{outToo ? outFd_ : -1, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0)
        return false;
    if (poll(p, 2, timeoutMs) <= 0)
        return false;
    bool any = false;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        int &fd = i == 0 ? outFd_ : errFd_;
        if (fd < 0 || p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
            // The end of a stream leaves this false, so a false result does not prove that the
            // time ran out.
            any = true;
        } else {
            close(fd);
            fd = -1;
        }
    }
    return any;
}

bool FilterProcess::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // A fixed deadline, so that many small reads cannot stretch the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        if (outFd_ < 0 && errFd_ < 0)
            return done();
        pump(static_cast<int>(left));
    }
    return true;
}

bool FilterProcess::waitForErr(const std::function<bool()> &done, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || errFd_ < 0)
            return done();
        pump(static_cast<int>(left), false);
    }
    return true;
}

void FilterProcess::signal(int sig)
{
    // After finish() pid_ is -1, and kill(-1, sig) would reach every process this user may signal.
    if (pid_ > 0)
        kill(pid_, sig);
}

int FilterProcess::finish()
{
    closeInput();
    // There is no time limit: a filter that keeps either stream open holds this loop.
    while (outFd_ >= 0 || errFd_ >= 0)
        pump(-1);
    int status = 0;
    if (pid_ > 0) {
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Death by SIGKILL, number 9, gives 137.
    return 128 + WTERMSIG(status);
}

}  // namespace zltest
