// The filter's entry and job driver: arguments, PPD and options, plug-in
// objects, output side, page loop, job trailers, collated replay, release.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "CleanText.h"
#include "Convert.h"
#include "CupsLegacy.h"
#include "Dither.h"
#include "Lookups.h"
#include "MacMemory.h"
#include "Main.h"
#include "Options.h"
#include "OutputBuffer.h"
#include "Plugin.h"
#include "RasterInput.h"
#include "Tables.h"
#include "Utility.h"
#include "mjl.h"
#include "pjl.h"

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

// Everything main holds for the job, released in one place.
struct JobState {
    zel_raster record;
    AttributeMap attributes;
    std::string printer, user, title;
    CupsOptionInterface *optionObject = nullptr;
    InstallableOptionInterface *installableObject = nullptr;
    RasterInput input;  // the counting reader under r.raster
};

void releaseJob(JobState &job)
{
    zel_raster &r = job.record;
    if (r.ppd) {
        legacy::ppdClose(r.ppd);
        r.ppd = nullptr;
    }
    if (r.raster) {
        cupsRasterClose(r.raster);
        r.raster = nullptr;
    }
    if (r.inputFd > 0) {
        close(r.inputFd);
        r.inputFd = 0;
    }
    releaseRecordMemory(&r);
    releaseLibraries(&r);
    unloadPluginBundle(&r);
    releaseOutputFiles();
    job.attributes.clear();
}

void buildAttributeMap(ppd_file_t *ppd, AttributeMap &map)
{
    for (int i = 0; i < ppd->num_attrs; ++i) {
        ppd_attr_t *attr = ppd->attrs[i];
        if (attr && attr->value)
            map.emplace(attr->name, attr->value);  // the first occurrence wins
    }
}

void createPluginObjects(JobState &job)
{
    zel_raster &r = job.record;
    job.installableObject = r.installableOptionGetInterface(r.ppd);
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

// Sends the spooled job copies - 1 more times, in blocks of 64 KiB, straight
// to the destinations. A cancel stops it at the next block: the stream then
// ends with a printer reset and the universal exit, so the printer is left
// in no job. False when an output stops taking data or the job is canceled.
bool filterCanceled(void *) { return gJobCanceled != 0; }

bool replayCopies(zel_raster &r)
{
    switch (replaySpool(stdOutput(), fileno(__inputFp), r.copies - 1, filterCanceled, nullptr)) {
    case ReplayResult::Done:
        return true;
    case ReplayResult::ReadError:
        fprintf(stderr, "ERROR: Unable to read the spooled job: %s\n", strerror(errno));
        return false;
    case ReplayResult::Canceled:
    case ReplayResult::OutputFailed:
        return false;
    }
    return false;
}

// After a failure once the job's first bytes went out: the page was closed
// by the pipeline; the job ends with the PJL job end and the universal exit
// (and the MJL end where it was started), so the printer is never left
// inside a raster block or a PJL job.
void closeJobAfterFailure(zel_raster &r)
{
    if (stdOutput().handed() == 0)
        return;
    makeJobEnd(stdOutput(), &r);
    writeToStdOutFlush();
}

int runJob(JobState &job, int argc, char *argv[])
{
    zel_raster &r = job.record;

    if (argc != 6 && argc != 7) {
        fputs("ERROR: ZLRasterToPCL job-id user title copies options [file]\n", stderr);
        return 1;
    }
    r.programName = argv[0];
    r.userName = argv[2];
    r.title = argv[3];
    r.copiesArg = argv[4];

    const bool havePlugin = getBundlesFromPluInsDir(&r) == 0;
    if (havePlugin) {
        job.printer = argv[0];
        job.user = argv[2];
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

    // Output switches. The filter collates by itself when the printer does
    // not; the spool file then keeps the stream for the further copies.
    const bool collate =
        r.hasCollateOption && r.hardCollate == Boolean::False && r.collateRequested && r.copies >= 2;
    gOutputToFile = r.outputToFile == Boolean::True;
    gOutputToTmpFile = r.outputToFile != Boolean::True && collate;
    if (writeToStdOutNew(argv[0]) != 0) {
        perror("ERROR: Unable to open output file -");
        return 1;
    }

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
    r.raster = rasterOpenInput(job.input, r.inputFd);

    r.page.pageNumber = 1;
    r.pagesSent = 0;
    while (!gJobCanceled && r.raster && rasterReadHeader(job.input, r.raster, &r.page.header)) {
        const cups_page_header_t &h = r.page.header;
        if (static_cast<int>(h.cupsWidth) <= 0 || static_cast<int>(h.cupsHeight) <= 0) {
            fprintf(stderr, "ERROR: Page %ld: invalid raster size %u x %u\n", r.page.pageNumber,
                    h.cupsWidth, h.cupsHeight);
            closeJobAfterFailure(r);
            return 1;
        }
        r.page.bufferCount = 1;
        unsigned long rows = h.cupsHeight * (isMultiColor(r.ppd) ? 4ul : 1ul);
        r.page.padRows = static_cast<long>(256 - rows % 256);
        fprintf(stderr, "INFO: Printing page %ld\n", r.page.pageNumber);
        if (sendData(&r) != 0) {
            closeJobAfterFailure(r);
            return 1;
        }
        if (gJobCanceled) {
            // The page was closed after its last band sent; the job ends.
            ++r.pagesSent;
            ++r.page.pageNumber;
            break;
        }
        fprintf(stderr, "PAGE: %d %u\n", static_cast<int>(r.page.pageNumber), h.NumCopies);
        ++r.pagesSent;
        ++r.page.pageNumber;
    }
    if (!gJobCanceled && r.raster && !rasterStreamEndedCleanly(job.input, r.page.pageNumber)) {
        closeJobAfterFailure(r);
        return 1;
    }

    int status = 0;
    if (gJobCanceled) {
        fputs("INFO: Job canceled\n", stderr);
        status = 1;
    }
    if (r.page.pageNumber == 1) {
        if (!gJobCanceled)
            fputs("ERROR: No pages found!\n", stderr);
    } else {
        int result = makeJobEnd(stdOutput(), &r);
        if (result != 0) {
            fputs("ERROR: The job trailer could not be written\n", stderr);
            return result;
        }
    }
    writeToStdOutFlush();
    if (writeToStdOutFailed())
        return 1;

    if (collate && !gJobCanceled) {
        if (readFromStdOutNew(argv[0]) != 0) {
            perror("ERROR: Unable to open output file -");
            return 1;
        }
        if (writeToStdOutNewCollate() != 0) {
            perror("ERROR: Unable to open input file -");
            readFromStdOutEnd();
            return 1;
        }
        bool replayed = replayCopies(r);
        writeToStdOutFlush();
        readFromStdOutEnd();
        if (gJobCanceled) {
            fputs("INFO: Job canceled\n", stderr);
            return 1;
        }
        if (!replayed || writeToStdOutFailed())
            return 1;
    }
    // Ready only once the whole stream, every copy, has gone out.
    if (r.page.pageNumber != 1 && !gJobCanceled)
        fputs("INFO: Ready to print.\n", stderr);
    return status;
}

}  // namespace

int ZLRasterToPCLMain(int argc, char *argv[])
{
    setbuf(stderr, nullptr);
    setbuf(stdout, nullptr);
    installCancelHandler();

    JobState *job = new JobState();
    memset(&job->record, 0, sizeof job->record);
    int status = runJob(*job, argc, argv);
    releaseJob(*job);
    delete job;
    return status;
}
