// Photo-enhancement library: bitmap records, working records and the
// exported entry points.
//
// The library improves a photograph held in memory as a device-independent
// bitmap: a 40-byte bitmap information header (little-endian), for
// compression 3 followed by three 32-bit channel masks, and the pixel rows.
// It keeps no state between calls; the only globals are constant tables.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Bitmap header, in the published device-independent bitmap layout.

struct tagBITMAPINFOHEADER {
    uint32_t biSize;           // header size in bytes
    int32_t biWidth;
    int32_t biHeight;          // > 0: first row in memory is the bottom row
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct tagRGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

struct tagBITMAPINFO {
    tagBITMAPINFOHEADER bmiHeader;
    tagRGBQUAD bmiColors[1];   // for compression 3: the red, green, blue masks
};

static_assert(sizeof(tagBITMAPINFOHEADER) == 40, "bitmap header is 40 bytes");
static_assert(sizeof(tagBITMAPINFO) == 44, "header plus one colour entry");

// Compression values.
constexpr uint32_t CSC_BI_RGB = 0;            // 24: B,G,R bytes; 32: B,G,R,x word
constexpr uint32_t CSC_BI_BITFIELDS = 3;      // 32-bit words under three masks
constexpr uint32_t CSC_BI_BGR = 0x10000;      // 24: R,G,B bytes; 32: as BI_RGB

// Offset of the three channel masks of a compression-3 header.
constexpr size_t CSC_MASK_OFFSET = 40;

// ---------------------------------------------------------------------------
// Working pixels.

struct _bgr {
    uint8_t b;
    uint8_t g;
    uint8_t r;
};

struct _bgr_char {
    int8_t b;
    int8_t g;
    int8_t r;
};

static_assert(sizeof(_bgr) == 3 && sizeof(_bgr_char) == 3, "working pixels are 3 bytes");

// Channel layout of masked 32-bit pixels.
struct BMIColorsParam {
    uint32_t dwMaskR;
    uint32_t dwMaskG;
    uint32_t dwMaskB;
    uint32_t dwShiftR;     // position of the mask's lowest set bit
    uint32_t dwShiftG;
    uint32_t dwShiftB;
    uint32_t dwShiftR_L;   // 8 minus the width of the mask's run of set bits
    uint32_t dwShiftG_L;
    uint32_t dwShiftB_L;
};

// Rectangle, right and bottom exclusive.
struct _RECTL {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Header copy and pixel copy of a rectangle, released together.
struct _rect_data {
    tagBITMAPINFO *header;
    uint8_t *pixels;
};

// Image handed to the sharpness filter.
struct _Sharp_ImageInfo {
    int32_t width;
    int32_t height;
    int32_t *source;   // margin plane in mode 2, plain plane otherwise
    int32_t *output;   // width x height values
};

// Luminance work at the working size (mode 2).
struct _y_work {
    int32_t *marginY;          // (workWidth + 6) x (workHeight + 6)
    int32_t *toneY;            // (workWidth + 6) x (workHeight + 6)
    int32_t *workDifference;   // workWidth x workHeight
    int32_t *fullDifference;   // width x height
};

// Colour work at the working size (mode 1). The pass then runs on the
// working-size pixels with working-size planes of its own.
struct _rgb_work {
    _bgr *workPixels;                // working-size copy of the input
    _bgr *procPixels;                // processed working-size pixels
    _bgr_char *workDifference;       // processed - working copy
    _bgr_char *fullDifference;       // the difference at full size
    int32_t *planeY;                 // working-size luminance
    int32_t *planeYOut;              // working-size corrected luminance
    float *planeCb;                  // working-size chrominance
    float *planeCr;
};

// Working record of one call.
struct _img_data {
    int32_t mode;        // -1/0 before init_mem_y, 1 colour work, 2 luminance work
    float scale;         // working size / image size: 1.0 or 0.5
    int32_t width;
    int32_t height;
    int32_t workWidth;
    int32_t workHeight;
    _bgr *outPixels;
    _bgr *inPixels;
    int32_t *planeY;
    float *planeCb;
    float *planeCr;
    int32_t *planeYOut;
    _Sharp_ImageInfo *sharpInfo;
    _rgb_work *rgbWork;
    _y_work *yWork;
};

// ---------------------------------------------------------------------------
// Exported entry points.

extern "C" {

// Enhances the bitmap into outPixels (same size and format); copies the
// header to outHeader when that is not null. 1 on success, 0 on rejection
// or failure. The input is not modified.
int VRM_img_proc_ex(tagBITMAPINFO *header, void *pixels, tagBITMAPINFO *outHeader,
                    void *outPixels);

// Enhances the bitmap into a new block: 40 header bytes followed by the
// output rows. Null on rejection or failure. Release with
// VRM_release_mem_proc.
void *VRM_img_proc(tagBITMAPINFO *header, void *pixels);

// Enhances the rectangle of the bitmap as an image of its own; the result
// (rectangle size) goes to outHeader and outPixels. 1 on success.
int VRM_img_proc_ex_2(tagBITMAPINFO *header, void *pixels, const _RECTL *rect,
                      tagBITMAPINFO *outHeader, void *outPixels);

// Releases a block of VRM_img_proc; returns 0.
int VRM_release_mem_proc(void *block);

// The common worker: 0 on success, 1 on failure.
int VRM_proc_main(tagBITMAPINFO *header, void *pixels, tagBITMAPINFO *outHeader,
                  void *outPixels);

// 0 to accept the input, 1 to reject it.
int input_data_check(const tagBITMAPINFO *header, const void *pixels, const void *outPixels,
                     int extended);

// Output block of VRM_img_proc (header copy and room for the rows), or null.
void *init_output_mem(const tagBITMAPINFO *header);

}  // extern "C"

// ---------------------------------------------------------------------------
// Buffers of one call.

// The working size of an image: the image size when both sides are below
// 100, otherwise (side + 1) / 2 for each side. Returns the ratio of the
// working size to the image size, 1.0 or 0.5.
float csc_working_size(int32_t width, int32_t height, int32_t *workWidth, int32_t *workHeight);

// Chooses the working size and allocates every buffer. -1 when an
// allocation fails (the buffers allocated so far stay in the record for
// free_mem).
int init_mem(_img_data *img);
int free_mem(_img_data *img);
int init_mem_y(_img_data *img);
int free_mem_y(_img_data *img);
int init_mem_rgb(_img_data *img);
int free_mem_rgb(_img_data *img);

// Hot loops are built twice on x86-64, for AVX2 and for the baseline, and
// the one the processor supports is chosen when the program starts. Both
// compute the same bits: integer arithmetic, and IEEE float and double
// operations without contraction.
#ifndef CSC_VECTOR_CLONES
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define CSC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CSC_VECTOR_CLONES
#endif
#endif

// Zero-filled block of count x size bytes, null on failure or when the size
// exceeds the largest object size.
void *csc_alloc(size_t count, size_t size);
void csc_free(void *block);
