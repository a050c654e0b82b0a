// Band-wise photo enhancement: the bytes of VRM_img_proc_ex, computed a band
// of rows at a time from only the input rows that band depends on.
//
// Every step of the enhancement is local: the colour conversion and the
// tone curve per pixel, the reduction to the working size and the bilinear
// enlargement of the difference over two neighbouring working rows, the 7 x 7
// sharpening over three working rows on either side (the repeated border
// rows at the image's top and bottom only). So a band of output rows needs
// the input rows of the band plus a few rows beyond each end, and gives the
// same bits as the whole-image pass.
//
// Row numbers are the bitmap's memory rows: row 0 is the first row in
// memory whatever the sign of the height; the plan handles the row order
// the library uses for positive and negative heights. For the positive-height
// 24-bit bitmap that the filter builds from raster rows (raster row r is
// memory row r), a band of raster rows [y0, y1) is simply the band [y0, y1).
//
// How a page is enhanced:
//
//   1. Once per page: VRM_band_plan_init(&plan, header), with the header the
//      whole-image call would get (any format VRM_img_proc_ex accepts; no
//      pixels are read). The plan is read-only afterwards and may be used by
//      any number of threads at once. VRM_band_plan_free releases it.
//   2. For each band of output rows [y0, y1), 0 <= y0 <= y1 <= height, on any
//      thread: VRM_band_rows_needed(&plan, y0, y1, &first, &end) names the
//      input rows [first, end) the band reads; first <= y0 and y1 <= end
//      (for a non-empty band), first depends only on y0 and end only on y1,
//      both grow with them, and neither end reaches more than plan.overlap
//      rows beyond the band (3 when the image keeps its size, otherwise 8,
//      or 9 on some pages taller than 11,000 rows). Then
//        VRM_band_proc(&plan, &scratch, y0, y1, rows, out, outStride)
//      with rows[i] pointing at the pixels of input row first + i (each row
//      width pixels in the bitmap's format; rows need not be adjacent in
//      memory) writes output row y0 + k at out + k x outStride. Only the
//      pixel bytes of each output row are written; pad bytes are left as
//      they are.
//   3. Each thread keeps its own VRM_band_scratch, zero-initialised before
//      first use, and passes it to every band it computes, of any page: it
//      grows to the widest page and is reused without further allocation.
//      VRM_band_scratch_free releases it. Its size depends on the width only
//      (a few rows of the working plane), never on the band or page height.
//
// In place: the output rows may be the band's own input rows (out +
// k x outStride == rows[y0 - first + k] for every k), since the pass has
// read each input row for the last time before it writes that row. Other
// bands then must not read those rows any more: for bands computed at the
// same time, each band needs its own copy of the rows it shares with its
// neighbours. Otherwise output rows must not overlap any input row.
//
// Threads: the plan and the input rows are only read, so several threads may
// compute different bands of one page at the same time from shared input
// rows. A scratch belongs to one thread at a time.
//
// Every function returns VRM_BAND_OK, VRM_BAND_REJECTED (an input the
// whole-image call would refuse, a null pointer or a band outside the
// image; nothing is written) or VRM_BAND_NO_MEMORY (an allocation failed;
// nothing is written and the records stay usable).
#pragma once

#include <cstddef>
#include <cstdint>

#include "CSC_img_proc.h"

enum : int {
    VRM_BAND_OK = 0,
    VRM_BAND_REJECTED = 1,
    VRM_BAND_NO_MEMORY = 2,
};

// The geometry of one page, read-only after VRM_band_plan_init.
struct VRM_band_plan {
    int32_t width;            // image size
    int32_t height;
    int32_t workWidth;        // working size of the tone curve and sharpening
    int32_t workHeight;
    int32_t stepX;            // sample steps of the reduction: 2, or 1 for an
    int32_t stepY;            //   unchanged side
    int32_t bottomUp;         // 1: memory row r is image row height - 1 - r
    int32_t sameSize;         // 1: working size = image size, nothing resized
    float rx;                 // enlargement ratios, image / working size
    float ry;
    int32_t inner;            // image columns [0, inner) interpolate, the rest copy
    int32_t overlap;          // rows needed beyond either end of a band, at most
    int32_t bitCount;         // 24 or 32
    uint32_t compression;     // as the header's
    BMIColorsParam channels;  // masked 32-bit layout (compression 3)
    // Per image column of the enlargement: the two working columns and the
    // two weights. Owned by the plan.
    int32_t *colA;
    int32_t *colB;
    float *ax;
    float *bx;                // 1 - ax
};

// Working rows of one thread, reused across bands and pages.
struct VRM_band_scratch {
    void *block;
    size_t bytes;
};

extern "C" {

// Sets up the plan for a bitmap of this header. VRM_BAND_REJECTED for a
// header VRM_img_proc_ex refuses; VRM_BAND_NO_MEMORY when the column tables
// (16 bytes per pixel of width) cannot be allocated. The plan needs
// VRM_band_plan_free only after success.
int VRM_band_plan_init(VRM_band_plan *plan, const tagBITMAPINFO *header);
void VRM_band_plan_free(VRM_band_plan *plan);

// The input rows [*first, *end) that output rows [y0, y1) read; an empty
// range for an empty band.
int VRM_band_rows_needed(const VRM_band_plan *plan, int32_t y0, int32_t y1, int32_t *first,
                         int32_t *end);

// Bytes of scratch that bands of this plan need (about 58 bytes per pixel
// of width: 580 KiB for 10,200 pixels), 0 for a plan without pixels.
size_t VRM_band_scratch_bytes(const VRM_band_plan *plan);

// Makes the scratch large enough for bands of this plan. VRM_band_proc calls
// it itself; calling it first moves the only allocation out of the band.
int VRM_band_scratch_reserve(VRM_band_scratch *scratch, const VRM_band_plan *plan);
void VRM_band_scratch_free(VRM_band_scratch *scratch);

// Enhances output rows [y0, y1) from input rows [first, end) of
// VRM_band_rows_needed: rows[i] is input row first + i; output row y0 + k is
// written at out + k x outStride.
int VRM_band_proc(const VRM_band_plan *plan, VRM_band_scratch *scratch, int32_t y0, int32_t y1,
                  const void *const *rows, void *out, size_t outStride);

}  // extern "C"
