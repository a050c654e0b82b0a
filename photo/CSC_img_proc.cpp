// Entry points, the input check and the buffers of one call.

#include "CSC_img_proc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "CSC_bitmap.h"
#include "CSC_io_proc.h"
#include "CSC_lightness_sigmoid.h"
#include "CSC_scale.h"

namespace {

// Images with both sides below this are processed at full size.
constexpr int32_t kHalveFrom = 100;

// The elements start as zero bytes. A count of 0 still gives a block that must be released, so
// null means failure and not an empty plane.
template <typename T>
T *alloc_plane(size_t count)
{
    return static_cast<T *>(csc_alloc(count, sizeof(T)));
}

// Takes the pointer by reference and clears it, so releasing the same field twice does nothing the
// second time. The cleanup after a failed init_mem_y depends on this.
template <typename T>
void release(T *&block)
{
    csc_free(block);
    block = nullptr;
}

// Widens before multiplying: 50,000 x 50,000 is 2,500,000,000 pixels, more than an int32_t can
// hold.
size_t pixel_count(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Adds three pixels on each side, the reach of the 7 x 7 sharpening. A working size of 50 x 40
// needs 56 x 46 = 2576 elements.
size_t margin_count(int32_t width, int32_t height)
{
    return (static_cast<size_t>(width < 0 ? 0 : width) + 6) *
           (static_cast<size_t>(height < 0 ? 0 : height) + 6);
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocation.

void *csc_alloc(size_t count, size_t size)
{
    // No object can be larger than the largest pointer difference.
    if (size != 0 && count > static_cast<size_t>(PTRDIFF_MAX) / size)
        return nullptr;
    size_t bytes = count * size;
    // calloc may return null for a size of 0, which callers would take for a failed allocation.
    if (bytes == 0)
        bytes = 1;
    void *block = std::calloc(1, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A page-sized plane is touched once from end to end: large pages save
    // most of the cost of faulting it in. Blocks this large are fresh
    // mappings that nothing has touched yet.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    // From 8 MiB on, the block holds at least three whole, aligned 2 MiB pages wherever it starts.
    if (block && bytes >= 4 * kLarge) {
        // The start is rounded up and the end down, so the advice covers whole large pages inside
        // the block and never memory next to it. It is only a hint: its result is ignored and the
        // block is usable either way.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLarge - 1);
        if (end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
#endif
    return block;
}

// Releases blocks from csc_alloc; a null pointer does nothing.
void csc_free(void *block)
{
    std::free(block);
}

// ---------------------------------------------------------------------------
// Buffers of one call.

float csc_working_size(int32_t width, int32_t height, int32_t *workWidth, int32_t *workHeight)
{
    // Both sides must be below 100 to keep the size. 99 x 99 stays as it is, while 100 x 20
    // becomes 50 x 10. Odd sides round up, so 101 becomes 51 and the true ratio differs slightly
    // from the returned 0.5.
    if (width < kHalveFrom && height < kHalveFrom) {
        *workWidth = width;
        *workHeight = height;
        return 1.0f;
    }
    *workWidth = static_cast<int32_t>((static_cast<int64_t>(width) + 1) / 2);
    *workHeight = static_cast<int32_t>((static_cast<int64_t>(height) + 1) / 2);
    return 0.5f;
}

// Sets the working size first, because init_mem_y sizes its planes from it. On -1 the planes
// allocated so far stay in img, and the caller must run free_mem. img must be zeroed beforehand,
// except for width, height and sharpInfo.
int init_mem(_img_data *img)
{
    const int32_t w = img->width;
    const int32_t h = img->height;
    img->scale = csc_working_size(w, h, &img->workWidth, &img->workHeight);
    img->mode = img->scale == 1.0f ? 0 : -1;
    const size_t count = pixel_count(w, h);
    img->outPixels = alloc_plane<_bgr>(count);
    img->inPixels = alloc_plane<_bgr>(count);
    if (!img->outPixels || !img->inPixels)
        return -1;
    if (init_mem_y(img) != 0)
        return -1;
    // These planes have the full image size. Mode 1 uses the working-size planes in _rgb_work
    // instead.
    if (img->mode != 1) {
        img->planeY = alloc_plane<int32_t>(count);
        img->planeCb = alloc_plane<float>(count);
        img->planeCr = alloc_plane<float>(count);
        img->planeYOut = alloc_plane<int32_t>(count);
        if (!img->planeY || !img->planeCb || !img->planeCr || !img->planeYOut)
            return -1;
    }
    return 0;
}

// Works on a partly built record as long as unset pointers are null, and leaves the pointers it
// releases null. The sharpInfo record itself is not freed, only its output plane, since it belongs
// to the caller.
int free_mem(_img_data *img)
{
    release(img->outPixels);
    release(img->inPixels);
    release(img->planeY);
    release(img->planeCb);
    release(img->planeCr);
    release(img->planeYOut);
    free_mem_y(img);
    free_mem_rgb(img);
    return 0;
}

// Allocates the luminance buffers: two working planes with a margin, one difference plane at
// working size and one at full size. On failure it releases what it got, so yWork is null again
// and mode is unchanged.
int init_mem_y(_img_data *img)
{
    img->yWork = alloc_plane<_y_work>(1);
    if (!img->yWork)
        return -1;
    _y_work *work = img->yWork;
    const size_t margin = margin_count(img->workWidth, img->workHeight);
    const size_t working = pixel_count(img->workWidth, img->workHeight);
    work->marginY = alloc_plane<int32_t>(margin);
    work->toneY = alloc_plane<int32_t>(margin);
    work->workDifference = alloc_plane<int32_t>(working);
    work->fullDifference = alloc_plane<int32_t>(pixel_count(img->width, img->height));
    bool ok = work->marginY && work->toneY && work->workDifference && work->fullDifference;
    // sharpInfo is optional. Its output plane has the working size without the margin and is
    // released in free_mem_y.
    if (ok && img->sharpInfo) {
        img->sharpInfo->output = alloc_plane<int32_t>(working);
        ok = img->sharpInfo->output != nullptr;
    }
    if (!ok) {
        free_mem_y(img);
        return -1;
    }
    // Set last, so mode 2 implies that the luminance buffers exist.
    img->mode = 2;
    return 0;
}

// The planes go before the record that holds their pointers. The output of sharpInfo is handled
// apart from yWork, so it is released even when yWork is null.
int free_mem_y(_img_data *img)
{
    if (img->yWork) {
        release(img->yWork->marginY);
        release(img->yWork->toneY);
        release(img->yWork->workDifference);
        release(img->yWork->fullDifference);
        release(img->yWork);
    }
    if (img->sharpInfo)
        release(img->sharpInfo->output);
    return 0;
}

// The colour counterpart of init_mem_y: the planes have the working size except fullDifference.
// One test after the last allocation is enough, because free_mem_rgb accepts null planes.
int init_mem_rgb(_img_data *img)
{
    img->rgbWork = alloc_plane<_rgb_work>(1);
    if (!img->rgbWork)
        return -1;
    _rgb_work *work = img->rgbWork;
    const size_t working = pixel_count(img->workWidth, img->workHeight);
    work->workPixels = alloc_plane<_bgr>(working);
    work->procPixels = alloc_plane<_bgr>(working);
    work->workDifference = alloc_plane<_bgr_char>(working);
    work->fullDifference = alloc_plane<_bgr_char>(pixel_count(img->width, img->height));
    work->planeY = alloc_plane<int32_t>(working);
    work->planeYOut = alloc_plane<int32_t>(working);
    work->planeCb = alloc_plane<float>(working);
    work->planeCr = alloc_plane<float>(working);
    if (!work->workPixels || !work->procPixels || !work->workDifference ||
        !work->fullDifference || !work->planeY || !work->planeYOut || !work->planeCb ||
        !work->planeCr) {
        free_mem_rgb(img);
        return -1;
    }
    img->mode = 1;
    return 0;
}

int free_mem_rgb(_img_data *img)
{
    if (img->rgbWork) {
        release(img->rgbWork->workPixels);
        release(img->rgbWork->procPixels);
        release(img->rgbWork->workDifference);
        release(img->rgbWork->fullDifference);
        release(img->rgbWork->planeY);
        release(img->rgbWork->planeYOut);
        release(img->rgbWork->planeCb);
        release(img->rgbWork->planeCr);
        release(img->rgbWork);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Entry points.

extern "C" {

// Returns 0 for an accepted bitmap and 1 for a refused one. extended is 1 for callers that supply
// their own output buffer and 0 for VRM_img_proc, which accepts fewer formats and has no output
// buffer yet.
int input_data_check(const tagBITMAPINFO *header, const void *pixels, const void *outPixels,
                     int extended)
{
    if (!header || !pixels)
        return 1;
    const tagBITMAPINFOHEADER &h = header->bmiHeader;
    if (h.biPlanes != 1)
        return 1;
    // The fields read here need the whole 40-byte header.
    if (h.biSize < sizeof(tagBITMAPINFOHEADER))
        return 1;
    if (extended && !outPixels)
        return 1;
    switch (h.biCompression) {
    case CSC_BI_RGB:
        if (h.biBitCount == 24)
            return 0;
        // Plain 32-bit rows are accepted only in extended mode.
        return h.biBitCount == 32 && extended ? 0 : 1;
    case CSC_BI_BITFIELDS: {
        if (h.biBitCount != 32 || !extended)
            return 1;
        // Each mask needs a run of 1 to 8 set bits from its lowest set bit.
        BMIColorsParam param;
        memset(&param, 0, sizeof param);
        bitmap_masks(header, &param.dwMaskR, &param.dwMaskG, &param.dwMaskB);
        // Only the validity of the masks counts here. The shifts are discarded, and a bad layout
        // is refused before any buffer is allocated.
        uint32_t shift, shiftLeft;
        if (mask_bit_shift(param.dwMaskR, &shift, &shiftLeft) != 0 ||
            mask_bit_shift(param.dwMaskG, &shift, &shiftLeft) != 0 ||
            mask_bit_shift(param.dwMaskB, &shift, &shiftLeft) != 0)
            return 1;
        return 0;
    }
    case CSC_BI_BGR:
        return h.biBitCount == 24 || h.biBitCount == 32 ? 0 : 1;
    default:
        return 1;
    }
}

// Runs one image: reads the bitmap into inPixels, lets lightness_sigmoid process it, and writes
// outPixels back in bitmap form. The header must have passed input_data_check. Returns 0 on
// success and 1 on failure, with the working buffers released either way.
int VRM_proc_main(tagBITMAPINFO *header, void *pixels, tagBITMAPINFO *outHeader,
                  void *outPixels)
{
    _img_data img;
    // free_mem may run after a partial init_mem, so pointers not yet set must be null.
    memset(&img, 0, sizeof img);
    _Sharp_ImageInfo sharpInfo;
    memset(&sharpInfo, 0, sizeof sharpInfo);
    img.sharpInfo = &sharpInfo;

    const int64_t width = bitmap_width(header);
    const int64_t height = bitmap_height(header);
    // A side of -2147483648 becomes 2147483648 and is refused here, before the narrowing below.
    // Nothing has been allocated yet, so there is nothing to free.
    if (width > INT32_MAX || height > INT32_MAX)
        return 1;
    img.width = static_cast<int32_t>(width);
    img.height = static_cast<int32_t>(height);

    // The order matters: inPixels may be filled only after init_mem has succeeded. Both failures
    // share one cleanup.
    if (init_mem(&img) != 0 || lpbi_to_BGR_buf(header, pixels, img.inPixels) != 0) {
        free_mem(&img);
        return 1;
    }
    if (img.mode == 1) {
        scale_BGR(img.inPixels, img.width, img.height, img.rgbWork->workPixels, img.workWidth,
                  img.workHeight);
    }
    if (lightness_sigmoid(&img, 0, 1) != 0) {
        free_mem(&img);
        return 1;
    }
    // In mode 1 the result exists at working size, so it reaches full size through the two
    // difference planes. inPixels is used again here and must still hold the input.
    if (img.mode == 1) {
        _rgb_work *work = img.rgbWork;
        calc_dif_scale(work->workPixels, work->procPixels, work->workDifference, img.workWidth,
                       img.workHeight);
        scale_BGR_CHAR(work->workDifference, img.workWidth, img.workHeight, work->fullDifference,
                       img.width, img.height);
        calc_orgsize_dst(img.inPixels, work->fullDifference, img.outPixels, img.width, img.height);
    }
    // The result is kept in a variable because free_mem releases outPixels, which this call still
    // reads.
    const int written = BGR_buf_to_lpbi_ex(header, outHeader, img.outPixels, outPixels);
    free_mem(&img);
    return written == 0 ? 0 : 1;
}

// Success is 1 here and failure 0, the reverse of input_data_check and VRM_proc_main.
int VRM_img_proc_ex(tagBITMAPINFO *header, void *pixels, tagBITMAPINFO *outHeader,
                    void *outPixels)
{
    if (input_data_check(header, pixels, outPixels, 1) != 0)
        return 0;
    return VRM_proc_main(header, pixels, outHeader, outPixels) == 0 ? 1 : 0;
}

// Allocates one block for a header followed directly by the pixel rows. The block starts zeroed,
// so row padding that is never written stays 0.
void *init_output_mem(const tagBITMAPINFO *header)
{
    const size_t stride = bitmap_row_stride(header);
    const size_t height = static_cast<size_t>(bitmap_height(header));
    // Tests by division, so that neither the product nor the sum below can wrap around to a small
    // size. The stride test avoids dividing by 0.
    if (stride != 0 && height > (SIZE_MAX - sizeof(tagBITMAPINFOHEADER)) / stride)
        return nullptr;
    uint8_t *block = static_cast<uint8_t *>(
        csc_alloc(sizeof(tagBITMAPINFOHEADER) + stride * height, 1));
    if (!block)
        return nullptr;
    // Copies the 40-byte header alone, even when biSize is larger, so the pixels begin at a fixed
    // offset of 40 bytes.
    memcpy(block, header, sizeof(tagBITMAPINFOHEADER));
    return block;
}

// Returns a new block that the caller owns and gives back through VRM_release_mem_proc, or null on
// failure. Its pixels follow the header that init_output_mem copied.
void *VRM_img_proc(tagBITMAPINFO *header, void *pixels)
{
    if (input_data_check(header, pixels, nullptr, 0) != 0)
        return nullptr;
    uint8_t *block = static_cast<uint8_t *>(init_output_mem(header));
    if (!block)
        return nullptr;
    if (VRM_proc_main(header, pixels, nullptr, block + sizeof(tagBITMAPINFOHEADER)) != 0) {
        csc_free(block);
        return nullptr;
    }
    return block;
}

// Lets callers free the block with the same allocator that made it. A null block is accepted, and
// the result is 0 in every case.
int VRM_release_mem_proc(void *block)
{
    csc_free(block);
    return 0;
}

// Processes the copy that init_rect_image makes from rect instead of the whole bitmap. The check
// covers the source header first. Returns 1 on success and 0 on failure, like VRM_img_proc_ex.
int VRM_img_proc_ex_2(tagBITMAPINFO *header, void *pixels, const _RECTL *rect,
                      tagBITMAPINFO *outHeader, void *outPixels)
{
    if (input_data_check(header, pixels, outPixels, 1) != 0)
        return 0;
    _rect_data copy = init_rect_image(rect, header, pixels);
    if (!copy.header || !copy.pixels)
        return 0;
    // The copy must live until this call returns, so its result is stored before free_rect_mem
    // runs.
    const int result = VRM_proc_main(copy.header, copy.pixels, outHeader, outPixels);
    free_rect_mem(&copy);
    return result == 0 ? 1 : 0;
}

}  // extern "C"
