// Network printers: jobs confirmed by the printer, writes with a time limit
// (see Device.h).
//
// PAPPL registers its device schemes through papplDeviceAddScheme2, a
// function the library exports; the application defines that name, so
// PAPPL's registration of "socket", "dnssd" and "snmp" comes here first and
// is handed on with the application's open, close, read and write in place
// of PAPPL's (the listing, status, supply and device-ID callbacks stay
// PAPPL's). The open is PAPPL's own (name look-up, DNS-SD resolution, the
// SNMP socket); the connected socket it makes is noted on the way through
// libcups's httpAddrConnect2, also defined here and handed on. Everything
// written then goes through that socket here.

#include "Device.h"
#include "Interpose.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zlapp {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait lasts before the job's cancel flag is looked at again.
constexpr int kSliceMs = 200;
// Between two connection attempts to a printer that refused one.
constexpr int kRetrySeconds = 5;

std::atomic<int> gTimeout{kDefaultDeviceTimeout};

// PAPPL's callbacks of one scheme.
struct Scheme {
    std::string name;
    pappl_devopen_cb_t open = nullptr;
    pappl_devclose_cb_t close = nullptr;
    pappl_devread_cb_t read = nullptr;
    pappl_devwrite_cb_t write = nullptr;
};

std::mutex gSchemesMutex;
std::map<std::string, std::unique_ptr<Scheme>> gSchemes;

const Scheme *schemeOf(const char *uri)
{
    const char *colon = uri ? strchr(uri, ':') : nullptr;
    if (!colon)
        return nullptr;
    std::lock_guard<std::mutex> lock(gSchemesMutex);
    auto it = gSchemes.find(std::string(uri, colon));
    return it == gSchemes.end() ? nullptr : it->second.get();
}

// One open device of a wrapped scheme. Only the thread that uses the device
// touches it (PAPPL hands a printer's device to one job at a time).
struct Connection {
    const Scheme *scheme = nullptr;
    std::string uri, name;
    bool open = false;          // PAPPL's connection (its device data) is there
    int fd = -1;                // its socket; -1: not known, PAPPL's write is used
    unsigned long long sent = 0;  // bytes sent on this connection
    unsigned long long dropped = 0;  // status bytes the printer sent back
    pappl_job_t *job = nullptr;
    std::string problem;
    bool timedOut = false;
    bool ended = false;         // the job ended; no data until the next one begins
};

std::mutex gConnectionsMutex;
std::map<pappl_device_t *, std::unique_ptr<Connection>> gConnections;

Connection *connectionOf(pappl_device_t *device)
{
    std::lock_guard<std::mutex> lock(gConnectionsMutex);
    auto it = gConnections.find(device);
    return it == gConnections.end() ? nullptr : it->second.get();
}

// The socket httpAddrConnect2 connected on this thread while capturing.
thread_local bool tCapturing = false;
thread_local int tCaptured = -1;

bool canceled(const Connection &c) { return c.job && papplJobIsCanceled(c.job); }

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// PAPPL's open, noting the socket it connects.
bool openNow(pappl_device_t *device, Connection &c)
{
    tCapturing = true;
    tCaptured = -1;
    const bool ok = c.scheme->open(device, c.uri.c_str(), c.name.c_str());
    tCapturing = false;
    if (!ok)
        return false;
    c.open = true;
    c.sent = c.dropped = 0;
    c.fd = tCaptured;
    int type = 0;
    socklen_t len = sizeof type;
    if (c.fd >= 0 && (getsockopt(c.fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM))
        c.fd = -1;
    if (c.fd < 0)
        papplDeviceError(device, "The printer's connection is not known: writes have no time limit.");
    return true;
}

// The connection ends; with `reset` the printer sees a reset (it drops what
// it has of the job) instead of an orderly close.
void closeNow(pappl_device_t *device, Connection &c, bool reset)
{
    if (!c.open)
        return;
    if (reset && c.fd >= 0) {
        struct linger lg = {1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    c.scheme->close(device);
    c.open = false;
    c.fd = -1;
}

// A job's next connection after the last one ended: tried again every few
// seconds while the printer refuses, within the device timeout.
bool reopen(pappl_device_t *device, Connection &c)
{
    const auto start = Clock::now();
    for (;;) {
        if (openNow(device, c))
            return true;
        if (canceled(c)) {
            c.problem = "the job was canceled";
            return false;
        }
        if (secondsSince(start) >= gTimeout.load()) {
            c.problem = "unable to connect to the printer";
            c.timedOut = true;
            return false;
        }
        for (int i = 0; i < kRetrySeconds * 1000 / kSliceMs && !canceled(c); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
}

// Status bytes the printer sent: read and dropped. False when the printer
// closed its side or the connection broke (c.problem says which).
bool dropBackchannel(Connection &c, bool *closed)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c.dropped += static_cast<unsigned long long>(n);
            continue;
        }
        if (n == 0) {
            *closed = true;
            return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        c.problem = std::string("the connection to the printer broke (") + strerror(errno) + ")";
        return false;
    }
}

unsigned long long unsentBytes(int fd)
{
    int pending = 0;
    return ioctl(fd, SIOCOUTQ, &pending) == 0 && pending > 0 ? static_cast<unsigned long long>(pending)
                                                               : 0;
}

std::string timeoutText()
{
    return "the printer took no data for " + std::to_string(gTimeout.load()) + " seconds";
}

// --- the callbacks that stand in for PAPPL's --------------------------------

bool deviceOpen(pappl_device_t *device, const char *uri, const char *name)
{
    auto c = std::make_unique<Connection>();
    c->scheme = schemeOf(uri);
    if (!c->scheme)
        return false;
    c->uri = uri;
    c->name = name ? name : "";
    if (!openNow(device, *c))
        return false;
    std::lock_guard<std::mutex> lock(gConnectionsMutex);
    gConnections[device] = std::move(c);
    return true;
}

void deviceClose(pappl_device_t *device)
{
    std::unique_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> lock(gConnectionsMutex);
        auto it = gConnections.find(device);
        if (it == gConnections.end())
            return;
        c = std::move(it->second);
        gConnections.erase(it);
    }
    closeNow(device, *c, false);
}

ssize_t deviceRead(pappl_device_t *device, void *buffer, size_t bytes)
{
    Connection *c = connectionOf(device);
    if (!c || !c->open)
        return -1;
    return c->scheme->read(device, buffer, bytes);
}

ssize_t deviceWrite(pappl_device_t *device, const void *buffer, size_t bytes)
{
    Connection *c = connectionOf(device);
    if (!c)
        return -1;
    if (!c->problem.empty())
        return -1;  // the stream is broken for the rest of this job
    if (c->ended) {
        c->problem = "no job is printing";
        return -1;
    }
    if (!c->open && !reopen(device, *c))
        return -1;
    if (c->fd < 0)
        return c->scheme->write(device, buffer, bytes);

    const char *data = static_cast<const char *>(buffer);
    size_t done = 0;
    auto progress = Clock::now();
    while (done < bytes) {
        if (canceled(*c)) {
            c->problem = "the job was canceled";
            return -1;
        }
        if (secondsSince(progress) >= gTimeout.load()) {
            c->problem = timeoutText();
            c->timedOut = true;
            return -1;
        }
        struct pollfd p = {c->fd, POLLOUT | POLLIN, 0};
        const int ready = poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR) {
            c->problem = std::string("the connection to the printer broke (") + strerror(errno) + ")";
            return -1;
        }
        if (ready <= 0)
            continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            bool closed = false;
            if (!dropBackchannel(*c, &closed)) {
                if (closed)
                    c->problem = "the printer closed the connection before the job's end";
                return -1;
            }
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = send(c->fd, data + done, bytes - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                c->sent += static_cast<unsigned long long>(n);
                progress = Clock::now();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                c->problem = std::string("the connection to the printer broke (") + strerror(errno) + ")";
                return -1;
            }
        }
    }
    return static_cast<ssize_t>(bytes);
}

}  // namespace

void setDeviceTimeout(int seconds) { gTimeout = seconds; }
int deviceTimeout() { return gTimeout.load(); }

void deviceBeginJob(pappl_device_t *device, pappl_job_t *job)
{
    Connection *c = connectionOf(device);
    if (!c)
        return;
    if (c->open && c->sent > 0)
        closeNow(device, *c, true);  // an earlier job's stream that never ended
    c->job = job;
    c->problem.clear();
    c->timedOut = false;
    c->ended = false;
}

DeviceEnd deviceEndJob(pappl_device_t *device, bool complete)
{
    Connection *c = connectionOf(device);
    if (!c)
        return DeviceEnd::Taken;  // not a network printer: the caller's flush tells
    if (complete && c->problem.empty())
        papplDeviceFlush(device);
    pappl_job_t *job = c->job;
    c->job = nullptr;
    c->ended = true;
    auto finish = [&](DeviceEnd end) {
        if (job && c->dropped)
            papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "The printer sent %llu status bytes back.", c->dropped);
        closeNow(device, *c, end != DeviceEnd::Taken);
        return end;
    };
    if (!c->open)
        return c->problem.empty() ? DeviceEnd::Taken : DeviceEnd::Failed;
    if (c->fd < 0)
        return finish(DeviceEnd::Taken);  // PAPPL's write: what it took is all we know
    if (!complete || !c->problem.empty())
        return finish(job && papplJobIsCanceled(job) ? DeviceEnd::Canceled : DeviceEnd::Failed);

    // The end of the job: no more data, and the printer closes its side once
    // it has taken everything.
    if (shutdown(c->fd, SHUT_WR) != 0) {
        c->problem = std::string("the connection to the printer broke (") + strerror(errno) + ")";
        return finish(DeviceEnd::Failed);
    }
    auto progress = Clock::now();
    unsigned long long unsent = unsentBytes(c->fd);
    for (;;) {
        if (job && papplJobIsCanceled(job)) {
            c->problem = "the job was canceled";
            return finish(DeviceEnd::Canceled);
        }
        struct pollfd p = {c->fd, POLLIN, 0};
        const int ready = poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR) {
            c->problem = std::string("the connection to the printer broke (") + strerror(errno) + ")";
            return finish(DeviceEnd::Failed);
        }
        if (ready > 0) {
            const unsigned long long before = c->dropped;
            bool closed = false;
            if (!dropBackchannel(*c, &closed)) {
                if (!closed)
                    return finish(DeviceEnd::Failed);
                if (unsentBytes(c->fd) > 0) {
                    c->problem = "the printer closed the connection before taking all of the job";
                    return finish(DeviceEnd::Failed);
                }
                return finish(DeviceEnd::Taken);
            }
            if (c->dropped > before)
                progress = Clock::now();
        }
        const unsigned long long now = unsentBytes(c->fd);
        if (now < unsent)
            progress = Clock::now();
        unsent = now;
        if (secondsSince(progress) >= gTimeout.load()) {
            c->problem = timeoutText();
            c->timedOut = true;
            return finish(DeviceEnd::Failed);
        }
    }
}

std::string deviceProblem(pappl_device_t *device)
{
    Connection *c = connectionOf(device);
    return c ? c->problem : std::string();
}

bool deviceTimedOut(pappl_device_t *device)
{
    Connection *c = connectionOf(device);
    return c && c->timedOut;
}

}  // namespace zlapp

extern "C" {

// PAPPL's registration of a device scheme; its network schemes get the
// application's data path.
void papplDeviceAddScheme2(const char *scheme, pappl_devtype_t dtype, pappl_devlist_cb_t list_cb,
                           pappl_devopen_cb_t open_cb, pappl_devclose_cb_t close_cb,
                           pappl_devread_cb_t read_cb, pappl_devwrite_cb_t write_cb,
                           pappl_devstatus_cb_t status_cb, pappl_devsupplies_cb_t supplies_cb,
                           pappl_devid_cb_t id_cb)
{
    using Add = void (*)(const char *, pappl_devtype_t, pappl_devlist_cb_t, pappl_devopen_cb_t,
                         pappl_devclose_cb_t, pappl_devread_cb_t, pappl_devwrite_cb_t,
                         pappl_devstatus_cb_t, pappl_devsupplies_cb_t, pappl_devid_cb_t);
    static const Add add = ::zlapp::libraryFunction<Add>("papplDeviceAddScheme2");
    const bool network = dtype == PAPPL_DEVTYPE_SOCKET || dtype == PAPPL_DEVTYPE_DNS_SD ||
                         dtype == PAPPL_DEVTYPE_SNMP;
    if (scheme && network && open_cb && close_cb && read_cb && write_cb) {
        auto s = std::make_unique<zlapp::Scheme>();
        s->name = scheme;
        s->open = open_cb;
        s->close = close_cb;
        s->read = read_cb;
        s->write = write_cb;
        {
            std::lock_guard<std::mutex> lock(zlapp::gSchemesMutex);
            if (!zlapp::gSchemes.count(scheme))
                zlapp::gSchemes[scheme] = std::move(s);
        }
        add(scheme, dtype, list_cb, zlapp::deviceOpen, zlapp::deviceClose, zlapp::deviceRead,
            zlapp::deviceWrite, status_cb, supplies_cb, id_cb);
        return;
    }
    add(scheme, dtype, list_cb, open_cb, close_cb, read_cb, write_cb, status_cb, supplies_cb, id_cb);
}

// libcups's connect, handed on; notes the socket for the open above.
http_addrlist_t *httpAddrConnect2(http_addrlist_t *addrlist, int *sock, int msec, int *cancel)
{
    using Connect = http_addrlist_t *(*)(http_addrlist_t *, int *, int, int *);
    static const Connect connect = ::zlapp::libraryFunction<Connect>("httpAddrConnect2");
    http_addrlist_t *addr = connect(addrlist, sock, msec, cancel);
    if (zlapp::tCapturing && sock)
        zlapp::tCaptured = addr ? *sock : -1;
    return addr;
}

}  // extern "C"
