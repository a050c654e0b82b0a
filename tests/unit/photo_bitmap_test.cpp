// Entry points, the input check, bitmap rows and the working buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CSC_bitmap.h"
#include "CSC_bitmap2.h"
#include "CSC_img_proc.h"
#include "CSC_io_proc.h"
#include "photo_image.h"

namespace {

using photo_test::header;
using photo_test::photo_like;
using photo_test::rows24;
using photo_test::stride24;

// A header followed by the three channel masks.
struct MaskedHeader {
    // The masks start at byte offset 40, straight after the 40-byte header proper, so the first
    // one falls in the tail of info.
    tagBITMAPINFO info;
    // Room for the second and third masks, at offsets 44 and 48, which brings the block to the 52
    // bytes that a copy of header and masks takes.
    uint32_t moreMasks[2];
};

// Builds a 32-bit header of compression 3 with its masks in the order red, green, blue. A negative
// height gives a top-down image, as in the header it wraps.
MaskedHeader masked(int width, int height, uint32_t red, uint32_t green, uint32_t blue)
{
    MaskedHeader h;
    // Clearing comes first because the assignment and the mask writes fill in parts of the block,
    // and a later test compares 52 bytes of it with memcmp.
    memset(&h, 0, sizeof h);
    h.info = header(width, height, 32, CSC_BI_BITFIELDS);
    // The masks are copied through a byte pointer at fixed offsets, since the three of them run
    // across the border between info and moreMasks.
    memcpy(reinterpret_cast<uint8_t *>(&h) + 40, &red, 4);
    memcpy(reinterpret_cast<uint8_t *>(&h) + 44, &green, 4);
    memcpy(reinterpret_cast<uint8_t *>(&h) + 48, &blue, 4);
    return h;
}

// Stores the low byte first whatever the byte order of the machine, so 0x00332211 becomes 11 22 33
// 00.
void put_word(uint8_t *p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

uint32_t get_word(const uint8_t *p)
{
    // The top byte is widened to unsigned before the shift: as a plain int, a value of 0x80 or
    // more would not fit after moving up 24 bits. The lower three bytes fit in an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One row of the table for input_data_check. The expected value follows that function's
// convention, 0 for accepted and 1 for rejected, which is the reverse of the 1 and 0 returned by
// VRM_img_proc_ex.
struct CheckCase {
    const char *what;
    uint16_t bits;
    uint32_t compression;
    uint16_t planes;
    // Passed on as the last argument of the check. With 0, 32-bit RGB and mask input is refused,
    // while 24-bit RGB and both BGR depths still pass.
    int extended;
    uint32_t headerSize;
    // Red, green, blue. Empty braces give three zeros, which do no harm in rows whose compression
    // has no masks.
    uint32_t masks[3];
    int expected;
};

TEST(PhotoInputCheck, AcceptsOnlyTheListedFormats)
{
    const uint32_t full[3] = {0xFF0000, 0xFF00, 0xFF};
    // Rows come in near pairs that differ in one property, so a failure points at one rule. For
    // masks the accepted run is 1 to 8 bits: 0xFF000000 has 8 and passes, 0x1FF00 covers bits 8 to
    // 16, which is 9, and fails, and an empty mask fails too.
    const CheckCase cases[] = {
        {"24 RGB", 24, CSC_BI_RGB, 1, 1, 40, {}, 0},
        {"24 RGB plain", 24, CSC_BI_RGB, 1, 0, 40, {}, 0},
        {"32 RGB", 32, CSC_BI_RGB, 1, 1, 40, {}, 0},
        {"32 RGB plain", 32, CSC_BI_RGB, 1, 0, 40, {}, 1},
        {"32 masks", 32, CSC_BI_BITFIELDS, 1, 1, 40, {full[0], full[1], full[2]}, 0},
        {"32 masks plain", 32, CSC_BI_BITFIELDS, 1, 0, 40, {full[0], full[1], full[2]}, 1},
        {"24 masks", 24, CSC_BI_BITFIELDS, 1, 1, 40, {full[0], full[1], full[2]}, 1},
        {"24 BGR", 24, CSC_BI_BGR, 1, 1, 40, {}, 0},
        {"32 BGR plain", 32, CSC_BI_BGR, 1, 0, 40, {}, 0},
        {"16 bits", 16, CSC_BI_RGB, 1, 1, 40, {}, 1},
        {"8 bits BGR", 8, CSC_BI_BGR, 1, 1, 40, {}, 1},
        {"two planes", 24, CSC_BI_RGB, 2, 1, 40, {}, 1},
        {"compression 1", 24, 1, 1, 1, 40, {}, 1},
        {"compression 2", 32, 2, 1, 1, 40, {}, 1},
        {"short header", 24, CSC_BI_RGB, 1, 1, 12, {}, 1},
        {"mask without bits", 32, CSC_BI_BITFIELDS, 1, 1, 40, {0, full[1], full[2]}, 1},
        {"mask run of 9", 32, CSC_BI_BITFIELDS, 1, 1, 40, {full[0], 0x1FF00, full[2]}, 1},
        {"mask run of 8 at the top", 32, CSC_BI_BITFIELDS, 1, 1, 40,
         {0xFF000000u, full[1], full[2]}, 0},
        {"mask of one bit", 32, CSC_BI_BITFIELDS, 1, 1, 40, {0x80000000u, 0x1, 0x100}, 0},
    };
    // 16 bytes hold a 2 x 2 image at either depth: two rows of 8 bytes, where the 24-bit row is 6
    // bytes plus 2 of padding.
    uint8_t pixels[16] = {};
    uint8_t out[16] = {};
    for (const CheckCase &c : cases) {
        // masked() sets 32 bits and compression 3, so the fields under test must be overwritten
        // after this call. The masks stay behind the header in each case.
        MaskedHeader h = masked(2, 2, c.masks[0], c.masks[1], c.masks[2]);
        h.info.bmiHeader.biBitCount = c.bits;
        h.info.bmiHeader.biCompression = c.compression;
        h.info.bmiHeader.biPlanes = c.planes;
        h.info.bmiHeader.biSize = c.headerSize;
        EXPECT_EQ(input_data_check(&h.info, pixels, out, c.extended), c.expected) << c.what;
    }
    tagBITMAPINFO h = header(2, 2);
    EXPECT_EQ(input_data_check(nullptr, pixels, out, 1), 1);
    EXPECT_EQ(input_data_check(&h, nullptr, out, 1), 1);
    EXPECT_EQ(input_data_check(&h, pixels, nullptr, 1), 1);
    // A null output is accepted without the extended flag, which suits VRM_img_proc: it takes no
    // output pointer and returns a block of its own.
    EXPECT_EQ(input_data_check(&h, pixels, nullptr, 0), 0);
}

TEST(PhotoEntry, RejectedInputLeavesTheOutputAlone)
{
    const std::vector<uint8_t> px = photo_like(4, 3);
    std::vector<uint8_t> rows = rows24(px, 4, 3, true);
    // Each variant spoils one field of an otherwise good header, so each of the three checks has
    // to reject the call by itself.
    for (int variant = 0; variant < 3; ++variant) {
        tagBITMAPINFO h = header(4, 3);
        if (variant == 0)
            h.bmiHeader.biBitCount = 16;
        if (variant == 1)
            h.bmiHeader.biPlanes = 2;
        if (variant == 2)
            h.bmiHeader.biCompression = 1;
        // The fill patterns show a write of any size: the output must still be 0xAB throughout,
        // and a header filled with 0xCD reads back as 0xCDCDCDCD in biSize.
        std::vector<uint8_t> out(rows.size(), 0xAB);
        tagBITMAPINFO outHeader;
        memset(&outHeader, 0xCD, sizeof outHeader);
        EXPECT_EQ(VRM_img_proc_ex(&h, rows.data(), &outHeader, out.data()), 0);
        EXPECT_EQ(out, std::vector<uint8_t>(rows.size(), 0xAB));
        EXPECT_EQ(outHeader.bmiHeader.biSize, 0xCDCDCDCDu);
        EXPECT_EQ(VRM_img_proc(&h, rows.data()), nullptr);
    }
    tagBITMAPINFO h = header(4, 3);
    // Here the header is good and the missing output buffer alone makes the call fail. A null
    // output header is no error, as the next test shows.
    EXPECT_EQ(VRM_img_proc_ex(&h, rows.data(), nullptr, nullptr), 0);
}

TEST(PhotoEntry, OutputHeaderIsOptionalAndCopiedWithItsMasks)
{
    const int w = 6, h = 4;
    const std::vector<uint8_t> px = photo_like(w, h);
    std::vector<uint8_t> rows = rows24(px, w, h, true);
    const std::vector<uint8_t> original = rows;
    tagBITMAPINFO hd = header(w, h);
    std::vector<uint8_t> withHeader(rows.size()), without(rows.size());
    // Larger than either copy, with a known fill, so the first untouched byte marks where copying
    // ended: offset 40 without masks, 52 with them.
    uint8_t outHeader[64];
    memset(outHeader, 0xEE, sizeof outHeader);
    EXPECT_EQ(VRM_img_proc_ex(&hd, rows.data(), reinterpret_cast<tagBITMAPINFO *>(outHeader),
                              withHeader.data()), 1);
    EXPECT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, without.data()), 1);
    EXPECT_EQ(withHeader, without);
    EXPECT_EQ(rows, original);   // the input is not modified
    EXPECT_EQ(memcmp(outHeader, &hd, 40), 0);
    EXPECT_EQ(outHeader[40], 0xEE);   // header size 40: 40 bytes copied

    // Compression 3: the header size plus the 12 mask bytes.
    MaskedHeader mh = masked(w, h, 0xFF0000, 0xFF00, 0xFF);
    // A 32-bit row is a multiple of four bytes already, so the buffer needs no padding: 6 x 4 x 4
    // is 96 bytes.
    std::vector<uint8_t> rows32(static_cast<size_t>(w) * h * 4, 0x40);
    std::vector<uint8_t> out32(rows32.size());
    memset(outHeader, 0xEE, sizeof outHeader);
    EXPECT_EQ(VRM_img_proc_ex(&mh.info, rows32.data(), reinterpret_cast<tagBITMAPINFO *>(outHeader),
                              out32.data()), 1);
    EXPECT_EQ(memcmp(outHeader, &mh, 52), 0);
    EXPECT_EQ(outHeader[52], 0xEE);
}

TEST(PhotoBitmap, RowStrideAndPadBytes)
{
    tagBITMAPINFO h5 = header(5, 2);
    // Rows are rounded up to a multiple of four bytes: 5 pixels of 3 bytes are 15, stored as 16.
    // At 4 bytes a pixel the 20 bytes need no rounding.
    EXPECT_EQ(bitmap_row_stride(&h5), 16u);
    tagBITMAPINFO h32 = header(5, 2, 32);
    EXPECT_EQ(bitmap_row_stride(&h32), 20u);

    // The pad byte at the end of each row is neither read nor written.
    const std::vector<uint8_t> px = photo_like(5, 3);
    // The two inputs differ in their pad bytes alone. If padding were read as pixel data, the
    // first 15 bytes of the output rows could differ.
    std::vector<uint8_t> a = rows24(px, 5, 3, true, 0x00);
    std::vector<uint8_t> b = rows24(px, 5, 3, true, 0x5A);
    tagBITMAPINFO hd = header(5, 3);
    // Different fills for the two outputs, so that a pad byte written with any one value would
    // show in at least one of them.
    std::vector<uint8_t> outA(a.size(), 0xC3), outB(b.size(), 0x3C);
    ASSERT_EQ(VRM_img_proc_ex(&hd, a.data(), nullptr, outA.data()), 1);
    ASSERT_EQ(VRM_img_proc_ex(&hd, b.data(), nullptr, outB.data()), 1);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(outA[y * 16 + 15], 0xC3);
        EXPECT_EQ(outB[y * 16 + 15], 0x3C);
        EXPECT_EQ(memcmp(&outA[y * 16], &outB[y * 16], 15), 0);
    }
}

TEST(PhotoBitmap, PositiveAndNegativeHeightGiveTheSameWorkingBuffer)
{
    const int w = 7, h = 5;
    const std::vector<uint8_t> px = photo_like(w, h);
    const std::vector<uint8_t> bottomUp = rows24(px, w, h, true);
    const std::vector<uint8_t> topDown = rows24(px, w, h, false);
    tagBITMAPINFO up = header(w, h);
    tagBITMAPINFO down = header(w, -h);
    // The working buffer holds three bytes a pixel with no padding, in top-down order. The memcmp
    // calls below rely on that: 7 x 5 x 3 is 105 bytes, the size of px.
    std::vector<_bgr> a(w * h), b(w * h);
    ASSERT_EQ(lpbi_to_BGR_buf(&up, bottomUp.data(), a.data()), 0);
    ASSERT_EQ(lpbi_to_BGR_buf(&down, topDown.data(), b.data()), 0);
    EXPECT_EQ(memcmp(a.data(), b.data(), px.size()), 0);
    EXPECT_EQ(memcmp(a.data(), px.data(), px.size()), 0);   // top-down, B G R

    // Writing back is the mirror image.
    std::vector<uint8_t> back(bottomUp.size(), 0);
    ASSERT_EQ(BGR_buf_to_lpbi_ex(&up, nullptr, a.data(), back.data()), 0);
    EXPECT_EQ(back, bottomUp);

    // And the enhancement gives the same rows in the two orders.
    std::vector<uint8_t> outUp(bottomUp.size()), outDown(topDown.size());
    // The entry takes a non-const input pointer but does not change the input, which the output
    // header test checks, so casting const away is harmless here.
    ASSERT_EQ(VRM_img_proc_ex(&up, const_cast<uint8_t *>(bottomUp.data()), nullptr, outUp.data()), 1);
    ASSERT_EQ(VRM_img_proc_ex(&down, const_cast<uint8_t *>(topDown.data()), nullptr, outDown.data()), 1);
    // Row y from the top is stored as row h - 1 - y in the bottom-up output. Comparing w * 3 = 21
    // bytes leaves out the 3 pad bytes of each 24-byte row.
    const size_t stride = stride24(w);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(memcmp(&outUp[(h - 1 - y) * stride], &outDown[y * stride], w * 3), 0);

    // Height 0 copies nothing.
    tagBITMAPINFO empty = header(w, 0);
    EXPECT_EQ(lpbi_to_BGR_buf(&empty, bottomUp.data(), a.data()), 0);
}

TEST(PhotoBitmap, PixelLayouts)
{
    // One pixel B=0x11, G=0x22, R=0x33 in each layout.
    const uint8_t rgb24[4] = {0x11, 0x22, 0x33, 0};
    const uint8_t bgr24[4] = {0x33, 0x22, 0x11, 0};
    // Serves both 32-bit layouts: the BGR compression reverses the byte order at 24 bits but not
    // at 32.
    const uint8_t word32[4] = {0x11, 0x22, 0x33, 0x99};   // top byte ignored
    struct Layout {
        tagBITMAPINFO h;
        const uint8_t *row;
    } layouts[] = {
        {header(1, 1, 24, CSC_BI_RGB), rgb24},
        {header(1, 1, 24, CSC_BI_BGR), bgr24},
        {header(1, 1, 32, CSC_BI_RGB), word32},
        {header(1, 1, 32, CSC_BI_BGR), word32},
    };
    for (Layout &l : layouts) {
        _bgr p = {};
        ASSERT_EQ(GetBGRValue(l.row, &l.h, &p), 0);
        EXPECT_EQ(p.b, 0x11);
        EXPECT_EQ(p.g, 0x22);
        EXPECT_EQ(p.r, 0x33);
        // The fill shows how many bytes GetOrgFormat writes for one pixel: three at 24 bits, so
        // the fourth keeps 0xEE, and four at 32 bits.
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(GetOrgFormat(out, &l.h, &p), 0);
        if (l.h.bmiHeader.biBitCount == 24) {
            EXPECT_EQ(memcmp(out, l.row, 3), 0);
            EXPECT_EQ(out[3], 0xEE);
        } else {
            EXPECT_EQ(get_word(out), 0x00332211u);   // written with a zero top byte
        }
    }
    tagBITMAPINFO h16 = header(1, 1, 16);
    _bgr p;
    // A depth other than 24 or 32 makes both conversions return 1. Here that is tried with 16.
    EXPECT_EQ(GetBGRValue(rgb24, &h16, &p), 1);
    EXPECT_EQ(GetOrgFormat(const_cast<uint8_t *>(rgb24), &h16, &p), 1);
}

TEST(PhotoBitmap, MaskedWordsReadAndWrite)
{
    // Full 8-bit masks read like the plain 32-bit layout.
    const int w = 9, h = 4;
    std::vector<uint8_t> rows(w * h * 4);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i * 37 + 11);
    MaskedHeader mh = masked(w, h, 0x00FF0000, 0x0000FF00, 0x000000FF);
    tagBITMAPINFO plain = header(w, h, 32, CSC_BI_RGB);
    std::vector<_bgr> a(w * h), b(w * h);
    ASSERT_EQ(GetBGRValue(rows.data(), &mh.info, a.data()), 0);
    ASSERT_EQ(GetBGRValue(rows.data(), &plain, b.data()), 0);
    EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * 3), 0);

    // A 5-bit mask (bits 10 to 14) gives channel bytes shifted left by 3.
    BMIColorsParam param = {0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(CalMaskBitShift_1(&param), 0);
    // The right shift is the position of the lowest mask bit, 10 for 0x7C00. The left shift is 8
    // minus the number of mask bits, 8 - 5 = 3, and it moves the value to the top of the byte.
    EXPECT_EQ(param.dwShiftR, 10u);
    EXPECT_EQ(param.dwShiftR_L, 3u);
    EXPECT_EQ(param.dwShiftG, 5u);
    EXPECT_EQ(param.dwShiftB, 0u);
    uint8_t word[4];
    // The word is 0x555F. Red is 0x5400 under its mask, 0x15 after the shift by 10 and 0xA8 after
    // the shift left by 3. The low bits are left zero, so a full 5-bit channel reads as 0xF8 and
    // not 0xFF.
    put_word(word, (0x15u << 10) | (0x0Au << 5) | 0x1Fu);
    _bgr p;
    CopySrcBitsCount32(word, &p, 1, &param, 1);
    EXPECT_EQ(p.r, 0x15 << 3);
    EXPECT_EQ(p.g, 0x0A << 3);
    EXPECT_EQ(p.b, 0x1F << 3);
    // Writing keeps the top 5 bits of each byte under its mask.
    CopyDstBitsCount32(word, &p, 1, &param, 1);
    EXPECT_EQ(get_word(word), (0x15u << 10) | (0x0Au << 5) | 0x1Fu);
    const _bgr white = {0xFF, 0xFF, 0xFF};
    // Each 0xFF is cut to 0x1F, and the three fields side by side fill bits 0 to 14. Bits outside
    // the masks are written as zero.
    CopyDstBitsCount32(word, &white, 1, &param, 1);
    EXPECT_EQ(get_word(word), 0x7FFFu);

    // A mask that reaches bit 31 keeps the top bits of the byte.
    BMIColorsParam top = {0xF0000000u, 0x0000FF00, 0x000000FF, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(CalMaskBitShift_2(&top), 0);
    // In the order B, G, R. Red has a 4-bit mask, so 0xA7 keeps its upper half 0xA and lands in
    // bits 28 to 31, while green and blue are stored whole: 0xA0003412.
    const _bgr q = {0x12, 0x34, 0xA7};
    CopyDstBitsCount32(word, &q, 1, &top, 1);
    EXPECT_EQ(get_word(word), 0xA0003412u);
    _bgr back;
    CopySrcBitsCount32(word, &back, 1, &top, 1);
    // The lower half of the red byte was dropped when writing, so 0xA7 comes back as 0xA0.
    EXPECT_EQ(back.r, 0xA0);

    // The shift calculations refuse the same masks as the input check: an empty one here, and
    // below one of ten bits, which would not fit a byte.
    BMIColorsParam none = {0, 0xFF00, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CalMaskBitShift_1(&none), 1);
    BMIColorsParam wide = {0x3FF, 0xFF00, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CalMaskBitShift_2(&wide), 1);
}

TEST(PhotoEntry, EveryFormatGetsTheSameEnhancement)
{
    const int w = 23, h = 17;
    const std::vector<uint8_t> px = photo_like(w, h, 9);
    std::vector<uint8_t> rows = rows24(px, w, h, true);
    tagBITMAPINFO hd = header(w, h);
    std::vector<uint8_t> want(rows.size());
    ASSERT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, want.data()), 1);
    // Looks up the 24-bit result by top-down coordinates, turning the row over because that image
    // is stored bottom-up. The other formats can then be compared pixel by pixel.
    auto want_pixel = [&](int x, int y, int c) {
        return want[(h - 1 - y) * stride24(w) + x * 3 + c];   // c: 0 B, 1 G, 2 R
    };

    // 32-bit words, top-down, with the top byte set in the input.
    std::vector<uint8_t> rows32(w * h * 4);
    for (int i = 0; i < w * h; ++i)
        put_word(&rows32[i * 4], 0xFF000000u | (px[i * 3 + 2] << 16) | (px[i * 3 + 1] << 8) |
                                     px[i * 3]);
    tagBITMAPINFO h32 = header(w, -h, 32, CSC_BI_RGB);
    MaskedHeader hm = masked(w, -h, 0x00FF0000, 0x0000FF00, 0x000000FF);
    // The plain and the masked header describe the same words, so one input buffer and one
    // expected result serve both.
    for (tagBITMAPINFO *hh : {&h32, &hm.info}) {
        std::vector<uint8_t> out(rows32.size());
        ASSERT_EQ(VRM_img_proc_ex(hh, rows32.data(), nullptr, out.data()), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t word = get_word(&out[(y * w + x) * 4]);
                // The input words carry 0xFF in the top byte. Zero here shows that the byte is
                // cleared on output, not copied.
                ASSERT_EQ(word >> 24, 0u);
                ASSERT_EQ((word >> 16) & 0xFF, want_pixel(x, y, 2));
                ASSERT_EQ((word >> 8) & 0xFF, want_pixel(x, y, 1));
                ASSERT_EQ(word & 0xFF, want_pixel(x, y, 0));
            }
    }

    // 24-bit R, G, B bytes.
    std::vector<uint8_t> swapped = rows;
    // Exchanging the first and third byte of each pixel turns the rows into R, G, B order, leaving
    // the padding as it is.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::swap(swapped[y * stride24(w) + x * 3], swapped[y * stride24(w) + x * 3 + 2]);
    tagBITMAPINFO hb = header(w, h, 24, CSC_BI_BGR);
    std::vector<uint8_t> out(rows.size());
    ASSERT_EQ(VRM_img_proc_ex(&hb, swapped.data(), nullptr, out.data()), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both images are bottom-up with the same stride, so one offset serves both and just
            // the outer two channels change places.
            const size_t at = y * stride24(w) + x * 3;
            ASSERT_EQ(out[at], want[at + 2]);
            ASSERT_EQ(out[at + 1], want[at + 1]);
            ASSERT_EQ(out[at + 2], want[at]);
        }
}

TEST(PhotoBuffers, WorkingSize)
{
    // Input size, expected working size and scale. If either side reaches 100, both are halved and
    // rounded up: 101 x 1 gives 51 x 1, while 99 x 99 stays as it is.
    struct SizeCase {
        int w, h, ww, wh;
        float scale;
    } cases[] = {
        {99, 99, 99, 99, 1.0f},
        {100, 10, 50, 5, 0.5f},
        {10, 100, 5, 50, 0.5f},
        {101, 1, 51, 1, 0.5f},
        {1, 1, 1, 1, 1.0f},
    };
    for (const SizeCase &c : cases) {
        _img_data img;
        memset(&img, 0, sizeof img);
        _Sharp_ImageInfo info = {};
        // Must be attached before init_mem, which puts the output buffer in this record. free_mem
        // reaches it by the same pointer to release it and set it to null.
        img.sharpInfo = &info;
        img.width = c.w;
        img.height = c.h;
        ASSERT_EQ(init_mem(&img), 0);
        EXPECT_EQ(img.workWidth, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(img.workHeight, c.wh) << c.w << "x" << c.h;
        // An exact comparison is sound, because 1.0 and 0.5 have exact float values.
        EXPECT_EQ(img.scale, c.scale);
        EXPECT_EQ(img.mode, 2);
        EXPECT_NE(img.planeY, nullptr);
        EXPECT_NE(img.yWork, nullptr);
        EXPECT_NE(info.output, nullptr);
        EXPECT_EQ(img.rgbWork, nullptr);
        free_mem(&img);
        EXPECT_EQ(img.planeY, nullptr);
        EXPECT_EQ(img.yWork, nullptr);
        EXPECT_EQ(info.output, nullptr);
    }
}

TEST(PhotoRect, CopiesMemoryRowsAndRejectsRectanglesOutsideTheImage)
{
    const int w = 10, h = 6;
    const std::vector<uint8_t> px = photo_like(w, h);
    const std::vector<uint8_t> rows = rows24(px, w, h, true);
    tagBITMAPINFO hd = header(w, h);
    // Left, top, right, bottom against a 10 x 6 image. In turn: right side too far, left below 0,
    // top below 0, bottom too far, left beyond right, top beyond bottom.
    const _RECTL bad[] = {{0, 0, 11, 6}, {-1, 0, 5, 6}, {0, -1, 5, 6}, {0, 0, 5, 7},
                          {6, 0, 5, 6}, {0, 4, 5, 3}};
    for (const _RECTL &r : bad) {
        _rect_data d = init_rect_image(&r, &hd, rows.data());
        EXPECT_EQ(d.header, nullptr);
        EXPECT_EQ(d.pixels, nullptr);
    }

    // Right and bottom are exclusive: 8 - 3 = 5 columns and 4 - 1 = 3 rows.
    const _RECTL r = {3, 1, 8, 4};
    _rect_data d = init_rect_image(&r, &hd, rows.data());
    ASSERT_NE(d.header, nullptr);
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.header->bmiHeader.biWidth, 5);
    EXPECT_EQ(d.header->bmiHeader.biHeight, 3);
    EXPECT_EQ(d.header->bmiHeader.biSizeImage, 16u * 3);   // 15 bytes rounded up to 16
    EXPECT_EQ(d.header->bmiHeader.biBitCount, 24);
    for (int y = 0; y < 3; ++y) {
        // Rows are counted as they lie in memory, so top 1 means the second stored row, whichever
        // way up the image is. The left edge 3 is 9 bytes into the row.
        EXPECT_EQ(memcmp(d.pixels + y * 16, &rows[(1 + y) * stride24(w) + 9], 15), 0);
        EXPECT_EQ(d.pixels[y * 16 + 15], 0);
    }

    // The rectangle entry processes that copy as an image of its own.
    const size_t rectBytes = 16 * 3;
    std::vector<uint8_t> viaRect(rectBytes), direct(rectBytes);
    tagBITMAPINFO outHeader;
    ASSERT_EQ(VRM_img_proc_ex_2(&hd, const_cast<uint8_t *>(rows.data()), &r, &outHeader,
                                viaRect.data()), 1);
    // Runs while d still owns its header and pixels, so it has to come before free_rect_mem.
    ASSERT_EQ(VRM_img_proc_ex(d.header, d.pixels, nullptr, direct.data()), 1);
    EXPECT_EQ(viaRect, direct);
    EXPECT_EQ(outHeader.bmiHeader.biWidth, 5);
    EXPECT_EQ(outHeader.bmiHeader.biHeight, 3);
    free_rect_mem(&d);
    EXPECT_EQ(d.header, nullptr);

    const _RECTL outside = {0, 0, 11, 6};
    EXPECT_EQ(VRM_img_proc_ex_2(&hd, const_cast<uint8_t *>(rows.data()), &outside, &outHeader,
                                viaRect.data()), 0);
}

TEST(PhotoEntry, BlockEntryHoldsHeaderAndRows)
{
    const int w = 13, h = 11;
    const std::vector<uint8_t> px = photo_like(w, h, 3);
    std::vector<uint8_t> rows = rows24(px, w, h, true);
    tagBITMAPINFO hd = header(w, h);
    std::vector<uint8_t> want(rows.size());
    ASSERT_EQ(VRM_img_proc_ex(&hd, rows.data(), nullptr, want.data()), 1);
    // The result is one block with the 40-byte header first and the rows straight after it. The
    // caller owns it and gives it back through VRM_release_mem_proc.
    uint8_t *block = static_cast<uint8_t *>(VRM_img_proc(&hd, rows.data()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memcmp(block, &hd, 40), 0);
    // Compares whole rows of 40 bytes, 39 of pixels and one of padding. The padding in want is
    // still the zero it started with, so the block must have zero there as well.
    EXPECT_EQ(memcmp(block + 40, want.data(), want.size()), 0);
    EXPECT_EQ(VRM_release_mem_proc(block), 0);

    // 32-bit words without masks need the extended entry.
    tagBITMAPINFO h32 = header(w, h, 32, CSC_BI_RGB);
    std::vector<uint8_t> rows32(w * h * 4, 0x80);
    EXPECT_EQ(VRM_img_proc(&h32, rows32.data()), nullptr);
}

}  // namespace
