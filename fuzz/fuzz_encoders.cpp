// The row encoders (methods 2 and 3) and the method-5 writer, checked
// against the independent decoder of tools/pcldecode.
//
// Input: a flag byte (bit 0 pixel mode, bits 1-2 how rows beyond the input
// are filled: zeros, the input again, or pseudo-random bytes), the row width
// in bytes (two bytes, 1 to 40,000), the row count (two bytes, 1 to 600),
// then row bytes.
//
// Properties, with every output area exactly as long as the encoders may
// use (so a write past it is caught):
//  - a method-2 result is at most n - 1 bytes and decodes to the row (pixel
//    units: to the whole pixels, and then the bytes after them are zero);
//  - a method-3 result is at most n - 2 bytes (0 for an unchanged row) and
//    decodes against the seed to the row;
//  - the writer, driven as the page pipeline drives it (requests of at most
//    256 rows), returns blocks of at most 32767 bytes holding whole rows,
//    consumes no row only when a single row cannot fit an empty block, and
//    the decoder gives back exactly the rows.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Compress.h"
#include "FuzzSupport.h"
#include "pcldecode.h"

namespace {

// An area of exactly n bytes on the heap (at least one), so that the
// sanitizer sees a write past its end.
struct Exact {
    explicit Exact(size_t n) : size(n), data(static_cast<uint8_t *>(calloc(n ? n : 1, 1))) {}
    ~Exact() { free(data); }
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
    size_t size;
    uint8_t *data;
};

void checkRowEncoders(const uint8_t *row, const uint8_t *seed, uint32_t n)
{
    std::string error;
    {
        Exact dst(n);
        const uint32_t len = CmpressTiff(n, row, dst.data);
        if (len != kCompressFailed) {
            ZL_FUZZ_CHECK(n >= 2 && len <= n - 1, "method 2: %u bytes for a row of %u", len, n);
            std::vector<uint8_t> back(n, 0);
            zlpcl::RowInfo info;
            ZL_FUZZ_CHECK(zlpcl::decodeMethod2({dst.data, len}, 1, back, &info, &error),
                          "method 2 does not decode: %s", error.c_str());
            ZL_FUZZ_CHECK(info.extent == n || (info.endsInFF00 && info.extent == n + 2),
                          "method 2 describes %zu bytes of a %u-byte row", info.extent, n);
            ZL_FUZZ_CHECK(memcmp(back.data(), row, n) == 0, "method 2 changes the row");
        }
    }
    {
        Exact dst(n);
        const uint32_t len = CmpressTiff3(n, row, dst.data);
        if (len != kCompressFailed) {
            ZL_FUZZ_CHECK(n >= 3 && len <= n - 1, "pixel method 2: %u bytes for a row of %u", len,
                          n);
            std::vector<uint8_t> back(n, 0);
            zlpcl::RowInfo info;
            ZL_FUZZ_CHECK(zlpcl::decodeMethod2({dst.data, len}, 3, back, &info, &error),
                          "pixel method 2 does not decode: %s", error.c_str());
            ZL_FUZZ_CHECK(memcmp(back.data(), row, n) == 0,
                          "pixel method 2 changes the row (or drops a non-zero tail)");
        }
    }
    {
        Exact dst(n);
        const uint32_t len = CompressDR(n, row, seed, dst.data);
        if (len != kCompressFailed) {
            ZL_FUZZ_CHECK(len == 0 ? memcmp(row, seed, n) == 0 : n >= 2 && len <= n - 2,
                          "method 3: %u bytes for a row of %u", len, n);
            std::vector<uint8_t> back(seed, seed + n);
            zlpcl::RowInfo info;
            ZL_FUZZ_CHECK(zlpcl::decodeMethod3({dst.data, len}, back, &info, &error),
                          "method 3 does not decode: %s", error.c_str());
            ZL_FUZZ_CHECK(info.extent <= n, "method 3 touches byte %zu of a %u-byte row",
                          info.extent, n);
            ZL_FUZZ_CHECK(memcmp(back.data(), row, n) == 0, "method 3 changes the row");
        }
    }
}

void checkWriter(const std::vector<uint8_t> &rows, uint32_t rowBytes, uint32_t rowCount,
                 bool pixelMode)
{
    CompressHandle handle = StartCompress(rowBytes);
    ZL_FUZZ_CHECK(handle, "StartCompress(%u) fails", rowBytes);
    std::vector<uint8_t> seed(rowBytes, 0);
    std::vector<uint8_t> decoded;
    std::string error;
    uint32_t done = 0;
    uint32_t limit = kMaxRowsPerBlock;
    while (done < rowCount) {
        uint32_t request = rowCount - done < limit ? rowCount - done : limit;
        limit = request;
        int32_t consumed = -1;
        int32_t length = -1;
        const uint8_t *block =
            WriteCompress(handle, rows.data() + static_cast<size_t>(done) * rowBytes,
                          static_cast<int32_t>(rowBytes * request), pixelMode, &consumed, &length);
        ZL_FUZZ_CHECK(block, "WriteCompress returns null");
        ZL_FUZZ_CHECK(length >= 0 && static_cast<uint32_t>(length) <= kMaxBlockBytes,
                      "a block of %d bytes", length);
        ZL_FUZZ_CHECK(consumed >= 0 && consumed % static_cast<int32_t>(rowBytes) == 0 &&
                          static_cast<uint32_t>(consumed) <= request * rowBytes,
                      "%d bytes consumed of %u rows of %u", consumed, request, rowBytes);
        if (consumed == 0) {
            // Only a row whose record cannot fit an empty block is refused.
            ZL_FUZZ_CHECK(length == 0, "a block of %d bytes for no row", length);
            ZL_FUZZ_CHECK(rowBytes + 3 > kMaxBlockBytes,
                          "a row of %u bytes that fits a block is refused", rowBytes);
            break;
        }
        const size_t before = decoded.size();
        zlpcl::RecordCounts counts;
        ZL_FUZZ_CHECK(zlpcl::decodeMethod5Block({block, static_cast<size_t>(length)}, rowBytes,
                                                pixelMode ? 3 : 1, seed, decoded, &counts, &error),
                      "a block does not decode: %s", error.c_str());
        const uint32_t taken = static_cast<uint32_t>(consumed) / rowBytes;
        ZL_FUZZ_CHECK(decoded.size() - before == static_cast<size_t>(taken) * rowBytes,
                      "a block of %u rows decodes to %zu bytes", taken, decoded.size() - before);
        ZL_FUZZ_CHECK(counts.type[1] == 0, "method 1 used");
        done += taken;
    }
    EndCompress(handle);
    ZL_FUZZ_CHECK(decoded.empty() || memcmp(decoded.data(), rows.data(), decoded.size()) == 0,
                  "the writer's rows differ from the input");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const bool pixelMode = data[0] & 1;
    const int fill = (data[0] >> 1) & 3;
    const uint32_t rowBytes = 1 + ((static_cast<uint32_t>(data[1]) << 8 | data[2]) % 40000);
    uint32_t rowCount = 1 + ((static_cast<uint32_t>(data[3]) << 8 | data[4]) % 600);
    data += 5;
    size -= 5;
    // At most 1 MB of rows: wide rows and long bands, each fast to check.
    if (static_cast<uint64_t>(rowBytes) * rowCount > (1u << 20))
        rowCount = (1u << 20) / rowBytes;

    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * rowCount, 0);
    const size_t given = size < rows.size() ? size : rows.size();
    memcpy(rows.data(), data, given);
    uint32_t state = 2463534242u ^ static_cast<uint32_t>(size);
    for (size_t i = given; i < rows.size(); ++i) {
        if (fill == 1 && size > 0) {
            rows[i] = data[i % size];
        } else if (fill == 2) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            rows[i] = static_cast<uint8_t>(state);
        }
    }

    // The row encoders on the first rows, each against the row before it.
    std::vector<uint8_t> zero(rowBytes, 0);
    for (uint32_t y = 0; y < rowCount && y < 4; ++y)
        checkRowEncoders(rows.data() + static_cast<size_t>(y) * rowBytes,
                         y ? rows.data() + static_cast<size_t>(y - 1) * rowBytes : zero.data(),
                         rowBytes);
    checkWriter(rows, rowBytes, rowCount, pixelMode);
    return 0;
}
