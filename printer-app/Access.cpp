// Who may do what in the printer application.
//
// PAPPL 1.3 lets every client of its local socket (made mode 0777) and of
// the loopback addresses administer the system, serves its web pages to
// any host while no access password is set (it never looks at the
// "web-remote" option), lets any client cancel, hold or release every job
// and shows every user's job names. Its own functions that decide these
// are exported by the library and PAPPL calls them through its symbol
// table, so the application defines the same names (the executable
// exports them, printer-app/CMakeLists.txt) and decides here, handing the
// rest to PAPPL's own function:
//
// - papplClientIsAuthorized (every administrative IPP request, and the web
//   pages when an authentication service is used): the local socket
//   admits root, the server's own account and the admin group by the
//   peer's credentials (SO_PEERCRED); a loopback TCP client admits the same
//   accounts, found as the owner of the client's end of the connection in
//   the kernel's socket table; anyone else needs what PAPPL requires from
//   other hosts (the authentication service, over TLS).
// - papplClientHTMLAuthorize (every administrative web page, and the ZL
//   Settings page): from this host, an access password or the
//   authentication service when one is set, else the accounts above; from
//   other hosts nothing unless "web-remote" is on and an access password
//   or an authentication service is set. PAPPL's printer home page changes
//   the printer (hold new jobs, test page, ...) without asking: its form
//   goes through the same check.
// - _papplPrinterProcessIPP, _papplJobProcessIPP and
//   _papplJobCopyAttributesNoLock: a job is canceled, held, released or
//   given documents by its owner or an administrator, and other users see
//   "(hidden)" for its name, originating user and host. The owner is the
//   authenticated user when there is one (with an authentication service,
//   always); else the local account for a client on this host whose
//   account is known and not an administrator's, else the
//   requesting-user-name, and then only from the host (address) that
//   created the job. The host is recorded in the job's
//   job-originating-host-name.
// - _papplMainloopConnect: the sub-commands that only list (jobs, options,
//   printers, default without -d) start no server; the server that another
//   sub-command starts ("server -o private-server=true") listens on the
//   local socket only (Main.cpp) and ends once idle
//   (_papplClientCreate/_papplClientDelete count its connections).

#include "Access.h"
#include "Interpose.h"
#include "Secrets.h"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char *kHidden = "(hidden)";
constexpr const char *kOriginAttribute = "job-originating-host-name";

enum class Place { LocalSocket, Loopback, Remote };

// Where a client is, and its account when it is on this host and known.
struct Peer {
    Place place = Place::Remote;
    bool known = false;
    uid_t uid = 0;
};

// The kernel's text form of an address in /proc/net/tcp{,6}: the 32-bit
// words of the address as the machine stores them, and the port.
std::string procAddress(const sockaddr_storage &addr)
{
    char text[64] = "";
    if (addr.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(addr);
        snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(in.sin_addr.s_addr),
                 static_cast<unsigned>(ntohs(in.sin_port)));
    } else if (addr.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(addr);
        uint32_t words[4];
        memcpy(words, &in6.sin6_addr, sizeof words);
        snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", static_cast<unsigned>(words[0]),
                 static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]),
                 static_cast<unsigned>(words[3]), static_cast<unsigned>(ntohs(in6.sin6_port)));
    }
    return text;
}

// The account that owns the client's end of a loopback TCP connection: the
// socket whose own address is the client's and whose peer is the server's.
bool loopbackOwner(int fd, uid_t &uid)
{
    sockaddr_storage mine{}, theirs{};
    socklen_t mineLen = sizeof mine, theirsLen = sizeof theirs;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&mine), &mineLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr *>(&theirs), &theirsLen) != 0)
        return false;
    const std::string local = procAddress(theirs), remote = procAddress(mine);
    if (local.empty() || remote.empty())
        return false;
    std::ifstream table(mine.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char slot[16], l[64], r[64], state[8], queues[40], timer[40], retransmits[16];
        unsigned long owner = 0;
        if (sscanf(line.c_str(), "%15s %63s %63s %7s %39s %39s %15s %lu", slot, l, r, state, queues,
                   timer, retransmits, &owner) == 8 &&
            local == l && remote == r) {
            uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

Peer findPeer(pappl_client_t *client)
{
    Peer peer;
    http_t *http = papplClientGetHTTP(client);
    http_addr_t *addr = http ? httpGetAddress(http) : nullptr;
    if (!addr)
        return peer;
    if (httpAddrFamily(addr) == AF_LOCAL) {
        peer.place = Place::LocalSocket;
        ucred cred{};
        socklen_t length = sizeof cred;
        if (getsockopt(httpGetFd(http), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
            peer.known = true;
            peer.uid = cred.uid;
        }
    } else if (httpAddrLocalhost(addr)) {
        peer.place = Place::Loopback;
        peer.known = loopbackOwner(httpGetFd(http), peer.uid);
    }
    return peer;
}

// PAPPL serves each connection on a thread of its own: the peer is looked
// up once per connection (a job list asks for every job).
Peer peerOf(pappl_client_t *client)
{
    thread_local pappl_client_t *cachedClient = nullptr;
    thread_local Peer cached;
    if (client != cachedClient) {
        cached = findPeer(client);
        cachedClient = client;
    }
    return cached;
}

std::string accountName(uid_t uid)
{
    passwd pw{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// Root, the server's own account, or a member of the admin group.
bool isAdministrator(pappl_system_t *system, uid_t uid)
{
    if (uid == 0 || uid == geteuid())
        return true;
    char group[256] = "";
    if (!papplSystemGetAdminGroup(system, group, sizeof group) || !group[0])
        return false;
    std::vector<char> buffer(16384);
    struct group gr{};
    struct group *grFound = nullptr;
    if (getgrnam_r(group, &gr, buffer.data(), buffer.size(), &grFound) != 0 || !grFound)
        return false;
    const gid_t adminGid = grFound->gr_gid;
    passwd pw{}, *found = nullptr;
    std::vector<char> pwBuffer(16384);
    if (getpwuid_r(uid, &pw, pwBuffer.data(), pwBuffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == adminGid)
            return true;
    return false;
}

bool hasAuthService(pappl_system_t *system) { return papplSystemGetAuthService(system) != nullptr; }

bool hasPassword(pappl_system_t *system)
{
    char hash[100] = "";
    papplSystemGetPassword(system, hash, sizeof hash);
    return hash[0] != '\0';
}

// The client's right to administer, asked once per request (a job list
// asks for every job; with an authentication service each asking checks
// the password). PAPPL serves a connection on a thread of its own; a
// request is told from the connection's next one by its request id and
// its credentials.
http_status_t adminStatus(pappl_client_t *client)
{
    struct Asked {
        pappl_client_t *client = nullptr;
        ipp_t *request = nullptr;
        int requestId = 0;
        std::string authorization;
        http_status_t status = HTTP_STATUS_FORBIDDEN;
    };
    thread_local Asked asked;
    ipp_t *request = papplClientGetRequest(client);
    const char *authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    const std::string credentials = authorization ? authorization : "";
    if (!request || client != asked.client || request != asked.request ||
        ippGetRequestId(request) != asked.requestId || credentials != asked.authorization) {
        asked.status = papplClientIsAuthorized(client);
        asked.client = client;
        asked.request = request;
        asked.requestId = request ? ippGetRequestId(request) : 0;
        asked.authorization = credentials;
    }
    return asked.status;
}

// The client's numeric address ("192.0.2.7", "fe80::1"; libcups writes
// IPv6 addresses as "[v1.ADDRESS]").
std::string addressOf(pappl_client_t *client)
{
    char text[256] = "";
    httpAddrString(httpGetAddress(papplClientGetHTTP(client)), text, sizeof text);
    std::string address = text;
    if (address.rfind("[v1.", 0) == 0 && address.back() == ']')
        address = address.substr(4, address.size() - 5);
    return address;
}

// The place a job came from, as recorded in the job.
std::string originOf(pappl_client_t *client, const Peer &peer)
{
    if (peer.place != Place::Remote)
        return "localhost";
    return addressOf(client);
}

// The user a request acts for (see the top of this file).
std::string userOf(pappl_client_t *client, const Peer &peer)
{
    if (const char *name = papplClientGetUsername(client))
        return name;
    if (hasAuthService(papplClientGetSystem(client)))
        return {};
    if (peer.known && !isAdministrator(papplClientGetSystem(client), peer.uid))
        return accountName(peer.uid);
    ipp_attribute_t *attr =
        ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    const char *name = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return name ? name : "";
}

bool isOwner(pappl_client_t *client, pappl_job_t *job)
{
    const Peer peer = peerOf(client);
    const std::string user = userOf(client, peer);
    const char *owner = papplJobGetUsername(job);
    if (user.empty() || !owner || user != owner)
        return false;
    if (papplClientGetUsername(client))
        return true;  // authenticated
    ipp_attribute_t *origin = papplJobGetAttribute(job, kOriginAttribute);
    const char *from = origin ? ippGetString(origin, 0, nullptr) : nullptr;
    return from && originOf(client, peer) == from;
}

bool maySee(pappl_client_t *client, pappl_job_t *job)
{
    return isOwner(client, job) || adminStatus(client) == HTTP_STATUS_CONTINUE;
}

// Answers a request for another user's job; false when it is refused.
bool mayChange(pappl_client_t *client, pappl_job_t *job)
{
    if (isOwner(client, job))
        return true;
    const http_status_t status = adminStatus(client);
    if (status == HTTP_STATUS_CONTINUE)
        return true;
    if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_UPGRADE_REQUIRED) {
        papplClientRespond(client, status, nullptr, nullptr, 0, 0);
    } else {
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "%s of job #%d refused: not its owner.",
                       ippOpString(ippGetOperation(papplClientGetRequest(client))),
                       papplJobGetID(job));
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_AUTHORIZED,
                              "Not authorized to change job #%d of another user.", papplJobGetID(job));
    }
    return false;
}

void deleteAll(ipp_t *request, const char *name)
{
    while (ipp_attribute_t *attr = ippFindAttribute(request, name, IPP_TAG_ZERO))
        ippDeleteAttribute(request, attr);
}

// A new job's request: the job records the host it came from, and a local
// account's job is that account's.
void markNewJob(pappl_client_t *client)
{
    ipp_t *request = papplClientGetRequest(client);
    const Peer peer = peerOf(client);
    deleteAll(request, kOriginAttribute);
    deleteAll(request, "job-originating-user-name");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, kOriginAttribute, nullptr,
                 originOf(client, peer).c_str());
    if (!papplClientGetUsername(client) && peer.known &&
        !isAdministrator(papplClientGetSystem(client), peer.uid)) {
        deleteAll(request, "requesting-user-name");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     accountName(peer.uid).c_str());
    }
}

void refuseWeb(pappl_client_t *client, const char *why)
{
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Web administration from %s refused: %s",
                   addressOf(client).c_str(), why);
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        // The form is read (and dropped) so that the answer reaches the client.
        cups_option_t *form = nullptr;
        const int count = papplClientGetForm(client, &form);
        cupsFreeOptions(count, form);
    }
    papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, nullptr, 0, 0);
}

// The private server's connections and its last activity.
std::atomic<int> gClients{0};
std::atomic<time_t> gLastActivity{0};
int gIdleSeconds = 0;
bool gListsOnly = false;
bool gListDrivers = false;

bool idleTimer(pappl_system_t *system, void *)
{
    int active = 0;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t *printer, void *data) {
            *static_cast<int *>(data) += papplPrinterGetNumberOfActiveJobs(printer);
        },
        &active);
    const time_t now = time(nullptr);
    if (active > 0 || gClients.load() > 0) {
        gLastActivity = now;
        return true;
    }
    if (now - gLastActivity.load() < gIdleSeconds)
        return true;
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Idle for %d seconds: the private server ends.", gIdleSeconds);
    papplSystemShutdown(system);
    return false;
}

}  // namespace

namespace zlapp {

void setSubcommand(int argc, char *argv[])
{
    const std::string name = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
    // "default" without -d shows the default printer.
    bool names = false;
    for (int i = 2; i < argc; ++i)
        names = names || strncmp(argv[i], "-d", 2) == 0;
    gListsOnly = name == "jobs" || name == "options" || name == "printers" ||
                 (name == "default" && !names);
    gListDrivers = name == "drivers";
}

bool listingDrivers() { return gListDrivers; }

void endWhenIdle(pappl_system_t *system, int seconds)
{
    gIdleSeconds = seconds;
    gLastActivity = time(nullptr);
    papplSystemAddTimerCallback(system, 0, 1, idleTimer, nullptr);
}

}  // namespace zlapp

extern "C" {

http_status_t papplClientIsAuthorized(pappl_client_t *client)
{
    static const auto real = ::zlapp::libraryFunction<http_status_t (*)(pappl_client_t *)>("papplClientIsAuthorized");
    if (!client)
        return real(client);
    pappl_system_t *system = papplClientGetSystem(client);
    const Peer peer = peerOf(client);
    const bool admin = peer.known && isAdministrator(system, peer.uid);
    if (peer.place == Place::LocalSocket)
        return admin ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
    if (peer.place == Place::Loopback) {
        if (admin)
            return HTTP_STATUS_CONTINUE;
        if (!hasAuthService(system))
            return HTTP_STATUS_FORBIDDEN;
    }
    return real(client);
}

bool papplClientHTMLAuthorize(pappl_client_t *client)
{
    static const auto real = ::zlapp::libraryFunction<bool (*)(pappl_client_t *)>("papplClientHTMLAuthorize");
    if (!client)
        return real(client);
    pappl_system_t *system = papplClientGetSystem(client);
    const Peer peer = peerOf(client);
    const bool secured = hasPassword(system) || hasAuthService(system);
    if (peer.place != Place::Remote) {
        if (secured)
            return real(client);
        if (peer.known && isAdministrator(system, peer.uid))
            return true;
        refuseWeb(client, "not an administrator's account and no access password set.");
        return false;
    }
    if (!(papplSystemGetOptions(system) & PAPPL_SOPTIONS_WEB_REMOTE)) {
        refuseWeb(client, "the server runs without \"web-remote\".");
        return false;
    }
    if (!secured) {
        refuseWeb(client, "no access password set (set it from this host first).");
        return false;
    }
    return real(client);
}

// PAPPL's printer home page takes its form (hold or release new jobs,
// identify, print a test page) without asking who sends it.
bool _papplPrinterWebHome(pappl_client_t *client, pappl_printer_t *printer)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_client_t *, pappl_printer_t *)>("_papplPrinterWebHome");
    if (papplClientGetMethod(client) == HTTP_STATE_POST && !papplClientHTMLAuthorize(client))
        return true;
    real(client, printer);
    return true;
}

void _papplPrinterProcessIPP(pappl_client_t *client)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_client_t *)>("_papplPrinterProcessIPP");
    const ipp_op_t op = ippGetOperation(papplClientGetRequest(client));
    const bool creates = op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB;
    if (creates) {
        markNewJob(client);
        // The password leaves the request before PAPPL makes the job of it.
        zlapp::holdNewJobSecret(papplClientGetRequest(client));
    } else if (op == IPP_OP_CANCEL_CURRENT_JOB) {
        // Another user's job is canceled by an administrator only.
        const http_status_t status = adminStatus(client);
        if (status != HTTP_STATUS_CONTINUE) {
            papplClientRespond(client, status, nullptr, nullptr, 0, 0);
            return;
        }
    }
    real(client);
    if (creates)
        zlapp::dropNewJobSecret();
}

void _papplJobProcessIPP(pappl_client_t *client)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_client_t *)>("_papplJobProcessIPP");
    const ipp_op_t op = ippGetOperation(papplClientGetRequest(client));
    pappl_job_t *job = papplClientGetJob(client);
    const bool changes = op == IPP_OP_CANCEL_JOB || op == IPP_OP_HOLD_JOB || op == IPP_OP_RELEASE_JOB ||
                         op == IPP_OP_CLOSE_JOB || op == IPP_OP_SEND_DOCUMENT;
    if (job && changes && !mayChange(client, job))
        return;
    // PAPPL copies a Send-Document's job attributes into the job: the
    // password goes where a new job's goes before that.
    if (job && op == IPP_OP_SEND_DOCUMENT)
        zlapp::keepRequestSecret(job, papplClientGetRequest(client));
    real(client);
}

void _papplJobCopyAttributesNoLock(pappl_job_t *job, pappl_client_t *client, cups_array_t *ra)
{
    static const auto real =
        ::zlapp::libraryFunction<void (*)(pappl_job_t *, pappl_client_t *, cups_array_t *)>("_papplJobCopyAttributesNoLock");
    ipp_t *response = client ? papplClientGetResponse(client) : nullptr;
    if (!response || maySee(client, job)) {
        real(job, client, ra);
        return;
    }
    // The attributes this job adds come after the response's last one.
    ipp_attribute_t *last = nullptr;
    for (ipp_attribute_t *attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response))
        last = attr;
    real(job, client, ra);
    ipp_attribute_t *attr = ippFirstAttribute(response);
    if (last)
        while (attr && attr != last)
            attr = ippNextAttribute(response);
    for (attr = last ? ippNextAttribute(response) : attr; attr; attr = ippNextAttribute(response)) {
        const char *name = ippGetName(attr);
        if (name && (!strcmp(name, "job-name") || !strcmp(name, "job-originating-user-name") ||
                     !strcmp(name, kOriginAttribute))) {
            for (int i = 0; i < ippGetCount(attr); ++i)
                ippSetString(response, &attr, i, kHidden);
        }
    }
}

pappl_client_t *_papplClientCreate(pappl_system_t *system, int sock)
{
    static const auto real = ::zlapp::libraryFunction<pappl_client_t *(*)(pappl_system_t *, int)>("_papplClientCreate");
    pappl_client_t *client = real(system, sock);
    if (client)
        ++gClients;
    gLastActivity = time(nullptr);
    return client;
}

void _papplClientDelete(pappl_client_t *client)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_client_t *)>("_papplClientDelete");
    real(client);
    --gClients;
    gLastActivity = time(nullptr);
}

// The sub-commands that only list ask a running server and start none.
http_t *_papplMainloopConnect(const char *base_name, bool auto_start)
{
    static const auto real = ::zlapp::libraryFunction<http_t *(*)(const char *, bool)>("_papplMainloopConnect");
    if (!auto_start || !gListsOnly)
        return real(base_name, auto_start);
    http_t *http = real(base_name, false);
    if (!http)
        fprintf(stderr, "%s: No server is running (start one with \"%s server\").\n", base_name, base_name);
    return http;
}

}  // extern "C"
