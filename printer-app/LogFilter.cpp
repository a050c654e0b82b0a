// The log filter: a pipe that PAPPL writes its log to, read by a child
// process that masks the password attribute and writes the lines on.

#include "LogFilter.h"

#include <cerrno>
#include <cstring>
#include <csignal>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "Settings.h"

namespace zlapp {

std::string maskLogLine(const std::string &line)
{
    // Every spelling: PAPPL finds the attribute whatever the case of its
    // letters, and a collection's members are listed on its line.
    std::string lower = line;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    const size_t length = strlen(kPasswordAttribute);
    for (size_t at = lower.find(kPasswordAttribute); at != std::string::npos;
         at = lower.find(kPasswordAttribute, at + length)) {
        // "NAME-supported" names the attribute, it carries no password.
        if (lower.compare(at + length, 10, "-supported") == 0)
            continue;
        return line.substr(0, at + length) + " (not logged)";
    }
    return line;
}

namespace {

void writeLine(int fd, bool toSyslog, const std::string &line)
{
    std::string text = maskLogLine(line);
    if (toSyslog) {
        syslog(LOG_INFO, "%s", text.c_str());
        return;
    }
    text += '\n';
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void filterLoop(int in, int out, bool toSyslog)
{
    std::string pending;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0, nl;
        while ((nl = pending.find('\n', start)) != std::string::npos) {
            writeLine(out, toSyslog, pending.substr(start, nl - start));
            start = nl + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty())
        writeLine(out, toSyslog, pending);
}

}  // namespace

bool startLogFilter(const std::string &destination)
{
    int out = -1;
    bool toSyslog = destination == "syslog";
    if (toSyslog) {
        openlog("zl-printer-app", LOG_PID, LOG_LPR);
    } else if (destination.empty() || destination == "-") {
        out = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    } else {
        out = open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (!toSyslog && out < 0)
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (out >= 0)
            close(out);
        return false;
    }
    // The filter is a process of its own: it ends when the last writer of
    // the pipe (this process, when it ends) is gone.
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        if (out >= 0)
            close(out);
        return false;
    }
    if (pid == 0) {
        close(fds[1]);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        filterLoop(fds[0], out, toSyslog);
        _exit(0);
    }
    close(fds[0]);
    if (out >= 0)
        close(out);
    // Standard error becomes the pipe: PAPPL's log ("-") and every message
    // line of the job core pass the filter.
    if (dup2(fds[1], STDERR_FILENO) < 0) {
        close(fds[1]);
        return false;
    }
    close(fds[1]);
    return true;
}

}  // namespace zlapp
