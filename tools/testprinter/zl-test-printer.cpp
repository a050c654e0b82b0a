// zl-test-printer: an AppSocket (raw TCP) printer for trying print queues
// against: it records what it receives, one file per connection, and can
// behave like a printer that misbehaves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Accepts TCP connections on one port and gives each its own thread, which stores the received
// bytes in a numbered file and then writes a short record of the byte count and the ending. main
// turns the options into one Settings, binds the socket, announces the port and runs the accept
// loop, while serve plays the chosen behaviour on a single connection. Refuse is handled in main
// alone, since it concerns connections that are not accepted. A signal sets gStop, and both loops
// test it between short waits, so a stop still lets open connections finish their records.
enum class Mode { Normal, Stall, Slow, CloseAfter, Refuse };

struct Settings {
    Mode mode = Mode::Normal;
    std::string address = "127.0.0.1";
    int port = 9100;
    std::string folder = ".";
    std::string portFile;
    std::string status;       // sent back when a connection opens
    long rate = 4096;         // bytes a second (slow)
    long closeAfter = 0;      // bytes (close-after)
    long connections = -1;    // connections taken before it refuses (-1: all)
};

// Lock-free on the usual platforms, so the signal handler can set it while the connection threads
// read it.
std::atomic<bool> gStop{false};
// Raised only by the accept loop. The new value is both the job number, so the first file is
// job-1, and the count compared with the connection limit.
std::atomic<int> gConnections{0};

void usage(FILE *out)
{
    fputs("Usage: zl-test-printer [OPTIONS]\n"
          "An AppSocket printer for trying print queues: every connection's data goes\n"
          "to FOLDER/job-N.prn (N from 1), and FOLDER/job-N.done is made when the\n"
          "connection has ended (it holds the byte count and how it ended).\n"
          "\n"
          "Options:\n"
          "  --listen ADDRESS     address to listen on (default 127.0.0.1)\n"
          "  --port N             port (default 9100; 0 picks a free one)\n"
          "  --port-file FILE     write the port into FILE once listening\n"
          "  --folder DIR         where the received data goes (default .)\n"
          "  --mode MODE          how the printer behaves:\n"
          "     normal            reads everything, closes after the client's end\n"
          "     stall             accepts connections and never reads\n"
          "     slow              reads --rate bytes a second\n"
          "     close-after       closes the connection after --bytes bytes\n"
          "     refuse            refuses connections (the port stays taken)\n"
          "  --rate N             bytes a second in slow mode (default 4096)\n"
          "  --bytes N            bytes taken before the close in close-after mode\n"
          "  --connections N      take N connections, then refuse further ones\n"
          "  --status TEXT        status text sent back on every new connection\n"
          "                       (as a printer's back channel would)\n"
          "  --help               this text\n"
          "It runs until it gets SIGTERM or SIGINT.\n",
          out);
}

// Accepts a whole decimal number from 0 up. Empty text, trailing characters as in "12x", negative
// numbers and overflow (strtol sets errno, hence the reset before it) give false; *value may have
// been changed even then.
bool parseLong(const char *text, long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = strtol(text, &end, 10);
    return text[0] && !*end && errno == 0 && *value >= 0;
}

void writeText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return;
    fputs(text.c_str(), f);
    fclose(f);
}

// Runs in a detached thread and owns fd, closing it on both ways out. If the .prn file cannot be
// created, the connection is dropped and no .done file appears.
void serve(int fd, int number, const Settings &s)
{
    const std::string base = s.folder + "/job-" + std::to_string(number);
    FILE *out = fopen((base + ".prn").c_str(), "wb");
    if (!out) {
        fprintf(stderr, "zl-test-printer: Unable to create \"%s.prn\": %s\n", base.c_str(),
                strerror(errno));
        close(fd);
        return;
    }
    // Sent once, before any reading, so a stalled connection gets its status text too.
    if (!s.status.empty()) {
        const std::string text = s.status + "\n";
        (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    long total = 0;
    // Stands unless the loop finds another ending; a recv of 0 leaves it as it is.
    std::string how = "closed by the client";
    char buffer[65536];
    const auto start = std::chrono::steady_clock::now();
    while (!gStop) {
        if (s.mode == Mode::Stall) {
            // Nothing is read; a reset or close of the client still shows.
            struct pollfd p = {fd, 0, 0};
            // poll reports POLLHUP and POLLERR even with no events requested. The 200 ms limit
            // also brings the loop back to test gStop.
            if (poll(&p, 1, 200) > 0 && (p.revents & (POLLHUP | POLLERR))) {
                int error = 0;
                socklen_t len = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                how = error ? std::string("broken (") + strerror(error) + ")" : "closed by the client";
                break;
            }
            continue;
        }
        size_t want = sizeof buffer;
        if (s.mode == Mode::Slow) {
            // Never ahead of the rate.
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Bytes due since the start minus bytes already taken: at 4096 a second, after 0.5 s
            // with 1000 taken, 2048 - 1000 = 1048 may be read now. Time in which the client sent
            // nothing still counts, so a later burst may be read faster until the average is
            // reached.
            const long allowed = static_cast<long>(elapsed * static_cast<double>(s.rate)) - total;
            if (allowed <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            want = std::min(want, static_cast<size_t>(allowed));
        }
        if (s.mode == Mode::CloseAfter) {
            // Tested before reading, so a limit of 0 closes without taking any data.
            if (total >= s.closeAfter) {
                how = "closed by the printer";
                break;
            }
            // Keeps the total from passing the limit: with 100000 bytes allowed and 65536 taken,
            // the next read asks for at most 34464.
            want = std::min(want, static_cast<size_t>(s.closeAfter - total));
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, want, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            how = std::string("broken (") + strerror(errno) + ")";
            break;
        }
        fwrite(buffer, 1, static_cast<size_t>(n), out);
        // Lets the .prn file be followed while the connection is still open.
        fflush(out);
        total += n;
    }
    // The loop can end through gStop without setting a reason; a break or a close by the printer
    // already recorded keeps its own text.
    if (gStop && how == "closed by the client")
        how = "printer stopped";
    // The data file is closed before the .done file is made, so whoever waits for .done finds the
    // data already written out.
    fclose(out);
    close(fd);
    writeText(base + ".done", std::to_string(total) + " " + how + "\n");
}

}  // namespace

// Returns 2 for bad options or a bad address, 1 when the port cannot be used, and 0 after --help
// or a stop by signal.
int main(int argc, char *argv[])
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "zl-test-printer: %s needs a value.\n", arg.c_str());
                exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--listen") {
            // In the numeric branches below, value() runs only once the option name has matched. A
            // number that fails its check falls through to the last else: "--port 70000" is
            // reported as a bad option.
            s.address = value();
        } else if (arg == "--port" && parseLong(value(), &n) && n <= 65535) {
            s.port = static_cast<int>(n);
        } else if (arg == "--port-file") {
            s.portFile = value();
        } else if (arg == "--folder") {
            s.folder = value();
        } else if (arg == "--status") {
            s.status = value();
        } else if (arg == "--rate" && parseLong(value(), &n) && n > 0) {
            // Zero is turned down because slow mode would then never be allowed to read a byte.
            s.rate = n;
        } else if (arg == "--bytes" && parseLong(value(), &n)) {
            s.closeAfter = n;
        } else if (arg == "--connections" && parseLong(value(), &n)) {
            s.connections = n;
        } else if (arg == "--mode") {
            const std::string m = value();
            if (m == "normal")
                s.mode = Mode::Normal;
            else if (m == "stall")
                s.mode = Mode::Stall;
            else if (m == "slow")
                s.mode = Mode::Slow;
            else if (m == "close-after")
                s.mode = Mode::CloseAfter;
            else if (m == "refuse")
                s.mode = Mode::Refuse;
            else {
                fprintf(stderr, "zl-test-printer: Unknown mode \"%s\".\n", m.c_str());
                return 2;
            }
        } else {
            fprintf(stderr, "zl-test-printer: Bad option \"%s\".\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) { gStop = true; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port));
    // Takes a dotted IPv4 address only; host names are not looked up.
    if (inet_pton(AF_INET, s.address.c_str(), &addr.sin_addr) != 1) {
        fprintf(stderr, "zl-test-printer: Bad address \"%s\".\n", s.address.c_str());
        return 2;
    }
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        fprintf(stderr, "zl-test-printer: Unable to use port %d: %s\n", s.port, strerror(errno));
        return 1;
    }
    // A socket bound and not listening refuses connections.
    if (s.connections == 0)
        s.mode = Mode::Refuse;
    if (s.mode != Mode::Refuse && listen(listener, 16) != 0) {
        fprintf(stderr, "zl-test-printer: Unable to listen: %s\n", strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    // Replaces the requested port in addr with the real one, which matters for port 0. The later
    // bind uses the same addr and so gets the same port again.
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    if (!s.portFile.empty()) {
        // Written under another name and then renamed, so a reader waiting for the port file never
        // sees it half written. By now the socket is listening, unless the mode is Refuse.
        const std::string temporary = s.portFile + ".tmp";
        writeText(temporary, std::to_string(port) + "\n");
        rename(temporary.c_str(), s.portFile.c_str());
    }
    fprintf(stderr, "zl-test-printer: Listening on %s:%d.\n", s.address.c_str(), port);

    while (!gStop) {
        struct pollfd p = {listener, POLLIN, 0};
        if (s.mode == Mode::Refuse || poll(&p, 1, 200) <= 0) {
            if (s.mode == Mode::Refuse)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // std::thread copies s, so the switch to Refuse below does not change how connections
        // already open behave.
        std::thread(serve, fd, ++gConnections, s).detach();
        if (s.connections > 0 && gConnections >= s.connections) {
            // Enough: the port stays taken by a socket that does not listen.
            close(listener);
            // The old listener has to be closed first, because a listening socket would block this
            // bind; SO_REUSEADDR allows it while accepted connections still use the port.
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
                fprintf(stderr, "zl-test-printer: Unable to keep port %d: %s\n", port, strerror(errno));
            s.mode = Mode::Refuse;
        }
    }
    close(listener);
    // The connections' threads see the stop and write their records.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return 0;
}
