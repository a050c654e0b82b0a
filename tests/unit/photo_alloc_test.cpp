// Allocation failures: every allocation of a call in turn is made to fail;
// the call must fail cleanly, release what it had, and leave the output
// alone.
//
// This program replaces the C library's calloc and free with versions that
// count the blocks handed out while a test is watching. It works with the
// GNU C library's own allocator underneath; under AddressSanitizer the test
// is skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CSC_band.h"
#include "CSC_img_proc.h"
#include "CSC_sharp_main.h"
#include "photo_image.h"

#if defined(__SANITIZE_ADDRESS__)
#define PHOTO_ALLOC_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHOTO_ALLOC_HOOKS 0
#endif
#endif
#ifndef PHOTO_ALLOC_HOOKS
#if defined(__GLIBC__)
#define PHOTO_ALLOC_HOOKS 1
#else
#define PHOTO_ALLOC_HOOKS 0
#endif
#endif

#if PHOTO_ALLOC_HOOKS
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void __libc_free(void *);

namespace {
bool gWatching = false;
long gFailAt = -1;      // the allocation number to refuse, 0-based
long gCount = 0;        // allocations seen while watching
long gLive = 0;         // watched blocks not yet released
void *gBlocks[256];
}  // namespace

extern "C" void *calloc(size_t n, size_t size)
{
    if (!gWatching)
        return __libc_calloc(n, size);
    const long index = gCount++;
    if (index == gFailAt)
        return nullptr;
    void *p = __libc_calloc(n, size);
    if (p) {
        for (void *&slot : gBlocks) {
            if (!slot) {
                slot = p;
                ++gLive;
                break;
            }
        }
    }
    return p;
}

extern "C" void free(void *p)
{
    if (p) {
        for (void *&slot : gBlocks) {
            if (slot == p) {
                slot = nullptr;
                --gLive;
                break;
            }
        }
    }
    __libc_free(p);
}
#endif

namespace {

#if PHOTO_ALLOC_HOOKS
struct Watch {
    explicit Watch(long failAt)
    {
        memset(gBlocks, 0, sizeof gBlocks);
        gCount = 0;
        gLive = 0;
        gFailAt = failAt;
        gWatching = true;
    }
    ~Watch() { gWatching = false; }
};
#endif

TEST(PhotoAlloc, EveryFailureFailsTheCallCleanly)
{
#if !PHOTO_ALLOC_HOOKS
    GTEST_SKIP() << "allocation hooks need the GNU C library without sanitizers";
#else
    for (int size : {40, 130}) {   // full size and halved
        const std::vector<uint8_t> px = photo_test::photo_like(size, size / 2 + 1, 4);
        std::vector<uint8_t> rows = photo_test::rows24(px, size, size / 2 + 1, true);
        tagBITMAPINFO hd = photo_test::header(size, size / 2 + 1);

        long total;
        {
            std::vector<uint8_t> out(rows.size());
            Watch w(-1);
            ASSERT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, out.data()), 1);
            total = gCount;
            EXPECT_EQ(gLive, 0);
        }
        ASSERT_GT(total, 10);
        for (long failAt = 0; failAt < total; ++failAt) {
            std::vector<uint8_t> out(rows.size(), 0x77);
            {
                Watch w(failAt);
                EXPECT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, out.data()), 0)
                    << "allocation " << failAt << " of " << total;
                EXPECT_EQ(gLive, 0) << "allocation " << failAt << " left blocks behind";
            }
            EXPECT_EQ(out, std::vector<uint8_t>(rows.size(), 0x77)) << failAt;
        }

        // The block entry and the rectangle entry as well.
        for (long failAt = 0;; ++failAt) {
            Watch w(failAt);
            void *block = VRM_img_proc(&hd, rows.data());
            if (block) {
                VRM_release_mem_proc(block);
                EXPECT_EQ(gLive, 0);
                EXPECT_GT(failAt, total);   // every allocation was tried
                break;
            }
            EXPECT_EQ(gLive, 0) << failAt;
        }
        const _RECTL rect = {1, 1, size - 1, size / 2};
        std::vector<uint8_t> out(rows.size());
        for (long failAt = 0;; ++failAt) {
            Watch w(failAt);
            if (VRM_img_proc_ex_2(&hd, rows.data(), &rect, nullptr, out.data())) {
                EXPECT_EQ(gLive, 0);
                break;
            }
            EXPECT_EQ(gLive, 0) << failAt;
        }
    }
#endif
}

// The band-wise pass allocates twice: the plan's column tables and a
// thread's scratch. Either failure is a return code, leaves nothing behind
// and writes nothing; the records stay usable.
TEST(PhotoAlloc, BandPassFailuresAreReturnCodes)
{
#if !PHOTO_ALLOC_HOOKS
    GTEST_SKIP() << "allocation hooks need the GNU C library without sanitizers";
#else
    const int w = 130, h = 40;
    const std::vector<uint8_t> px = photo_test::photo_like(w, h, 5);
    std::vector<uint8_t> rows = photo_test::rows24(px, w, h, true);
    const tagBITMAPINFO hd = photo_test::header(w, h);
    const size_t stride = photo_test::stride24(w);
    std::vector<const void *> pointers(h);
    for (int r = 0; r < h; ++r)
        pointers[r] = &rows[r * stride];

    VRM_band_plan plan;
    {
        Watch watch(0);
        EXPECT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_NO_MEMORY);
        EXPECT_EQ(gLive, 0);
    }
    {
        Watch watch(-1);
        ASSERT_EQ(VRM_band_plan_init(&plan, &hd), VRM_BAND_OK);
        EXPECT_EQ(gCount, 1);
    }
    VRM_band_scratch scratch = {};
    std::vector<uint8_t> out(rows.size(), 0x77);
    {
        Watch watch(0);
        EXPECT_EQ(VRM_band_scratch_reserve(&scratch, &plan), VRM_BAND_NO_MEMORY);
        EXPECT_EQ(gLive, 0);
        EXPECT_EQ(scratch.block, nullptr);
    }
    {
        // The band reserves the scratch itself when nobody did.
        Watch watch(0);
        EXPECT_EQ(VRM_band_proc(&plan, &scratch, 0, h, pointers.data(), out.data(), stride),
                  VRM_BAND_NO_MEMORY);
        EXPECT_EQ(gLive, 0);
        EXPECT_EQ(scratch.block, nullptr);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(rows.size(), 0x77));
    // After the failures the same records work.
    ASSERT_EQ(VRM_band_proc(&plan, &scratch, 0, h, pointers.data(), out.data(), stride),
              VRM_BAND_OK);
    std::vector<uint8_t> want(rows.size(), 0x77);
    tagBITMAPINFO whole = hd;
    ASSERT_EQ(VRM_img_proc_ex(&whole, rows.data(), nullptr, want.data()), 1);
    EXPECT_EQ(out, want);
    VRM_band_scratch_free(&scratch);
    VRM_band_plan_free(&plan);
#endif
}

TEST(PhotoAlloc, SizesThatCannotBeAllocated)
{
    // The pixel count overflows any allocation: refused before anything is
    // read or written.
    tagBITMAPINFO hd = photo_test::header(0x7FFFFFFF, 0x7FFFFFFF);
    uint8_t pixels[16] = {}, out[16] = {};
    EXPECT_EQ(VRM_img_proc_ex(&hd, pixels, nullptr, out), 0);
    tagBITMAPINFO hmin = photo_test::header(INT32_MIN, 2);
    EXPECT_EQ(VRM_img_proc_ex(&hmin, pixels, nullptr, out), 0);
    EXPECT_EQ(csc_alloc(SIZE_MAX / 2, 4), nullptr);
}

}  // namespace
