// The sharpness filter: kernel tables, edge classes and the sharpened image.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CSC_lightness_sigmoid.h"
#include "CSC_sharp.h"
#include "CSC_sharp_main.h"

namespace {

// A margin plane of (w + 6) x (h + 6) values, all v.
std::vector<int32_t> flat_margin(int w, int h, int32_t v)
{
    // The margin is 3 values on each side, the reach of a 7 x 7 kernel, so a window centred on a
    // border pixel stays inside the plane.
    return std::vector<int32_t>(static_cast<size_t>(w + 6) * (h + 6), v);
}

int64_t kernel_sum(const csc_kernel &k)
{
    // On a flat area of value v the weighted sum is v times this total, so it tells how far a
    // kernel shifts a plane without detail.
    int64_t s = 0;
    for (const auto &row : k)
        for (int32_t v : row)
            s += v;
    return s;
}

bool symmetric(const csc_kernel &k)
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (k[y][x] != k[6 - y][x] || k[y][x] != k[y][6 - x] || k[y][x] != k[x][y])
                return false;
    return true;
}

TEST(PhotoSharpTables, SumsSymmetryAndFamilies)
{
    EXPECT_EQ(kernel_sum(_edge_filter), 477325);
    EXPECT_EQ(kernel_sum(_filter_1_0_HARD), 8474);
    // With the divisor 160962, a flat 255 would gain 255 x 627 = 159885 over 160962, which
    // truncates to 0, so MEDIUM leaves flat areas as they are. HARD brightens them: 100 x 8474 /
    // 160962 = 5.
    EXPECT_EQ(kernel_sum(_filter_1_0_MEDIUM), 627);
    EXPECT_EQ(kernel_sum(_filter_1_0_SOFT), 21);
    EXPECT_EQ(kernel_sum(_filter_1_0_NONE), 0);
    const csc_kernel *all[] = {&_edge_filter,      &_filter_1_0_NONE, &_filter_1_0_SOFT,
                               &_filter_1_0_MEDIUM, &_filter_1_0_HARD, &_filter_0_0_SOFT,
                               &_filter_0_1_MEDIUM, &_filter_1_1_NONE};
    for (const csc_kernel *k : all)
        EXPECT_TRUE(symmetric(*k));
    const csc_kernel *hardCopies[] = {&_filter_0_0_NONE,   &_filter_0_0_SOFT,   &_filter_0_0_MEDIUM,
                                      &_filter_0_0_HARD,   &_filter_0_1_NONE,   &_filter_0_1_SOFT,
                                      &_filter_0_1_MEDIUM, &_filter_0_1_HARD,   &_filter_1_1_NONE,
                                      &_filter_1_1_SOFT,   &_filter_1_1_MEDIUM, &_filter_1_1_HARD};
    for (const csc_kernel *k : hardCopies)
        EXPECT_EQ(memcmp(k, &_filter_1_0_HARD, sizeof(csc_kernel)), 0);
    EXPECT_EQ(_filter_0_1_SOFT_coef, 321924);
    EXPECT_EQ(_filter_1_1_max_max, 160962);
}

TEST(PhotoSharpTables, MakeGaussFilter)
{
    _GaussFilter f;
    ASSERT_EQ(Init_GaussFilter(&f, 2), 0);
    EXPECT_EQ(f.halfWidth, 4);
    EXPECT_EQ(f.halfHeight, 4);
    ASSERT_EQ(Make_GaussFilter(&f, CSC_STRENGTH_MEDIUM, 0, 1), 0);
    // The coefficient is twice the centre value, 2 x 86883 = 173766, while maxMax is the centre of
    // the HARD kernel.
    EXPECT_EQ(f.coef, 173766);
    EXPECT_EQ(f.maxMax, 160962);
    EXPECT_EQ(f.kernel[3][3], 86883);
    EXPECT_EQ(f.kernel[0][3], -74);

    // A marker, so that an overwrite would show. The filter is filled again without another
    // Init_GaussFilter.
    f.maxMax = 7;
    ASSERT_EQ(Make_GaussFilter(&f, CSC_STRENGTH_EDGE, 0, 0), 0);
    EXPECT_EQ(f.coef, 1629746);
    EXPECT_EQ(f.maxMax, 7);   // only the coefficient is set for the edge kernel
    EXPECT_EQ(f.kernel[3][3], 814873);

    ASSERT_EQ(Make_GaussFilter(&f, CSC_STRENGTH_SOFT, 1, 0), 0);
    EXPECT_EQ(f.coef, 321924);
    EXPECT_EQ(f.kernel[3][3], 160962);   // the other families hold the HARD kernel

    EXPECT_EQ(Make_GaussFilter(&f, 4, 0, 1), 1);
    EXPECT_EQ(Make_GaussFilter(&f, 2, 2, 1), 1);
    Free_GaussFilter(&f);

    int32_t t[4];
    Sharp_Calc_SegmentThread(t);
    EXPECT_EQ(std::vector<int32_t>(t, t + 4), (std::vector<int32_t>{0, 16, 32, 48}));
}

TEST(PhotoSharp, FlatAreas)
{
    // The edge value is v x 477325 / 1629746, truncated, and 48 separates the two classes: 163
    // gives 47 and class 3, 164 gives 48 and class 2. Class 3 uses the HARD kernel, so 163 gains
    // 163 x 8474 / 160962 = 8 and becomes 171; class 2 uses MEDIUM, whose gain truncates to 0.
    struct Case {
        int32_t v;
        int32_t cls;
        int32_t want;
    } cases[] = {
        {100, 3, 105},   // edge value 29
        {200, 2, 200},   // edge value 58
        {163, 3, 171},
        {164, 2, 164},
        {0, 3, 0},
        {255, 2, 255},
        {254, 2, 254},
    };
    const int w = 9, h = 8;
    for (const Case &c : cases) {
        std::vector<int32_t> src = flat_margin(w, h, c.v);
        std::vector<int32_t> out(w * h, -1);
        _Sharp_ImageInfo info = {w, h, src.data(), out.data()};

        _GaussFilter edge;
        ASSERT_EQ(Init_GaussFilter(&edge, CSC_STRENGTH_EDGE), 0);
        ASSERT_EQ(Make_GaussFilter(&edge, CSC_STRENGTH_EDGE, 0, 0), 0);
        _Sharp_EdgeInfo edgeInfo;
        Init_EdgeInfo(&edgeInfo);
        int32_t t[4];
        Sharp_Calc_SegmentThread(t);
        // The call allocates the class plane and sets edgeClassAllocated; the caller then has to
        // release the plane with csc_free.
        ASSERT_EQ(Sharp_Calc_EdgeStrength_Margin(&info, &edge, &edgeInfo, t), 0);
        ASSERT_EQ(edgeInfo.edgeClassAllocated, 1);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(edgeInfo.edgeClass[i], c.cls) << c.v;
        csc_free(edgeInfo.edgeClass);
        Free_GaussFilter(&edge);

        ASSERT_EQ(Sharp_Main(&info, nullptr, 0, 2), 0);
        EXPECT_EQ(out, std::vector<int32_t>(w * h, c.want)) << c.v;
    }
}

TEST(PhotoSharp, WhiteIsKeptAndDarkPixelsGoNegative)
{
    const int w = 7, h = 7;
    const int stride = w + 6;
    std::vector<int32_t> out(w * h);

    // White among black neighbours stays white.
    std::vector<int32_t> src = flat_margin(w, h, 0);
    src[(3 + 3) * stride + 3 + 3] = 255;
    _Sharp_ImageInfo info = {w, h, src.data(), out.data()};
    ASSERT_EQ(Sharp_Main(&info, nullptr, 0, 2), 0);
    // A source value of 255 is copied instead of filtered. The neighbours are filtered and not
    // clamped, so whatever reads the output must accept negative values.
    EXPECT_EQ(out[3 * w + 3], 255);
    EXPECT_LT(out[3 * w + 2], 0);   // its neighbours are pushed below 0

    // A dark pixel in a flat area of 200: edge value 200 x (477325 - 814873)
    // / 1629746 = -41, class HARD, output 200 x (8474 - 160962) / 160962.
    src = flat_margin(w, h, 200);
    src[(3 + 3) * stride + 3 + 3] = 0;
    // The assignment to src may have replaced its buffer, so the pointer in info must be taken
    // again before the next run.
    info.source = src.data();
    ASSERT_EQ(Sharp_Main(&info, nullptr, 0, 2), 0);
    EXPECT_EQ(out[3 * w + 3], 200 * (8474 - 160962) / 160962);
    EXPECT_EQ(out[3 * w + 3], -189);
}

// The border-replicating filter on a plane equals the margin filter on the
// same plane with its margins filled.
TEST(PhotoSharp, PlainPlaneMatchesMarginPlane)
{
    const int w = 23, h = 17;
    std::vector<int32_t> plane(w * h);
    uint32_t s = 99;
    for (int32_t &v : plane) {
        s = s * 1103515245u + 12345u;
        v = static_cast<int32_t>((s >> 16) % 256);
    }
    std::vector<int32_t> margin((w + 6) * (h + 6));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            margin[(y + 3) * (w + 6) + x + 3] = plane[y * w + x];
    // The margins are derived from the image area, so this has to follow the copy above.
    fill_margin(margin.data(), w, h);

    std::vector<int32_t> a(w * h), b(w * h);
    _Sharp_ImageInfo plain = {w, h, plane.data(), a.data()};
    _Sharp_ImageInfo withMargin = {w, h, margin.data(), b.data()};
    // Mode 0 reads a plane without margins and mode 2 one with them; both write a packed w x h
    // output, so the vectors compare directly.
    ASSERT_EQ(Sharp_Main(&plain, nullptr, 0, 0), 0);
    ASSERT_EQ(Sharp_Main(&withMargin, nullptr, 0, 2), 0);
    EXPECT_EQ(a, b);

    // The family switch: all four filters of family 0 are the HARD kernel.
    std::vector<int32_t> c(w * h);
    _Sharp_ImageInfo other = {w, h, margin.data(), c.data()};
    ASSERT_EQ(Sharp_Main(&other, nullptr, 1, 2), 0);
    for (int i = 0; i < w * h; ++i) {
        const int32_t v = plane[i];
        if (v >= 255)
            continue;
        int64_t sum = 0;
        const int y = i / w, x = i % w;
        // The window starts at (x, y) of the margin plane, which is 3 up and 3 left of the pixel,
        // so no offset is subtracted.
        for (int dy = 0; dy < 7; ++dy)
            for (int dx = 0; dx < 7; ++dx)
                sum += _filter_1_0_HARD[dy][dx] * margin[(y + dy) * (w + 6) + x + dx];
        // The sum is divided before v is added, and the quotient truncates toward zero: a sum of
        // -200000 gives -1, not -2.
        ASSERT_EQ(c[i], v + static_cast<int32_t>(sum) / 160962) << i;
    }
}

// Kernels that are not symmetric, and classes other than 2 and 3, take the
// plain 49-product path; it computes the same formula.
TEST(PhotoSharp, AnyKernelAndClass)
{
    const int w = 11, h = 6;
    // The margins get random values of their own instead of copies of the border, so the filter
    // must read them as they are.
    std::vector<int32_t> margin((w + 6) * (h + 6));
    uint32_t s = 5;
    for (int32_t &v : margin) {
        s = s * 1103515245u + 12345u;
        v = static_cast<int32_t>((s >> 16) % 256);
    }
    _GaussFilter filters[4];
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(Init_GaussFilter(&filters[k], k), 0);
        ASSERT_EQ(Make_GaussFilter(&filters[k], k, 0, 1), 0);
    }
    filters[3].kernel[0][1] = 5000;   // no longer symmetric
    // Cycling through 0 to 3 over rows of 11 gives neighbours in both directions different
    // classes, so a filter picked for the wrong pixel shows.
    std::vector<int32_t> classes(w * h);
    for (int i = 0; i < w * h; ++i)
        classes[i] = i % 4;
    _Sharp_EdgeInfo edgeInfo = {w, h, classes.data(), 1};
    std::vector<int32_t> out(w * h);
    _Sharp_ImageInfo info = {w, h, margin.data(), out.data()};
    int32_t t[4];
    Sharp_Calc_SegmentThread(t);
    ASSERT_EQ(Sharp_Make_SharpImage_Margin(&info, &edgeInfo, t, filters), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int32_t v = margin[(y + 3) * (w + 6) + x + 3];
            const _GaussFilter &f = filters[classes[y * w + x]];
            int64_t sum = 0;
            for (int dy = 0; dy < 7; ++dy)
                for (int dx = 0; dx < 7; ++dx)
                    sum += f.kernel[dy][dx] * margin[(y + dy) * (w + 6) + x + dx];
            // The divisor is 160962 for each class, even for MEDIUM, whose own coefficient is
            // 173766.
            const int32_t want = v >= 255 ? v : v + static_cast<int32_t>(sum) / 160962;
            ASSERT_EQ(out[y * w + x], want) << x << "," << y;
        }
    for (_GaussFilter &f : filters)
        Free_GaussFilter(&f);
}

TEST(PhotoSharp, SharpnessBridge)
{
    // Mode 2: a margin plane in, a plane without margins out.
    const int w = 4, h = 3;
    std::vector<int32_t> plane = flat_margin(w, h, 100);
    _Sharp_ImageInfo info = {};
    // This plane comes from csc_alloc because sharpness_proc releases it.
    info.output = static_cast<int32_t *>(csc_alloc(w * h, sizeof(int32_t)));
    // The same plane is input and output. Its 10 x 9 values are read with margins, then the first
    // 12 are overwritten with the packed 4 x 3 result, so afterwards it is no longer a margin
    // plane.
    ASSERT_EQ(sharpness_proc(0, plane.data(), plane.data(), nullptr, &info, w, h, 0, 2), 0);
    EXPECT_EQ(info.output, nullptr);   // released after the copy
    EXPECT_EQ(std::vector<int32_t>(plane.begin(), plane.begin() + w * h),
              std::vector<int32_t>(w * h, 105));
    EXPECT_EQ(plane[w * h], 100);   // the rest of the plane is left

    // A non-zero select copies outside mode 2 and does nothing in mode 2.
    std::vector<int32_t> src(w * h, 7), dst(w * h, 0);
    // info.output is null by now, so the copy must work without an output plane.
    EXPECT_EQ(sharpness_proc(1, src.data(), dst.data(), nullptr, &info, w, h, 0, 0), 0);
    EXPECT_EQ(dst, src);
    std::vector<int32_t> untouched(w * h, 0);
    // The return value is 0 here too although nothing was written, so it does not tell the caller
    // whether the destination holds a result.
    EXPECT_EQ(sharpness_proc(1, src.data(), untouched.data(), nullptr, &info, w, h, 0, 2), 0);
    EXPECT_EQ(untouched, std::vector<int32_t>(w * h, 0));
}

}  // namespace
