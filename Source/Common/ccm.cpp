// Colour-matching parameter files: path, load and the file of each style.

#include <string>

#include "CleanText.h"
#include "Tables.h"
#include "ccm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One plain file name: not empty, no path separator, not "." or "..". The
// file must stay inside the parameter folder whatever the PPD says.
bool isPlainFileName(const char *name)
{
    return name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

}  // namespace

void CCM_Param_Load(zel_raster *record, char const *fileName, char *buffer, unsigned long &size)
{
    if (!record || !buffer)
        return;
    const JobContext &context = contextOf(record);
    auto debug = [&context](const std::string &text) { context.write(LogLevel::Debug, text); };
    if (!record->ccmParamPath || !fileName) {
        debug("Colour-matching parameters not sent: the PPD names no folder or file");
        return;
    }
    if (!isPlainFileName(fileName)) {
        debug("Colour-matching parameters not sent: \"" + cleanMessageText(fileName) +
              "\" is not a plain file name");
        return;
    }

    char path[1024];
    int n = snprintf(path, sizeof path, "%s/%s", record->ccmParamPath, fileName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        debug("Colour-matching parameters not sent: the file path is too long");
        return;
    }
    // The path comes from the PPD: it is shown, never trusted, in messages.
    const std::string shown = cleanMessageText(path);

    // Non-blocking open, so that a FIFO in the folder cannot stall the job;
    // only a regular file is read.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        debug("Colour-matching parameters not sent: cannot open " + shown + ": " +
              strerror(errno));
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        debug("Colour-matching parameters not sent: " + shown + " is not a regular file");
        close(fd);
        return;
    }

    // Up to the largest block; a longer file is cut there.
    unsigned long got = 0;
    int readError = 0;
    while (got < kCcmParameterMaxSize) {
        ssize_t r = read(fd, buffer + got, kCcmParameterMaxSize - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            readError = errno;
        if (r <= 0)
            break;
        got += static_cast<unsigned long>(r);
    }
    close(fd);
    size = got;
    if (readError != 0)
        debug("Colour-matching parameters: reading " + shown + " stopped after " +
              std::to_string(got) + " bytes: " + strerror(readError));
    else if (got == 0)
        debug("Colour-matching parameters not sent: " + shown + " is empty");
}

int numCcmParameterSizes() { return 2; }

unsigned long ccmParameterMaxSize() { return kCcmParameterMaxSize; }

const char *ccmFileForStyle(const zel_raster *record, int32_t style)
{
    if (!record)
        return nullptr;
    switch (style) {
    case ColorRenderStyle::Natural:
        return record->ccmFileMonitor6500kContrast;
    case ColorRenderStyle::Vivid:
        return record->ccmFileMonitor6500kVivid;
    case ColorRenderStyle::HighBrightness:
        return record->ccmFileMonitor9300k;
    case ColorRenderStyle::DigCam:
        return record->ccmFileDigitalCamera;
    case ColorRenderStyle::SRGB:
        return record->ccmFileSRGB;
    default:
        return nullptr;
    }
}
