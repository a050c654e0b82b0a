// The state file and the job files that survive a kill.
//
// PAPPL saves the state after every change by rewriting the state file in
// place, and each active job's attribute file (.ipp in the spool folder) the
// same way: a process killed meanwhile leaves a cut or empty file, PAPPL then
// starts without printers and saves that. On loading, a job that was
// printing comes back as "processing" and is never started again.
//
// Here:
//  - saveState writes the state to a new file, appends a closing line with
//    the byte count, flushes it and renames it over the old one; an
//    attribute file is written to a new file and renamed over the old one
//    when its bytes changed (papplJobOpenFile and ippWriteFile are taken
//    from PAPPL and libcups for the .ipp files PAPPL writes, see below);
//  - loadState checks the file before PAPPL reads it: a file that cannot be
//    read is kept aside as <state>.bad-<time>, reported on standard error
//    and in the log, and never overwritten; a job that was printing is made
//    pending again (printed again from its document), a job whose document
//    or attributes are missing ends aborted, the spool files of ended jobs
//    and files no job uses are removed, and no job id is given twice.

#include "State.h"
#include "Interpose.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zlapp {
namespace {

constexpr const char *kClosing = "ZLStateComplete ";
bool gSaveRefused = false;  // the state file on disk could not be kept aside
std::mutex *gSaveMutex = new std::mutex;  // the main loop's saves and the submits'; never destroyed
std::string *gStateFile = new std::string;
// Documents of ended jobs, kept (hard-linked as <name>.keep), and their
// attribute files, until a save has recorded the end: a kill before that
// prints them again.
std::mutex *gKeptMutex = new std::mutex;
std::vector<std::string> *gKept = new std::vector<std::string>;
// Attribute files of jobs that the save under way records as ended.
std::vector<std::string> *gEndedAttrs = new std::vector<std::string>;

// The attributes PAPPL adds itself when it loads a job: left out of the
// job's attribute file, or the job would carry them twice.
int notRecreated(void *, ipp_t *, ipp_attribute_t *attr)
{
    static const char *const names[] = {"job-id", "job-uri", "job-uuid", "job-printer-uri",
                                        "job-name", "job-originating-user-name"};
    const char *name = ippGetName(attr);
    if (!name)
        return 1;
    for (const char *n : names)
        if (strcmp(name, n) == 0)
            return 0;
    return 1;
}

bool readAll(const std::string &path, std::string *out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out->clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out->append(buffer, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void syncFolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The program's standard error as it started: the server later sends its
// standard error to the log (LogFilter.cpp).
const int gConsole = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);

void report(pappl_system_t *system, pappl_loglevel_t level, const std::string &text)
{
    papplLog(system, level, "%s", text.c_str());
    if (gConsole >= 0) {
        const std::string line = "zl-printer-app: " + text + "\n";
        if (write(gConsole, line.data(), line.size()) < 0) {
            // nothing more to tell
        }
    }
}

// One line of PAPPL's state file: "Name value".
struct Line {
    std::string name, value, text;
};

std::vector<Line> splitLines(const std::string &content)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        Line line;
        line.text = content.substr(pos, end - pos);
        const size_t space = line.text.find(' ');
        line.name = line.text.substr(0, space);
        if (space != std::string::npos)
            line.value = line.text.substr(space + 1);
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

// Why the content is not a state file PAPPL wrote completely, or "".
std::string whyUnreadable(const std::string &content, std::vector<Line> *lines)
{
    if (content.empty())
        return "the file is empty";
    if (content.back() != '\n')
        return "the file is cut off (its last line is incomplete)";
    *lines = splitLines(content);
    bool closed = false;
    if (!lines->empty() && lines->back().name + " " == kClosing) {
        const std::string count = lines->back().value;
        const size_t body = content.size() - lines->back().text.size() - 1;
        if (count != std::to_string(body))
            return "the file's length does not match its closing line";
        lines->pop_back();
        closed = true;
    }
    bool uuid = false, inPrinter = false;
    int printers = 0;
    for (const Line &line : *lines) {
        if (line.name == "UUID")
            uuid = true;
        else if (line.name == "<Printer") {
            if (inPrinter)
                return "a printer's section does not end";
            inPrinter = true;
            ++printers;
        } else if (line.name == "</Printer>") {
            if (!inPrinter)
                return "a printer's section ends twice";
            inPrinter = false;
        }
    }
    if (inPrinter)
        return "the file ends inside a printer's section";
    if (!uuid)
        return "the file has no system identity (UUID)";
    // A file saved before the closing line was written: it has printers
    // unless it is cut between two of them, which cannot be told apart.
    if (!closed && printers == 0)
        return "the file has no printers";
    return "";
}

std::string quoteOptions(const std::string &name, int count, cups_option_t *options)
{
    std::string out = name;
    for (int i = 0; i < count; ++i) {
        out += " ";
        out += options[i].name;
        out += "=\"";
        for (const char *p = options[i].value; *p; ++p) {
            if (*p == '\\' || *p == '"')
                out += '\\';
            out += *p;
        }
        out += "\"";
    }
    return out;
}

// The spool folder's files of one job (PAPPL names them pPPPPPjJJJJJJJJJ-...).
std::string jobPrefix(int printerId, int jobId)
{
    char prefix[64];
    snprintf(prefix, sizeof prefix, "p%05dj%09d-", printerId, jobId);
    return prefix;
}

bool parseJobPrefix(const char *name, int *printerId, int *jobId)
{
    if (strlen(name) < 17 || name[0] != 'p' || name[6] != 'j' || name[16] != '-')
        return false;
    for (int i = 1; i < 16; ++i)
        if (i != 6 && (name[i] < '0' || name[i] > '9'))
            return false;
    *printerId = atoi(std::string(name + 1, 5).c_str());
    *jobId = atoi(std::string(name + 7, 9).c_str());
    return true;
}

std::vector<std::string> spoolFiles(const std::string &spoolDir)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(spoolDir.c_str())) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A job's attribute file that libcups reads completely.
bool attributesReadable(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ipp_t *ipp = ippNew();
    const ipp_state_t state = ippReadFile(fd, ipp);
    close(fd);
    const bool ok = state == IPP_STATE_DATA && ippFirstAttribute(ipp) != nullptr;
    ipp_t *kept = ippNew();
    ippCopyAttributes(kept, ipp, 0, notRecreated, nullptr);
    auto count = [](ipp_t *message) {
        int n = 0;
        for (ipp_attribute_t *a = ippFirstAttribute(message); a; a = ippNextAttribute(message))
            ++n;
        return n;
    };
    if (ok && count(kept) != count(ipp)) {
        // Saved by an earlier version with the attributes PAPPL adds again.
        const std::string temp = path + ".new";
        int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0 && ippWriteFile(out, kept) == IPP_STATE_DATA && fsync(out) == 0) {
            close(out);
            rename(temp.c_str(), path.c_str());
        } else {
            if (out >= 0)
                close(out);
            unlink(temp.c_str());
        }
    }
    ippDelete(kept);
    ippDelete(ipp);
    return ok;
}

bool inFolder(const std::string &path, const std::string &folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The state with its jobs made consistent with the spool folder.
std::string repairJobs(pappl_system_t *system, const std::vector<Line> &lines, const std::string &spoolDir)
{
    const std::vector<std::string> files = spoolFiles(spoolDir);
    std::set<std::pair<int, int>> keep;  // active jobs with their files
    std::ostringstream out;
    int printerId = 0, maxJobId = 0;
    size_t nextJobLine = 0;
    std::vector<std::string> outLines;
    std::set<int> seen;
    const std::string now = std::to_string(static_cast<long>(time(nullptr)));

    for (const Line &line : lines) {
        if (line.name == "<Printer") {
            cups_option_t *options = nullptr;
            std::string value = line.value;
            if (!value.empty() && value.back() == '>')
                value.pop_back();
            int n = cupsParseOptions(value.c_str(), 0, &options);
            const char *id = cupsGetOption("id", n, options);
            printerId = id ? atoi(id) : 0;
            cupsFreeOptions(n, options);
            maxJobId = 0;
            nextJobLine = 0;
            seen.clear();
            outLines.push_back(line.text);
            continue;
        }
        if (line.name == "</Printer>") {
            if (nextJobLine && maxJobId > 0) {
                // A job id at or above the next one would be given again.
                const int next = atoi(outLines[nextJobLine].c_str() + strlen("NextJobId "));
                if (next <= maxJobId)
                    outLines[nextJobLine] = "NextJobId " + std::to_string(maxJobId + 1);
            }
            outLines.push_back(line.text);
            printerId = 0;
            continue;
        }
        if (line.name == "NextJobId" && printerId) {
            nextJobLine = outLines.size();
            outLines.push_back(line.text);
            continue;
        }
        if (line.name != "Job" || !printerId) {
            outLines.push_back(line.text);
            continue;
        }
        cups_option_t *options = nullptr;
        int n = cupsParseOptions(line.value.c_str(), 0, &options);
        const char *idText = cupsGetOption("id", n, options);
        const int id = idText ? atoi(idText) : 0;
        if (id <= 0 || !seen.insert(id).second) {
            papplLog(system, PAPPL_LOGLEVEL_WARN, "Dropping a duplicate or unnumbered job of printer %d from the state file.", printerId);
            cupsFreeOptions(n, options);
            continue;
        }
        if (id > maxJobId)
            maxJobId = id;
        const char *stateText = cupsGetOption("state", n, options);
        int state = stateText ? atoi(stateText) : IPP_JSTATE_HELD;
        const char *fileText = cupsGetOption("filename", n, options);
        const std::string document = fileText ? fileText : "";
        const std::string prefix = jobPrefix(printerId, id);
        std::string attrFile;
        for (const std::string &name : files)
            if (name.compare(0, prefix.size(), prefix) == 0 && endsWith(name, ".ipp"))
                attrFile = spoolDir + "/" + name;

        struct stat st;
        const bool kept = !document.empty() && stat(document.c_str(), &st) != 0 &&
                          stat((document + ".keep").c_str(), &st) == 0;
        if (state < IPP_JSTATE_STOPPED || state == IPP_JSTATE_STOPPED) {
            std::string lost;
            // Ended (or canceled), but the end was not saved: printed again.
            if (kept && rename((document + ".keep").c_str(), document.c_str()) == 0)
                papplLog(system, PAPPL_LOGLEVEL_DEBUG, "[Job %d] Its document was kept until its end was saved.", id);
            if (document.empty() || stat(document.c_str(), &st) != 0)
                lost = "its document was not completely received";
            else if (attrFile.empty() || !attributesReadable(attrFile))
                lost = "its attributes were not saved";
            if (!lost.empty()) {
                papplLog(system, PAPPL_LOGLEVEL_ERROR, "[Job %d] Aborted after a restart: %s before the server stopped.", id, lost.c_str());
                n = cupsAddIntegerOption("state", IPP_JSTATE_ABORTED, n, &options);
                const char *reasons = cupsGetOption("state_reasons", n, options);
                const int bits = (reasons ? atoi(reasons) : 0) | PAPPL_JREASON_ABORTED_BY_SYSTEM |
                                 PAPPL_JREASON_JOB_DATA_INSUFFICIENT;
                n = cupsAddIntegerOption("state_reasons", bits, n, &options);
                n = cupsAddOption("completed", now.c_str(), n, &options);
                n = cupsRemoveOption("filename", n, &options);
                state = IPP_JSTATE_ABORTED;
            } else if (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED) {
                papplLog(system, PAPPL_LOGLEVEL_WARN, "[Job %d] The job was printing when the server stopped: it is printed again.", id);
                n = cupsAddIntegerOption("state", IPP_JSTATE_PENDING, n, &options);
                n = cupsRemoveOption("state_reasons", n, &options);
                n = cupsRemoveOption("processing", n, &options);
                n = cupsRemoveOption("imcompleted", n, &options);
                state = IPP_JSTATE_PENDING;
            }
        } else if (!document.empty()) {
            n = cupsRemoveOption("filename", n, &options);
        }
        if (state < IPP_JSTATE_STOPPED)
            keep.insert({printerId, id});
        outLines.push_back(quoteOptions("Job", n, options));
        cupsFreeOptions(n, options);
    }

    // Spool files no active job uses: the documents and attributes of
    // ended jobs, documents cut by the stop, unfinished new files.
    for (const std::string &name : files) {
        int p = 0, j = 0;
        const bool jobFile = parseJobPrefix(name.c_str(), &p, &j);
        if (jobFile && (!keep.count({p, j}) || endsWith(name, ".new") || endsWith(name, ".keep"))) {
            const std::string path = spoolDir + "/" + name;
            if (inFolder(path, spoolDir) && unlink(path.c_str()) == 0)
                papplLog(system, PAPPL_LOGLEVEL_DEBUG, "Removed the spool file \"%s\" of no active job.", path.c_str());
        }
    }
    for (const std::string &text : outLines)
        out << text << '\n';
    return out.str();
}

// PAPPL starts a printer's pending jobs when a job arrives or ends, not
// after loading: the loaded ones (and those printed again) are started from
// the first turn of the main loop.
bool startLoadedJobs(pappl_system_t *system, void *)
{
    static const auto check =
        reinterpret_cast<void (*)(pappl_printer_t *)>(dlsym(RTLD_DEFAULT, "_papplPrinterCheckJobs"));
    if (check)
        papplSystemIteratePrinters(system, [](pappl_printer_t *printer, void *function) {
            reinterpret_cast<void (*)(pappl_printer_t *)>(function)(printer);
        }, reinterpret_cast<void *>(check));
    return false;
}

std::string timeStamp()
{
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    return stamp;
}

}  // namespace

bool loadState(pappl_system_t *system, const std::string &stateFile, const std::string &spoolDir)
{
    *gStateFile = stateFile;
    watchForStop(system);
    unlink((stateFile + ".new").c_str());  // a save the stop interrupted
    std::string content;
    if (!readAll(stateFile, &content)) {
        if (errno != ENOENT)
            report(system, PAPPL_LOGLEVEL_ERROR, "Unable to read the state file \"" + stateFile + "\": " + strerror(errno));
        repairJobs(system, {}, spoolDir);  // no jobs: nothing in the spool folder is used
        return false;
    }
    std::vector<Line> lines;
    const std::string why = whyUnreadable(content, &lines);
    if (!why.empty()) {
        const std::string aside = stateFile + ".bad-" + timeStamp();
        if (rename(stateFile.c_str(), aside.c_str()) == 0) {
            syncFolderOf(stateFile);
            report(system, PAPPL_LOGLEVEL_ERROR, "The state file \"" + stateFile + "\" cannot be read (" + why +
                   "): kept as \"" + aside + "\"; starting without printers.");
        } else {
            gSaveRefused = true;
            report(system, PAPPL_LOGLEVEL_ERROR, "The state file \"" + stateFile + "\" cannot be read (" + why +
                   ") nor kept aside (" + strerror(errno) + "): starting without printers; the state is not saved.");
        }
        return false;
    }
    const std::string repaired = repairJobs(system, lines, spoolDir);
    const std::string loadCopy = stateFile + ".load";
    int fd = open(loadCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !writeAll(fd, repaired)) {
        if (fd >= 0)
            close(fd);
        unlink(loadCopy.c_str());
        gSaveRefused = true;
        report(system, PAPPL_LOGLEVEL_ERROR, "Unable to prepare the state file for loading: " + std::string(strerror(errno)) + "; the state is not saved.");
        return false;
    }
    close(fd);
    const bool ok = papplSystemLoadState(system, loadCopy.c_str());
    unlink(loadCopy.c_str());
    papplSystemAddTimerCallback(system, 0, 0, startLoadedJobs, nullptr);
    return ok;
}

namespace {
bool gFrozen = false;  // the stop's last save is written: nothing after it
}

void saveFinalState(pappl_system_t *system)
{
    if (!gStateFile->empty())
        saveState(system, const_cast<char *>(gStateFile->c_str()));
    std::lock_guard<std::mutex> lock(*gSaveMutex);
    gFrozen = true;
}

bool saveState(pappl_system_t *system, void *data)
{
    const std::string stateFile = static_cast<const char *>(data);
    std::lock_guard<std::mutex> lock(*gSaveMutex);
    if (gFrozen)
        return true;  // stopping: the last save holds the jobs as they were
    if (gSaveRefused) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Not saving the state: \"%s\" could not be kept aside.", stateFile.c_str());
        return false;
    }
    std::vector<std::string> ended;  // ended before this save began: recorded by it
    {
        std::lock_guard<std::mutex> keptLock(*gKeptMutex);
        ended.swap(*gKept);
    }
    auto keepForLater = [&] {
        std::lock_guard<std::mutex> keptLock(*gKeptMutex);
        gKept->insert(gKept->end(), ended.begin(), ended.end());
    };
    const std::string temp = stateFile + ".new";
    const bool saved = papplSystemSaveState(system, temp.c_str());
    {
        std::lock_guard<std::mutex> keptLock(*gKeptMutex);
        ended.insert(ended.end(), gEndedAttrs->begin(), gEndedAttrs->end());
        gEndedAttrs->clear();
    }
    if (!saved) {
        unlink(temp.c_str());
        keepForLater();
        return false;
    }
    struct stat st;
    int fd = open(temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool ok = fd >= 0 && fstat(fd, &st) == 0 &&
              writeAll(fd, kClosing + std::to_string(static_cast<long long>(st.st_size)) + "\n") &&
              fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok || rename(temp.c_str(), stateFile.c_str()) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state to \"%s\": %s", stateFile.c_str(), strerror(errno));
        unlink(temp.c_str());
        keepForLater();
        return false;
    }
    syncFolderOf(stateFile);
    for (const std::string &path : ended)
        unlink(path.c_str());
    return true;
}

}  // namespace zlapp

// PAPPL writes each active job's attributes (.ipp) while saving the state,
// opening the file with papplJobOpenFile(..., "ipp", "w") - truncated in
// place - and writing it with ippWriteFile. The application defines both
// names (exported from the executable, see CMakeLists.txt): the .ipp file is
// opened as <name>.new, and once ippWriteFile has written it completely it
// replaces the old one, only when its bytes differ (flushed first).

namespace {

std::mutex gPendingMutex;
std::map<int, std::string> *gPending = new std::map<int, std::string>;  // fd -> final name; never destroyed

bool sameBytes(const std::string &a, const std::string &b)
{
    std::string x, y;
    return zlapp::readAll(a, &x) && zlapp::readAll(b, &y) && x == y;
}

}  // namespace

extern "C" {

// A job whose document has been received: saved before the client hears
// that it was accepted, so that a kill right after cannot lose it (PAPPL
// saves later, from its main loop).
void _papplJobSubmitFile(pappl_job_t *job, const char *filename)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_job_t *, const char *)>("_papplJobSubmitFile");
    real(job, filename);
    pappl_printer_t *printer = papplJobGetPrinter(job);
    if (printer && !zlapp::gStateFile->empty())
        zlapp::saveState(papplPrinterGetSystem(printer), const_cast<char *>(zlapp::gStateFile->c_str()));
}

// A job's document goes when the job ends (with PAPPL's locks held): a
// hard link keeps it until the next save has recorded the end.
void _papplJobRemoveFile(pappl_job_t *job)
{
    static const auto real = ::zlapp::libraryFunction<void (*)(pappl_job_t *)>("_papplJobRemoveFile");
    const char *filename = papplJobGetFilename(job);
    if (filename && !zlapp::gStateFile->empty()) {
        const std::string keep = std::string(filename) + ".keep";
        if (link(filename, keep.c_str()) == 0) {
            std::lock_guard<std::mutex> lock(*zlapp::gKeptMutex);
            zlapp::gKept->push_back(keep);
        }
    }
    real(job);
}

int papplJobOpenFile(pappl_job_t *job, char *fname, size_t fnamesize, const char *directory,
                     const char *ext, const char *mode)
{
    static const auto real = ::zlapp::libraryFunction<int (*)(pappl_job_t *, char *, size_t, const char *,
                                                  const char *, const char *)>("papplJobOpenFile");
    if (ext && mode && strcmp(ext, "ipp") == 0 && strcmp(mode, "x") == 0 && !zlapp::gStateFile->empty()) {
        // An ended job's attributes (PAPPL asks while it saves the state
        // that records the end): removed once that file has replaced the
        // old one.
        real(job, fname, fnamesize, directory, ext, "-");
        if (fname && fname[0] && access(fname, F_OK) == 0) {
            std::lock_guard<std::mutex> lock(*zlapp::gKeptMutex);
            zlapp::gEndedAttrs->push_back(fname);
        }
        return 0;
    }
    if (!ext || !mode || strcmp(ext, "ipp") != 0 || strcmp(mode, "w") != 0)
        return real(job, fname, fnamesize, directory, ext, mode);
    real(job, fname, fnamesize, directory, ext, "-");  // the name only (an unknown mode opens nothing)
    if (!fname || !fname[0])
        return -1;
    const std::string temp = std::string(fname) + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(gPendingMutex);
        (*gPending)[fd] = fname;
    }
    return fd;
}

ipp_state_t ippWriteFile(int fd, ipp_t *ipp)
{
    static const auto real = ::zlapp::libraryFunction<ipp_state_t (*)(int, ipp_t *)>("ippWriteFile");
    std::string final;
    {
        std::lock_guard<std::mutex> lock(gPendingMutex);
        auto it = gPending->find(fd);
        if (it == gPending->end())
            return real(fd, ipp);
        final = it->second;
        gPending->erase(it);
    }
    ipp_t *kept = ippNew();
    ippCopyAttributes(kept, ipp, 0, zlapp::notRecreated, nullptr);
    const ipp_state_t state = real(fd, kept);
    ippDelete(kept);
    const std::string temp = final + ".new";
    if (state != IPP_STATE_DATA || sameBytes(temp, final)) {
        unlink(temp.c_str());  // nothing new, or a failed write: the old file stays
        return state;
    }
    if (fsync(fd) != 0 || rename(temp.c_str(), final.c_str()) != 0) {
        unlink(temp.c_str());
        return IPP_STATE_ERROR;
    }
    return state;
}

}  // extern "C"
