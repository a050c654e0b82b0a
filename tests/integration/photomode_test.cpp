// The photo bridge: page buffers through the photo enhancement as 24-bit
// bitmaps, in process and through the real filter.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CSC_img_proc.h"
#include "FilterRun.h"
#include "PhotoMode.h"
#include "RasterGen.h"
#include "pcldecode.h"

namespace {

// The enhanced rows of a page, straight from the library: the rows as a
// bottom-up 24-bit bitmap (the raster's first row first in memory).
std::vector<unsigned char> libraryRows(const std::vector<unsigned char> &page, int32_t width,
                                       int32_t height, size_t bytesPerLine)
{
    const size_t pixelBytes = static_cast<size_t>(width) * 3;
    // Bitmap rows are padded to a multiple of four bytes: 301 pixels are 903 bytes and get a
    // stride of 904, while 100 pixels are 300 bytes and need none.
    const size_t stride = (pixelBytes + 3) / 4 * 4;
    std::vector<unsigned char> in(stride * height, 0), out(stride * height, 0);
    for (int32_t y = 0; y < height; ++y)
        memcpy(&in[y * stride], &page[y * bytesPerLine], pixelBytes);
    tagBITMAPINFO h;
    memset(&h, 0, sizeof h);
    h.bmiHeader.biSize = 44;
    h.bmiHeader.biWidth = width;
    h.bmiHeader.biHeight = height;
    h.bmiHeader.biPlanes = 1;
    h.bmiHeader.biBitCount = 24;
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(VRM_img_proc_ex(&h, in.data(), nullptr, out.data()), 1);
    // Starting from a copy of the page keeps the bytes behind the pixels of each row as they came
    // in, which PaddedRowsKeepTheirPadding relies on.
    std::vector<unsigned char> result = page;
    for (int32_t y = 0; y < height; ++y)
        memcpy(&result[y * bytesPerLine], &out[y * stride], pixelBytes);
    return result;
}

// The record holds a raw pointer into buffer, so the two must live together; a copied Page would
// still point at the source's bytes.
struct Page {
    zel_raster record;
    std::vector<unsigned char> buffer;
};

void setPage(Page &p, int32_t width, int32_t height, int32_t bytesPerLine)
{
    memset(&p.record, 0, sizeof p.record);
    p.record.rasterWidth = width;
    p.record.rasterHeight = height;
    p.record.rasterBytesPerLine = bytesPerLine;
    p.buffer.assign(static_cast<size_t>(bytesPerLine) * height, 0);
    // Repeatable, varied bytes: i / 301 * 7 shifts the sequence every 301 bytes, so byte 301 is 14
    // where the first term alone gives 7.
    for (size_t i = 0; i < p.buffer.size(); ++i)
        p.buffer[i] = static_cast<unsigned char>((i * 131 + i / 301 * 7) & 0xFF);
    // Set after assign, which may move the vector's storage.
    p.record.page.rasterBuffers[0] = p.buffer.data();
    p.record.page.bufferCount = 1;
}

TEST(PhotoMode, EnhancesThePageBufferInPlace)
{
    Page p;
    setPage(p, 120, 80, 360);
    // The expected rows are taken first, because PhotoMode overwrites the buffer they are computed
    // from.
    const std::vector<unsigned char> want = libraryRows(p.buffer, 120, 80, 360);
    ASSERT_TRUE(PhotoMode(&p.record));
    EXPECT_EQ(p.buffer, want);
    // Two all-zero results would also compare equal; this rules that out.
    EXPECT_NE(p.buffer, std::vector<unsigned char>(p.buffer.size(), 0));
}

TEST(PhotoMode, PaddedRowsKeepTheirPadding)
{
    // 100 x 50 pixels in rows of 301 bytes: the pixels are enhanced as a
    // 100-pixel bitmap, the last byte of every row is left as it is.
    Page p;
    setPage(p, 100, 50, 301);
    const std::vector<unsigned char> before = p.buffer;
    const std::vector<unsigned char> want = libraryRows(p.buffer, 100, 50, 301);
    ASSERT_TRUE(PhotoMode(&p.record));
    EXPECT_EQ(p.buffer, want);
    for (int y = 0; y < 50; ++y)
        EXPECT_EQ(p.buffer[y * 301 + 300], before[y * 301 + 300]);
}

TEST(PhotoMode, RefusesRowsWithoutThreeBytePixels)
{
    Page p;
    // 100 pixels of three bytes need 300 bytes a row. The call returns false and leaves the buffer
    // as it was.
    setPage(p, 100, 10, 100);   // one byte per pixel
    const std::vector<unsigned char> before = p.buffer;
    EXPECT_FALSE(PhotoMode(&p.record));
    EXPECT_EQ(p.buffer, before);
    EXPECT_FALSE(PhotoMode(nullptr));
}

TEST(PhotoMode, EmptyPage)
{
    Page p;
    setPage(p, 0, 0, 0);
    // An empty page counts as success, although the empty vector's data() may be null.
    EXPECT_TRUE(PhotoMode(&p.record));
}

TEST(PhotoMode, ExpandOneBitRows)
{
    unsigned char src[3] = {0xA5, 0x0F, 0x80};
    unsigned char dst[6] = {};
    // Each bit becomes two equal bits, so dst needs twice the bytes of src: 0xA5 is 10100101 and
    // turns into 11001100 00110011, that is 0xCC 0x33.
    Expand1BitImage(src, dst, 3);
    const unsigned char want[6] = {0xCC, 0x33, 0x00, 0xFF, 0xC0, 0x00};
    EXPECT_EQ(memcmp(dst, want, 6), 0);
}

// Photo mode through the real filter: the colour rows sent are the enhanced
// rows of each page.
TEST(PhotoMode, FilterSendsTheEnhancedPage)
{
    zltest::TempDir dir;
    std::vector<rastergen::RasterPage> pages;
    // One width needs bitmap padding (903 bytes a row) and one does not (120). Size and seed
    // differ too, so rows mixed up between the pages would show.
    for (uint32_t width : {301u, 40u}) {
        rastergen::RasterPage spec;
        spec.width = width;
        spec.height = width == 40 ? 30 : 530;
        spec.xdpi = spec.ydpi = 300;
        spec.pattern = rastergen::Pattern::Photo;
        spec.seed = width;
        pages.push_back(spec);
    }
    const std::string raster = dir.file("in.ras");
    ASSERT_TRUE(rastergen::writeRaster(raster, pages));

    // The False run is the control: the same raster must then arrive with its generated rows
    // unchanged.
    for (const char *photo : {"True", "False"}) {
        SCOPED_TRACE(photo);
        zltest::FilterArgs a;
        a.ppd = zltest::samplePpdPath();
        a.inputFile = raster;
        a.options = std::string("ZLControl=Auto ZLPhotoMode=") + photo;
        a.env["TMPDIR"] = dir.path();
        zltest::RunResult r = zltest::runFilter(a);
        ASSERT_EQ(r.status, 0) << r.err;
        zlpcl::Job job = zlpcl::parseJob(r.out, zlpcl::Options());
        ASSERT_TRUE(job.ok()) << (job.errors.empty() ? "" : job.errors.front());
        ASSERT_EQ(job.pages.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            const rastergen::RasterPage &spec = pages[i];
            const size_t bpl = static_cast<size_t>(spec.width) * 3;
            std::vector<unsigned char> rows = rastergen::pageBytes(spec);
            if (std::string(photo) == "True")
                rows = libraryRows(rows, static_cast<int32_t>(spec.width),
                                   static_cast<int32_t>(spec.height), bpl);
            const zlpcl::Page &page = job.pages[i];
            // Row size and row count are settled before the bytes: std::equal reads as many
            // expected bytes as the decoded row has and does not check the end of rows.
            ASSERT_EQ(page.bytesPerRow, bpl);
            ASSERT_EQ(page.rowCount, spec.height);
            for (uint32_t y = 0; y < spec.height; ++y) {
                auto got = page.row(y);
                ASSERT_TRUE(std::equal(got.begin(), got.end(), rows.begin() + y * bpl))
                    << "page " << i << " row " << y;
            }
        }
    }
}

}  // namespace
