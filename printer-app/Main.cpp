// zl-printer-app: an IPP Everywhere printer application for the ZL colour
// page printers, on PAPPL. PAPPL's main loop gives the usual sub-commands
// (server, add, default, delete, devices, drivers, jobs, modify, options,
// printers, status, submit, cancel, pause, resume, shutdown); the system is
// made here so that its state folder, listeners and log are ours.
//
// Server options (-o NAME=VALUE after "server"):
//   state-directory=DIR    state file DIR/zl-printer-app.state, spool DIR/spool
//                          (default /var/lib/zl-printer-app for root, else
//                          $XDG_CONFIG_HOME/zl-printer-app or ~/.config/zl-printer-app)
//   spool-directory=DIR    job files (default: the state folder's spool/)
//   server-port=N          IPP and web port (default 8631; 0 picks a free one)
//   listen-hostname=NAME   listen on that address only (default: every address)
//   server-hostname=NAME   the server's host name (the machine keeps its own)
// The sub-commands reach the server through PAPPL's local socket
// (/run/zl-printer-app.sock for root, /tmp/zl-printer-app<uid>.sock for
// other users), or through -u ipp://HOST:PORT.
//   log-file=-|syslog|PATH log destination (default -, standard error)
//   log-level=debug|info|warn|error|fatal (default info)
//   admin-group=GROUP, auth-service=PAM-SERVICE   PAPPL's access control
//   server-options=LIST    dnssd-host, no-multi-queue, raw-socket, web-remote, no-tls
//   device-timeout=SECONDS a network printer that takes no data this long
//                          aborts its job (default 300, see Device.h)
//   renderer-user=NAME, renderer-memory=MB, renderer-timeout=SECONDS
//                          the PDF renderer's account and limits (Renderer.cpp)
//   max-jobs=N, max-jobs-per-user=N, max-completed-jobs=N,
//   job-document-timeout=SECONDS, job-hold-timeout=SECONDS   (JobLimits.cpp)
//
// A sub-command that changes something starts a server when none runs
// ("server -o private-server=true"): that one listens on the local socket
// only, logs to syslog unless log-file says otherwise and ends after 15 idle
// seconds. Who may do what: Access.cpp.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pappl/pappl.h>

#include "Access.h"
#include "CommandLine.h"
#include "Device.h"
#include "Drivers.h"
#include "HostName.h"
#include "ImageFilter.h"
#include "Interpose.h"
#include "IppGuard.h"
#include "JobLimits.h"
#include "LogFilter.h"
#include "PdfFilter.h"
#include "Renderer.h"
#include "Secrets.h"
#include "State.h"
#include "WebPage.h"

#ifndef ZL_APP_VERSION
#define ZL_APP_VERSION "1.0"
#endif

namespace {

constexpr const char *kBaseName = "zl-printer-app";
constexpr int kPrivateServerIdleSeconds = 15;

std::string option(int count, cups_option_t *options, const char *name, const char *fallback)
{
    const char *value = cupsGetOption(name, count, options);
    return value ? value : (fallback ? fallback : "");
}

std::string defaultStateDirectory()
{
    if (getuid() == 0)
        return std::string("/var/lib/") + kBaseName;
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/" + kBaseName;
    const char *home = getenv("HOME");
    return std::string(home && home[0] == '/' ? home : "/tmp") + "/.config/" + kBaseName;
}

bool makeFolder(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

pappl_loglevel_t logLevel(const std::string &name)
{
    if (name == "debug")
        return PAPPL_LOGLEVEL_DEBUG;
    if (name == "warn")
        return PAPPL_LOGLEVEL_WARN;
    if (name == "error")
        return PAPPL_LOGLEVEL_ERROR;
    if (name == "fatal")
        return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

std::string gStateFile;

// The system that "drivers" lists the drivers of: no state folder, state,
// listeners or log file, so the listing is all it prints (and its errors).
// PAPPL's system wants a spool folder: a private one that goes at exit.
std::string gListingSpool;

void removeListingSpool()
{
    if (!gListingSpool.empty())
        rmdir(gListingSpool.c_str());
}

pappl_system_t *listingSystem(int count, cups_option_t *options)
{
    const char *tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/zl-printer-app-list.XXXXXX";
    if (!mkdtemp(folder.data())) {
        fprintf(stderr, "%s: Unable to make a folder in \"%s\": %s\n", kBaseName,
                tmp && tmp[0] == '/' ? tmp : "/tmp", strerror(errno));
        return nullptr;
    }
    gListingSpool = folder;
    atexit(removeListingSpool);
    pappl_system_t *system =
        papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE, "ZL Printer Application", 0, nullptr,
                          folder.c_str(), "-",
                          logLevel(option(count, options, "log-level", "error")), nullptr, false);
    if (system)
        papplSystemSetPrinterDrivers(system, zlapp::kDriverCount, zlapp::kDrivers,
                                     zlapp::autoAddCallback, zlapp::printerCreated,
                                     zlapp::driverCallback, nullptr);
    return system;
}

pappl_system_t *systemCallback(int count, cups_option_t *options, void *)
{
    if (zlapp::listingDrivers())
        return listingSystem(count, options);
    const std::string stateDir = option(count, options, "state-directory", defaultStateDirectory().c_str());
    if (!makeFolder(stateDir)) {
        fprintf(stderr, "%s: Unable to use the state folder \"%s\": %s\n", kBaseName,
                stateDir.c_str(), strerror(errno));
        return nullptr;
    }
    const std::string spoolDir = option(count, options, "spool-directory", (stateDir + "/spool").c_str());
    if (!makeFolder(spoolDir)) {
        fprintf(stderr, "%s: Unable to use the spool folder \"%s\": %s\n", kBaseName,
                spoolDir.c_str(), strerror(errno));
        return nullptr;
    }
    const std::string timeout =
        option(count, options, "device-timeout", std::to_string(zlapp::kDefaultDeviceTimeout).c_str());
    char *end = nullptr;
    const long seconds = strtol(timeout.c_str(), &end, 10);
    if (timeout.empty() || *end || seconds < 1 || seconds > 86400) {
        fprintf(stderr, "%s: Bad device-timeout \"%s\" (1 to 86400 seconds).\n", kBaseName,
                timeout.c_str());
        return nullptr;
    }
    zlapp::setDeviceTimeout(static_cast<int>(seconds));
    gStateFile = stateDir + "/" + kBaseName + ".state";
    if (!zlapp::configureRenderer(count, options) || !zlapp::configureJobLimits(count, options))
        return nullptr;
    zlapp::loadLocalizations();  // while the program has one thread

    // A server that a sub-command starts for itself ("private-server") is
    // reached through the local socket only (PAPPL adds it), ends when idle
    // and logs to syslog: it leaves the sub-command's terminal and output.
    const bool privateServer = cupsGetOption("private-server", count, options) != nullptr;
    const std::string logFile = option(count, options, "log-file", privateServer ? "syslog" : "-");
    if (privateServer) {
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; null >= 0 && fd <= 2; ++fd)
            dup2(null, fd);
        if (null > 2)
            close(null);
    }
    if (!zlapp::startLogFilter(logFile)) {
        fprintf(stderr, "%s: Unable to open the log \"%s\": %s\n", kBaseName, logFile.c_str(),
                strerror(errno));
        return nullptr;
    }

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                PAPPL_SOPTIONS_WEB_NETWORK | PAPPL_SOPTIONS_WEB_SECURITY |
                                PAPPL_SOPTIONS_WEB_TLS;
    std::string list = ",";
    list += option(count, options, "server-options", "");
    list += ',';
    if (list.find(",dnssd-host,") != std::string::npos)
        soptions |= PAPPL_SOPTIONS_DNSSD_HOST;
    if (list.find(",no-multi-queue,") != std::string::npos)
        soptions &= ~PAPPL_SOPTIONS_MULTI_QUEUE;
    if (list.find(",raw-socket,") != std::string::npos)
        soptions |= PAPPL_SOPTIONS_RAW_SOCKET;
    if (list.find(",web-remote,") != std::string::npos)
        soptions |= PAPPL_SOPTIONS_WEB_REMOTE;
    if (list.find(",no-tls,") != std::string::npos)
        soptions = (soptions | PAPPL_SOPTIONS_NO_TLS) & ~PAPPL_SOPTIONS_WEB_TLS;

    const int port = atoi(option(count, options, "server-port", "8631").c_str());
    const std::string authService = option(count, options, "auth-service", "");
    pappl_system_t *system =
        papplSystemCreate(soptions, "ZL Printer Application", port, "_print,_universal",
                          spoolDir.c_str(), "-",
                          logLevel(option(count, options, "log-level", "info")),
                          authService.empty() ? nullptr : authService.c_str(), false);
    if (!system)
        return nullptr;
    zlapp::setIppGuardSystem(system);
    // The log is standard error, a pipe to the filter: no rotation.
    papplSystemSetMaxLogSize(system, 0);
#ifdef ZL_PAPPL_JOB_START
    papplLog(system, PAPPL_LOGLEVEL_INFO,
             "Job start: each job is handed to PAPPL's processing once, one job per printer at a "
             "time (PAPPL before 1.4.5).");
#else
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Job start: PAPPL's own.");
#endif

    const std::string listen = option(count, options, "listen-hostname", "");
    if (!privateServer && !papplSystemAddListeners(system, listen.empty() ? nullptr : listen.c_str())) {
        fprintf(stderr, "%s: Unable to listen on port %d.\n", kBaseName, port);
        papplSystemDelete(system);
        return nullptr;
    }
    const std::string hostName = option(count, options, "server-hostname", "");
    if (!hostName.empty())
        zlapp::setUriHostName(system, hostName.c_str());
    const std::string adminGroup = option(count, options, "admin-group", "");
    if (!adminGroup.empty())
        papplSystemSetAdminGroup(system, adminGroup.c_str());

    papplSystemSetPrinterDrivers(system, zlapp::kDriverCount, zlapp::kDrivers,
                                 zlapp::autoAddCallback, zlapp::printerCreated,
                                 zlapp::driverCallback, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", zlapp::pdfFilter,
                             nullptr);
    // PAPPL looks for a filter to the driver's format before one to raster:
    // these take JPEG and PNG documents before PAPPL's own filters would.
    papplSystemAddMIMEFilter(system, "image/png", "application/vnd.hp-pcl", zlapp::pngFilter,
                             nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/vnd.hp-pcl", zlapp::jpegFilter,
                             nullptr);
    papplSystemSetEventCallback(system, zlapp::eventCallback, nullptr);
    zlapp::addLocalizations(system);
    papplSystemSetFooterHTML(system, "ZL Printer Application " ZL_APP_VERSION);
    pappl_version_t version;
    memset(&version, 0, sizeof version);
    snprintf(version.name, sizeof version.name, "%s", kBaseName);
    snprintf(version.sversion, sizeof version.sversion, "%s", ZL_APP_VERSION);
    sscanf(ZL_APP_VERSION, "%hu.%hu.%hu", &version.version[0], &version.version[1],
           &version.version[2]);
    papplSystemSetVersions(system, 1, &version);

    if (privateServer)
        zlapp::endWhenIdle(system, kPrivateServerIdleSeconds);

    zlapp::loadState(system, gStateFile, spoolDir);
    zlapp::startJobLimits(system);
    papplSystemSetSaveCallback(system, zlapp::saveState, const_cast<char *>(gStateFile.c_str()));
    return system;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Every library function the application takes over must be there.
    if (!zlapp::checkLibraryFunctions())
        return 1;
    // A client or a printer that goes away shows as a failed write.
    signal(SIGPIPE, SIG_IGN);
    const int status = zlapp::runOwnSubcommand(kBaseName, argc, argv);
    if (status >= 0)
        return status;
    std::vector<std::string> storage;
    std::vector<char *> args = zlapp::mainloopArguments(argc, argv, storage);
    zlapp::setSubcommand(static_cast<int>(args.size()) - 1, args.data());
    return papplMainloop(static_cast<int>(args.size()) - 1, args.data(), ZL_APP_VERSION, nullptr,
                         zlapp::kDriverCount,
                         zlapp::kDrivers, zlapp::autoAddCallback, zlapp::driverCallback,
                         nullptr, nullptr, systemCallback, nullptr, nullptr);
}
