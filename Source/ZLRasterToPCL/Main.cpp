// The filter's front end: arguments, environment, SIGTERM and standard
// error make the job's context (this is the only part of the filter that
// reads the environment or writes standard error); the PPD, the options and
// the plug-in objects fill the job record; the raster stream's pages go
// through the job (PrintJob.h), which ends it.

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include <fcntl.h>
#include <unistd.h>

#include "CleanText.h"
#include "CupsLegacy.h"
#include "Dither.h"
#include "PrintJob.h"
#include "Lookups.h"
#include "MacMemory.h"
#include "Main.h"
#include "Options.h"
#include "OutputBuffer.h"
#include "PagePipeline.h"
#include "Plugin.h"
#include "RasterInput.h"
#include "Tables.h"
#include "Utility.h"
#include "mjl.h"
#include "pjl.h"

// ---------------------------------------------------------------------------
// Folders and settings from the environment.

namespace {

// The folder named by an environment setting, or the fallback.
const char *folderSetting(const char *name, const char *fallback)
{
    // A relative or empty value counts as unset, so "cache" gives the fallback and only
    // "/data/cache" is taken. The result is therefore never empty.
    const char *value = getenv(name);
    return (value && value[0] == '/') ? value : fallback;
}

// An absolute folder of an environment setting, or "".
std::string absoluteSetting(const char *name)
{
    const char *value = getenv(name);
    return value && value[0] == '/' ? value : "";
}

}  // namespace

bool GetCacheDirPath(char *buffer, size_t size)
{
    return copyPath(folderSetting("ZL_CACHES_DIR", "/var/cache/ZLRasterToPCL"), buffer, size);
}

// Unlike the other folder lookups, the path built here ends in a slash, so a file name can be
// appended directly. On false the buffer is left untouched.
bool GetTmpDirPath(char *buffer, size_t size)
{
    const char *folder = folderSetting("TMPDIR", "/tmp/");
    if (!buffer)
        return false;
    size_t n = strlen(folder);
    // Reading the last character needs n > 0, which folderSetting ensures: its result starts with
    // '/' or is "/tmp/".
    bool slash = folder[n - 1] == '/';
    // Room is needed for the added slash and the terminator. "/var/tmp" has 8 characters and gains
    // a slash: size 9 is refused (8 + 1 >= 9), size 10 just fits.
    if (n + (slash ? 0 : 1) >= size)
        return false;
    memcpy(buffer, folder, n);
    if (!slash)
        buffer[n++] = '/';
    buffer[n] = '\0';
    return true;
}

bool GetPreferencesFolderPathLocalDomain(char *buffer, size_t size)
{
    return copyPath(folderSetting("ZL_PREFERENCES_DIR", "/etc/ZLRasterToPCL"), buffer, size);
}

bool GetApplicationSupportFolderPathLocalDomain(char *buffer, size_t size)
{
    return copyPath(folderSetting("ZL_APPLICATION_SUPPORT_DIR", "/usr/share/ZLRasterToPCL"),
                    buffer, size);
}

// Hex is the default: an unset variable, an empty value, "0" or any unknown word keeps it. Just
// "1", "true" and "yes" turn it off, the words in either case.
bool jobAccountOptionsAreHex()
{
    const char *plain = getenv("ZL_JOB_ACCOUNT_PLAIN");
    if (!plain)
        return true;
    return !(strcmp(plain, "1") == 0 || strcasecmp(plain, "true") == 0 ||
             strcasecmp(plain, "yes") == 0);
}

JobContext settingsFromEnvironment()
{
    JobContext c;
    c.threads = pipelineThreadCount(getenv("ZL_THREADS"));
    c.pluginsDir = absoluteSetting("ZL_PLUGINS_DIR");
    c.userHomesDir = absoluteSetting("ZL_USER_HOMES_DIR");
    c.credentialsDir = absoluteSetting("ZL_CREDENTIALS_DIR");
    char folder[1024];
    // One buffer serves the three lookups in turn. A failed lookup gives "" and not the path that
    // the previous call left in it.
    c.cachesDir = GetCacheDirPath(folder, sizeof folder) ? folder : "";
    c.temporaryDir = GetTmpDirPath(folder, sizeof folder) ? folder : "";
    c.preferencesDir = GetPreferencesFolderPathLocalDomain(folder, sizeof folder) ? folder : "";
    // The setting has the opposite sense of the function: true here means the options are plain,
    // not hex.
    c.jobAccountPlain = !jobAccountOptionsAreHex();
    return c;
}

// Frees what the record owns on the heap. Each pointer is cleared once freed, so a second call
// does nothing, and a zeroed record is accepted as it is.
void releaseRecordMemory(zel_raster *record)
{
    zel_raster &r = *record;
    if (r.options) {
        cupsFreeOptions(r.numOptions, r.options);
        r.options = nullptr;
        r.numOptions = 0;
    }
    if (r.titleSJIS) {
        DisposePtr(r.titleSJIS);
        r.titleSJIS = nullptr;
    }
    if (r.applicationNameSJIS) {
        DisposePtr(r.applicationNameSJIS);
        r.applicationNameSJIS = nullptr;
    }
    if (r.gammaTable) {
        DisposeHandle(r.gammaTable);
        r.gammaTable = nullptr;
    }
    if (r.ditherMatrix) {
        DisposeHandle(r.ditherMatrix);
        r.ditherMatrix = nullptr;
    }
}

namespace {

// Set by SIGTERM (CUPS cancels a job so): the page in progress stops after
// its current band and is closed, and the job ends with its trailers.
volatile sig_atomic_t gCanceled = 0;

// Runs in signal context, so it does no more than set the flag; the page loops poll it through the
// context's canceled function.
void onCancel(int) { gCanceled = 1; }

void installCancelHandler()
{
    struct sigaction action;
    // Zeroing also leaves sa_flags at 0, without SA_RESTART, so a system call blocked when SIGTERM
    // arrives can return with EINTR instead of being resumed.
    memset(&action, 0, sizeof action);
    action.sa_handler = onCancel;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    // A closed output shows as a write error, not as a signal.
    signal(SIGPIPE, SIG_IGN);
}

// A message as CUPS reads it from a filter: its level's prefix, the text,
// a line end.
void logToStderr(LogLevel level, const std::string &text)
{
    const char *prefix = "ERROR: ";
    switch (level) {
    case LogLevel::Debug:
        prefix = "DEBUG: ";
        break;
    case LogLevel::Info:
        prefix = "INFO: ";
        break;
    case LogLevel::Warning:
        prefix = "WARNING: ";
        break;
    case LogLevel::Error:
        break;
    }
    // The text goes in as an argument, never as the format, so a '%' in a title or path is printed
    // as it stands.
    fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

}  // namespace

JobContext filterJobContext()
{
    JobContext c = settingsFromEnvironment();
    c.log = logToStderr;
    c.ppdUpdate = [](const std::string &text) { fprintf(stderr, "PPD: %s\n", text.c_str()); };
    // The flag is read anew at each call, so the context can be built once, and be const, yet
    // still report a later SIGTERM.
    c.canceled = [] { return gCanceled != 0; };
    c.debugFiles = true;
    // Needs the folder settings read above; it is "" when the caches folder did not fit its
    // buffer.
    c.debugDir = c.cachesDir;
    return c;
}

namespace {

const JobContext &filterContext()
{
    // Built at the first call, so the environment is read once and later changes to it have no
    // effect. Static storage keeps the pointer in the record valid until the process ends.
    static const JobContext context = filterJobContext();
    return context;
}

// The page's rows from the raster stream into its pipeline. 0: page handled
// (the job goes on, also after a cancel: the page was closed); 1: the job
// ends.
int readPageRows(zel_raster &r, PagePipeline &page, const JobContext &context)
{
    const uint32_t bytesPerLine = r.page.header.cupsBytesPerLine;
    while (page.rowsReceived() < page.rowsExpected()) {
        if (context.isCanceled()) {
            // The bands whose rows are all here are sent; the page is closed.
            page.closePage();
            return 0;
        }
        // Asks for all remaining rows. rowSpace gets count by address and may change it, so the
        // byte count has to be worked out after the call.
        uint32_t count = page.rowsExpected() - page.rowsReceived();
        unsigned char *space = page.rowSpace(&count);
        const uint64_t want = static_cast<uint64_t>(count) * bytesPerLine;
        const unsigned got = cupsRasterReadPixels(r.raster, space, static_cast<unsigned>(want));
        const uint32_t rows = got / bytesPerLine;
        // A short read still delivers its whole rows. With 300 bytes per line and 1000 bytes read,
        // 3 rows are committed and the message adds the 100 left over to the rows received. The
        // commit's result does not matter here, as the page is closed and the job fails either
        // way.
        if (got != want) {
            page.commitRows(rows);
            char text[160];
            snprintf(text, sizeof text, "Page %ld: raster data ends early (%llu of %llu bytes)",
                     r.page.pageNumber,
                     static_cast<unsigned long long>(page.rowsReceived()) * bytesPerLine +
                         got % bytesPerLine,
                     static_cast<unsigned long long>(page.rowsExpected()) * bytesPerLine);
            context.write(LogLevel::Error, text);
            page.closePage();
            return 1;
        }
        if (page.commitRows(rows) != 0) {
            page.closePage();
            return 1;
        }
    }
    return page.endPage();
}

// Everything main holds for the job, released in one place.
struct JobState {
    zel_raster record;
    AttributeMap attributes;
    std::string printer, user, title;
    // Both objects come from the plug-in's functions and are not deleted here; they stay null when
    // no plug-in is loaded.
    CupsOptionInterface *optionObject = nullptr;
    InstallableOptionInterface *installableObject = nullptr;
    RasterInput input;  // the counting reader under r.raster
    std::unique_ptr<ZLJob> job;
};

void releaseJob(JobState &job)
{
    // The job was built on the record, so it goes first, while the PPD, the raster stream and the
    // record's memory still exist.
    job.job.reset();
    zel_raster &r = job.record;
    if (r.ppd) {
        legacy::ppdClose(r.ppd);
        r.ppd = nullptr;
    }
    if (r.raster) {
        cupsRasterClose(r.raster);
        r.raster = nullptr;
    }
    // 0 stands for standard input or for nothing opened, and neither is closed here.
    if (r.inputFd > 0) {
        close(r.inputFd);
        r.inputFd = 0;
    }
    releaseRecordMemory(&r);
    releaseLibraries(&r);
    unloadPluginBundle(&r);
    // The plug-in was given this map's address, so the map is emptied only after the plug-in is
    // unloaded.
    job.attributes.clear();
}
void buildAttributeMap(ppd_file_t *ppd, AttributeMap &map)
{
    for (int i = 0; i < ppd->num_attrs; ++i) {
        ppd_attr_t *attr = ppd->attrs[i];
        // Attributes without a value are skipped, so a later occurrence that has one can still
        // enter the map.
        if (attr && attr->value)
            map.emplace(attr->name, attr->value);  // the first occurrence wins
    }
}

// Needs the PPD open, the attribute map filled and the plug-in's functions in the record. The
// order is fixed by the arguments: user authentication takes the installable object and the
// account data, so both must exist first. A null object from the plug-in ends the setup without
// failing the job.
void createPluginObjects(JobState &job)
{
    zel_raster &r = job.record;
    job.installableObject = r.installableOptionGetInterface(r.ppd);
    // The record starts zeroed, so an unset value arrives as 0 and is passed on as "1".
    int numberUp = r.numberUp < 1 ? 1 : r.numberUp;
    r.jobAccounting = r.jobAccountingGetInterface(&job.attributes, job.optionObject, job.title,
                                                  job.user, job.printer,
                                                  std::to_string(numberUp));
    if (!r.jobAccounting)
        return;
    r.jobAccounting->initialize();
    r.userAuth = r.userAuthGetInterface(r.jobAccounting->getAccountData(),
                                        job.installableObject, job.optionObject);
    if (!r.userAuth)
        return;
    if (r.userAuth->isEnabled())
        r.userAuth->setAttributes(&job.attributes, job.user);
    r.userAuth->setUserName(job.user);
}

// Returns early at any failure without cleaning up: the caller runs releaseJob, which goes by the
// fields that are set. Anything newly acquired here must therefore be stored in job.
int runJob(JobState &job, int argc, char *argv[])
{
    zel_raster &r = job.record;

    // Six arguments, the program name included, mean raster data on standard input; a seventh
    // names a file.
    if (argc != 6 && argc != 7) {
        fputs("ERROR: ZLRasterToPCL job-id user title copies options [file]\n", stderr);
        return 1;
    }
    r.context = &filterContext();
    r.programName = argv[0];
    r.userName = argv[2];
    r.title = argv[3];
    r.copiesArg = argv[4];

    const bool havePlugin = getBundlesFromPluInsDir(&r) == 0;
    if (havePlugin) {
        job.printer = argv[0];
        job.user = argv[2];
        // The cleaned title is a heap string that must be freed here; on null the title stays
        // empty.
        if (char *clean = replaceControlCharacter(argv[3])) {
            job.title = clean;
            free(clean);
        }
        job.optionObject = r.cupsOptionGetInterface(argv[5]);
    } else {
        fputs("DEBUG: No authentication plug-in; job information comes from the job\n", stderr);
    }

    const char *ppdPath = getenv("PPD");
    if (!ppdPath) {
        fputs("ERROR: PPD environment variable not set!\n", stderr);
        return 1;
    }
    r.ppdPath = ppdPath;
    r.ppd = legacy::ppdOpenFile(ppdPath);
    if (!r.ppd) {
        fprintf(stderr, "ERROR: Unable to load PPD file \"%s\"!\n", cleanMessageText(ppdPath).c_str());
        return 1;
    }
    // Defaults are marked before the job's own options further down; the other way round they
    // would overwrite the user's choices.
    legacy::ppdMarkDefaults(r.ppd);
    if (!r.ppd->modelname) {
        fprintf(stderr, "ERROR: No ModelName attribute in PPD file \"%s\"!\n", cleanMessageText(ppdPath).c_str());
        return 1;
    }
    if (!r.ppd->nickname) {
        fprintf(stderr, "ERROR: No NickName attribute in PPD file \"%s\"!\n", cleanMessageText(ppdPath).c_str());
        return 1;
    }

    r.numOptions = cupsParseOptions(argv[5], 0, &r.options);
    legacy::cupsMarkOptions(r.ppd, r.numOptions, r.options);
    makeZelOption(&r);

    buildAttributeMap(r.ppd, job.attributes);
    if (havePlugin)
        createPluginObjects(job);

    // The output: standard output, or the debug file when the options ask
    // for it; the job collates by itself when the printer does not.
    const JobContext &context = filterContext();
    ZLOutput &out = stdOutput();
    job.job = std::make_unique<ZLJob>(r, out, context);
    ZLJob &flow = *job.job;
    if (flow.openOutput() != 0)
        return 1;

    if (r.ditherLibraryPath && loadLibraries(&r) != 0)
        return 1;

    if (argc == 7) {
        r.inputFd = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (r.inputFd < 0) {
            r.inputFd = 0;
            perror("ERROR: Unable to open raster file -");
            return 1;
        }
    } else {
        r.inputFd = 0;
    }
    // The reader in job.input lies under the stream, so it must outlive r.raster; releaseJob
    // closes the stream before the JobState is deleted.
    r.raster = rasterOpenInput(job.input, r.inputFd);

    r.page.pageNumber = 1;
    r.pagesSent = 0;
    while (!context.isCanceled() && r.raster &&
           rasterReadHeader(job.input, r.raster, &r.page.header)) {
        const cups_page_header_t &h = r.page.header;
        // The cast also refuses sizes above the int range: 4294967295 becomes -1 and fails just
        // like 0.
        if (static_cast<int>(h.cupsWidth) <= 0 || static_cast<int>(h.cupsHeight) <= 0) {
            fprintf(stderr, "ERROR: Page %ld: invalid raster size %u x %u\n", r.page.pageNumber,
                    h.cupsWidth, h.cupsHeight);
            flow.closeAfterFailure();
            return 1;
        }
        // The order of the test matters: flow.page() is used only once startPage has succeeded.
        if (flow.startPage(r.page.pageNumber) != 0 || readPageRows(r, *flow.page(), context) != 0) {
            flow.closeAfterFailure();
            return 1;
        }
        flow.endPage();
        // A canceled page is counted as sent but gets no PAGE line, so CUPS does not account for
        // it.
        if (context.isCanceled()) {
            // The page was closed after its last band sent; the job ends.
            ++r.pagesSent;
            ++r.page.pageNumber;
            break;
        }
        fprintf(stderr, "PAGE: %d %u\n", static_cast<int>(r.page.pageNumber), h.NumCopies);
        ++r.pagesSent;
        ++r.page.pageNumber;
    }
    // The loop also ends when no further header can be read, which may be the regular end or a
    // broken stream; this check tells them apart. The page number is by now that of the page that
    // did not arrive.
    if (!context.isCanceled() && r.raster &&
        !rasterStreamEndedCleanly(job.input, r.page.pageNumber, filterContext())) {
        flow.closeAfterFailure();
        return 1;
    }

    // Also reached after a cancel, so that the job can still be ended. An empty job counts as
    // success but does not report itself ready.
    switch (flow.finish()) {
    case ZLJob::End::Done:
        // Ready only once the whole stream, every copy, has gone out.
        fputs("INFO: Ready to print.\n", stderr);
        return 0;
    case ZLJob::End::NoPages:
        return 0;
    case ZLJob::End::TrailerFailed:
    case ZLJob::End::OutputFailed:
    case ZLJob::End::Canceled:
    case ZLJob::End::SpoolFailed:
        return 1;
    }
    return 1;
}

}  // namespace

// Renders a single page without a ZLJob. The caller must have opened the raster stream and PPD and
// read the page header into the record, as the row loop takes its line length from there.
int sendData(zel_raster *record)
{
    if (!record || !record->raster || !record->ppd) {
        fputs("ERROR: No raster stream or PPD for the page\n", stderr);
        return 1;
    }
    const JobContext &context = filterContext();
    if (!record->context)
        record->context = &context;
    stdOutput().setContext(&context);
    PipelineSettings settings;
    settings.threads = context.threads;
    settings.context = &context;
    PagePipeline page(*record, stdOutput(), settings);
    if (page.beginPage() != 0) {
        page.closePage();
        return 1;
    }
    return readPageRows(*record, page, context);
}

int ZLRasterToPCLMain(int argc, char *argv[])
{
    // Without stdio buffers each message reaches CUPS when it is written, not when the process
    // ends.
    setbuf(stderr, nullptr);
    setbuf(stdout, nullptr);
    installCancelHandler();

    JobState *job = new JobState();
    // Null pointers and zero descriptors are what the release code takes as "nothing to free", so
    // this must precede runJob. It also requires zel_raster to stay a plain type without
    // constructors of its own.
    memset(&job->record, 0, sizeof job->record);
    int status = runJob(*job, argc, argv);
    releaseJob(*job);
    delete job;
    return status;
}
