/*
 * Feeds libcups through a read callback that keeps its counts in a RasterInput, then uses them to
 * tell why a header read failed. rasterReadHeader restarts the header counts and marks the time
 * the read takes, and rasterEndOf judges by what the callback noted meanwhile. The verdict is
 * therefore about the latest header read only and must be asked for before the next one.
 */
#include "RasterInput.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "CupsLegacy.h"

namespace {

ssize_t readInput(void *context, unsigned char *buffer, size_t length)
{
    RasterInput &in = *static_cast<RasterInput *>(context);
    // Reads made outside rasterReadHeader, such as those for pixel rows, leave the header counts
    // alone.
    if (in.inHeader && !in.headerAsked) {
        in.headerAsked = true;
        in.headerFirstRequest = length;
        if (in.headerSize == 0)
            in.headerSize = length;  // the first header read starts empty
    }
    ssize_t n;
    for (;;) {
        n = read(in.fd, buffer, length);
        if (n >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking descriptor is waited for without a time limit. poll's own result is
            // not needed, because the read is tried again and reports any error.
            pollfd p{in.fd, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        in.readError = errno;
        return -1;
    }
    in.delivered += static_cast<uint64_t>(n);
    if (in.inHeader) {
        in.headerDelivered += static_cast<uint64_t>(n);
        if (n == 0)
            in.headerSawEnd = true;
    }
    return n;
}

}  // namespace

cups_raster_t *rasterOpenInput(RasterInput &input, int fd)
{
    input = RasterInput{};
    input.fd = fd;
    return cupsRasterOpenIO(readInput, &input, CUPS_RASTER_READ);
}

unsigned rasterReadHeader(RasterInput &input, cups_raster_t *raster, cups_page_header_t *header)
{
    input.inHeader = true;
    input.headerAsked = false;
    input.headerFirstRequest = 0;
    input.headerDelivered = 0;
    input.headerSawEnd = false;
    const unsigned ok = legacy::cupsRasterReadHeader(raster, header);
    input.inHeader = false;
    return ok;
}

RasterEnd rasterEndOf(const RasterInput &in)
{
    // Checked first, since a failed read sets no end mark and would otherwise pass for a refused
    // header.
    if (in.readError)
        return RasterEnd::ReadError;
    // With a headerSize of 1000, a first request of 1000 that meets the end with 0 bytes is Clean.
    // A first request of 400 means 600 bytes were already buffered, so the end there is CutHeader.
    const bool startedEmpty = in.headerAsked && in.headerFirstRequest == in.headerSize;
    if (startedEmpty && in.headerDelivered == 0 && in.headerSawEnd)
        return RasterEnd::Clean;
    return in.headerSawEnd ? RasterEnd::CutHeader : RasterEnd::RefusedHeader;
}

bool rasterStreamEndedCleanly(const RasterInput &input, long pageNumber,
                              const JobContext &context)
{
    const std::string page = "Page " + std::to_string(pageNumber) + ": ";
    switch (rasterEndOf(input)) {
    case RasterEnd::Clean:
        return true;
    case RasterEnd::CutHeader:
        context.write(LogLevel::Error, page + "the raster stream ends inside the page header");
        break;
    case RasterEnd::RefusedHeader:
        context.write(LogLevel::Error, page + "invalid raster page header");
        break;
    case RasterEnd::ReadError:
        context.write(LogLevel::Error,
                      page + "unable to read the raster stream: " + strerror(input.readError));
        break;
    }
    return false;
}
