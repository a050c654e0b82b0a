// The raster stream, read through libcups with a reader of our own that
// counts what it hands over.
//
// libcups reports a page header it cannot read in full, or one it refuses
// (bytes per line not a whole number of pixels, no rows), exactly like the
// end of the stream. The reader tells them apart: a stream ends cleanly only
// when the header read after the last page started with nothing of a new
// header buffered in libcups and the input gave it no byte more.
//
// How the reader knows that libcups had nothing buffered: with its buffer
// empty, libcups asks for a whole header in one read, so the first read of
// the first header gives the header's size; a later header read that starts
// with a smaller read, or with none, found part or all of a header already
// buffered (compressed pages are read ahead).
#pragma once

#include <cstddef>
#include <cstdint>

#include <cups/raster.h>

#include "JobContext.h"

struct RasterInput {
    int fd = -1;
    uint64_t delivered = 0;  // bytes handed to libcups
    int readError = 0;       // errno of a read that failed, 0 when none
    size_t headerSize = 0;   // learnt from the first header read

    // The header read in progress or last made.
    bool inHeader = false;
    bool headerAsked = false;        // libcups read from the input during it
    size_t headerFirstRequest = 0;   // size of its first read
    uint64_t headerDelivered = 0;    // bytes handed over during it
    bool headerSawEnd = false;       // the input reported its end during it
};

// cupsRasterOpenIO for reading fd through input (which must outlive the
// stream); null as cupsRasterOpen.
cups_raster_t *rasterOpenInput(RasterInput &input, int fd);

// cupsRasterReadHeader with the reader watching.
unsigned rasterReadHeader(RasterInput &input, cups_raster_t *raster, cups_page_header_t *header);

enum class RasterEnd {
    Clean,          // the stream ended after the last page
    CutHeader,      // it ends inside a page header
    RefusedHeader,  // a whole header came, and libcups refused it
    ReadError,      // the input could not be read
};

// Why the last header read failed.
RasterEnd rasterEndOf(const RasterInput &input);

// After a header read failed: true when the stream ended cleanly; otherwise
// logs the error "Page <pageNumber>: ..." to context and returns false.
bool rasterStreamEndedCleanly(const RasterInput &input, long pageNumber,
                              const JobContext &context);
