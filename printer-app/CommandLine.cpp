// See CommandLine.h.

#include "CommandLine.h"
#include "Interpose.h"

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pappl/pappl.h>

namespace zlapp {

namespace {

// PAPPL's main-loop options that take a value (the next argument).
bool takesValue(const char *arg)
{
    // The test of arg[1] comes before strchr because strchr also finds the terminating zero, so a
    // lone "-" would otherwise match. Just the two-character form counts: "-o" takes the next
    // argument, "-ofoo" does not.
    return arg[0] == '-' && arg[1] && strchr("dhjmnotuv", arg[1]) && arg[2] == '\0';
}

// The sub-command: the first argument, not an option or an option's value,
// that is one of PAPPL's sub-commands; else "".
std::string subcommandOf(int argc, char *argv[])
{
    static const char *const kNames[] = {
        "add",    "autoadd", "cancel", "default", "delete", "devices", "drivers", "jobs",  "modify",
        "options", "pause",  "printers", "resume", "server", "shutdown", "status", "submit"};
    // Starts after the program name. With "-d jobs status" the word "jobs" is skipped as the value
    // of -d, and the result is "status".
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0)
            break;
        if (argv[i][0] == '-') {
            if (takesValue(argv[i]))
                ++i;
            continue;
        }
        // A word that is no sub-command is passed over and the search goes on, so the first match
        // wins wherever it stands.
        for (const char *name : kNames)
            if (strcmp(argv[i], name) == 0)
                return name;
    }
    return "";
}

// The value of option "-X" on the command line, else nullptr.
const char *optionValue(int argc, char *argv[], char letter)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0)
            return nullptr;
        // Values are stepped over in pairs with their options, so in "-h -u" the "-u" is the value
        // of -h and not an option. The letter asked for must be one that takesValue knows, or it
        // is never found.
        if (takesValue(argv[i])) {
            if (argv[i][1] == letter && i + 1 < argc)
                return argv[i + 1];
            ++i;
        }
    }
    return nullptr;
}

// Looks at each "-o" value in turn, and "verbose" may stand anywhere within it.
bool verbose(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "-o") == 0 && strstr(argv[i + 1], "verbose"))
            return true;
    return false;
}

// Called once for each device found. data is only a flag here: non-null asks for the description
// and device ID below the URI.
bool listDevice(const char *info, const char *uri, const char *id, void *data)
{
    puts(uri);
    if (info && data)
        printf("    %s\n", info);
    if (id && data)
        printf("    %s\n", id);
    // False tells PAPPL to go on listing; true would stop at this device.
    return false;
}

// data is the program name that listDevices passes as the error callback's data.
void deviceError(const char *message, void *data)
{
    printf("%s: %s\n", static_cast<const char *>(data), message);
}

int listDevices(const char *baseName, int argc, char *argv[])
{
    fprintf(stderr, "%s: DNS-SD is off (no Avahi daemon runs): printers that only DNS-SD "
                    "announces are not listed.\n", baseName);
    // DNS-SD is already taken out of the mask, so the papplDeviceList defined below has no need to
    // ask for the daemon again.
    papplDeviceList(PAPPL_DEVTYPE_ALL & ~PAPPL_DEVTYPE_DNS_SD, listDevice,
                    verbose(argc, argv) ? const_cast<char *>("verbose") : nullptr, deviceError,
                    const_cast<char *>(baseName));
    return 0;
}

// The server's printers (Get-Printers), as PAPPL's "printers" lists them.
int listPrinters(const char *baseName, const char *uri)
{
    char scheme[32], userpass[256], host[256], resource[256];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass,
                        sizeof userpass, host, sizeof host, &port, resource,
                        sizeof resource) < HTTP_URI_STATUS_OK ||
        (strcmp(scheme, "ipp") != 0 && strcmp(scheme, "ipps") != 0)) {
        fprintf(stderr, "%s: Bad printer URI '%s'.\n", baseName, uri);
        return 1;
    }
    const http_encryption_t encryption = strcmp(scheme, "ipps") == 0 || port == 443
                                             ? HTTP_ENCRYPTION_ALWAYS
                                             : HTTP_ENCRYPTION_IF_REQUESTED;
    http_t *http = httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr);
    if (!http) {
        fprintf(stderr, "%s: Unable to connect to server at '%s:%d': %s\n", baseName, host, port,
                cupsLastErrorString());
        return 1;
    }
    char systemUri[1024];
    // Only scheme, host and port of the given URI are kept; its path and any user name are
    // dropped, since Get-Printers goes to the system object.
    httpAssembleURI(HTTP_URI_CODING_ALL, systemUri, sizeof systemUri, scheme, nullptr, host, port,
                    "/ipp/system");
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, systemUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // cupsDoRequest frees the request, so only the response is deleted below.
    ipp_t *response = cupsDoRequest(http, request, "/ipp/system");
    int status = 0;
    // No early return: the response may be null here, which the attribute search and ippDelete
    // accept, and the connection still has to be closed.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        fprintf(stderr, "%s: Unable to get the printers: %s\n", baseName, cupsLastErrorString());
        status = 1;
    }
    for (ipp_attribute_t *attr = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); attr;
         attr = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
        puts(ippGetString(attr, 0, nullptr));
    ippDelete(response);
    httpClose(http);
    return status;
}

}  // namespace

bool avahiRuns()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", "/run/avahi-daemon/socket");
    // A socket file left behind without a listener refuses the connection, so the file's existence
    // alone does not count.
    const bool runs = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return runs;
}

int runOwnSubcommand(const char *baseName, int argc, char *argv[])
{
    const std::string command = subcommandOf(argc, argv);
    // Without -u the command falls through to -1 and stays with PAPPL.
    if (command == "printers")
        if (const char *uri = optionValue(argc, argv, 'u'))
            return listPrinters(baseName, uri);
    if (command == "devices" && !avahiRuns())
        return listDevices(baseName, argc, argv);
    return -1;
}

std::vector<char *> mainloopArguments(int argc, char *argv[], std::vector<std::string> &storage)
{
    storage.clear();
    // The result points into these strings, and growing the vector would move them. Each argument
    // adds at most one string, so argc is enough. The caller must keep storage alive and unchanged
    // while the arguments are in use.
    storage.reserve(static_cast<size_t>(argc));
    std::vector<char *> args;
    const bool submit = subcommandOf(argc, argv) == "submit";
    for (int i = 0; i < argc; ++i) {
        // From "--" on everything is copied as it stands, so a later "-n" is not rewritten.
        if (i > 0 && strcmp(argv[i], "--") == 0) {
            for (; i < argc; ++i)
                args.push_back(argv[i]);
            break;
        }
        // "submit -n 2 file" becomes "submit -o copies=2 file". A final "-n" without a value is
        // passed on unchanged.
        if (submit && strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            storage.push_back(std::string("copies=") + argv[i + 1]);
            args.push_back(const_cast<char *>("-o"));
            args.push_back(storage.back().data());
            ++i;
            continue;
        }
        args.push_back(argv[i]);
        // The value is copied together with its option, so a value that reads "-n" or "--" is not
        // taken for an option on the next round.
        if (i > 0 && takesValue(argv[i]) && i + 1 < argc)
            args.push_back(argv[++i]);
    }
    // Ends the list as argv ends; the argument count is therefore size() - 1.
    args.push_back(nullptr);
    return args;
}

}  // namespace zlapp

// PAPPL 1.3's DNS-SD device search ends the process (an assertion in Avahi)
// when no Avahi daemon runs; every listing of devices (the devices
// sub-command, the web page that adds a printer, Find-Devices) comes here
// and leaves DNS-SD out then.
extern "C" bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void *data,
                                pappl_deverror_cb_t errorCallback, void *errorData)
{
    using List = bool (*)(pappl_devtype_t, pappl_device_cb_t, void *, pappl_deverror_cb_t, void *);
    // Looked up once, on the first call. Calling papplDeviceList by name here would come back to
    // this function.
    static const List list = ::zlapp::libraryFunction<List>("papplDeviceList");
    // The daemon is asked for at each listing that wants DNS-SD, so one that starts or stops later
    // is noticed.
    if ((types & PAPPL_DEVTYPE_DNS_SD) && !zlapp::avahiRuns())
        types &= ~PAPPL_DEVTYPE_DNS_SD;
    return list(types, cb, data, errorCallback, errorData);
}
