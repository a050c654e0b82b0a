// The ACC32 row codec: decode of encode, and the decoder on hostile bytes.
//
// Input: a mode byte (bit 0 lossy, bit 1 decoder only, bit 2 clear both
// sides before every fourth row), the row width in bytes (two bytes, 0 to
// 2,047), the two loss limits (one byte each, times 8), then the rows (or,
// for the decoder only, encoded rows, each preceded by its length byte).
//
// Properties, with output areas exactly as large as the codec may use:
//  - an encoded row fits QuicACC32MaxEncodedSize(rowBytes);
//  - decoding it gives rowBytes bytes equal to the encoder's previous-row
//    buffer, the decoder's previous-row buffer equals the encoder's, and in
//    lossless mode the bytes are the input row;
//  - the decoder refuses (-1) or decodes at most rowBytes bytes from any
//    input, and a refused row leaves its state as it was.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "acc32.h"

namespace {

// memcmp that accepts empty (and then possibly null) areas.
bool same(const void *a, const void *b, size_t n) { return n == 0 || memcmp(a, b, n) == 0; }

struct Exact {
    explicit Exact(size_t n) : data(static_cast<uint8_t *>(calloc(n ? n : 1, 1))) {}
    ~Exact() { free(data); }
    Exact(const Exact &) = delete;
    Exact &operator=(const Exact &) = delete;
    uint8_t *data;
};

void roundTrip(const uint8_t *data, size_t size, int32_t n, bool lossy, bool clear, int32_t l1,
               int32_t l2)
{
    QuicACC32Rec *enc = InitQuicACC32(n, lossy, l1, l2);
    DecodeACC32Rec *dec = InitDecodeACC32(n);
    ZL_FUZZ_CHECK(enc && dec, "the codec does not start for %d bytes", n);
    const int32_t capacity = static_cast<int32_t>(QuicACC32MaxEncodedSize(n));
    const size_t rows = n ? (size + static_cast<size_t>(n) - 1) / static_cast<size_t>(n) : 4;
    std::vector<uint8_t> row(static_cast<size_t>(n));
    for (size_t y = 0; y < rows && y < 512; ++y) {
        if (clear && y % 4 == 3) {
            ClearQuicACC32Params(enc);
            ClearDecodeACC32Params(dec);
        }
        std::fill(row.begin(), row.end(), 0);
        if (n) {
            size_t at = y * static_cast<size_t>(n);
            size_t take = size - at < static_cast<size_t>(n) ? size - at : static_cast<size_t>(n);
            if (take)
                memcpy(row.data(), data + at, take);
        }
        Exact encoded(static_cast<size_t>(capacity));
        const int32_t len = EncodeQuicACC32(enc, row.data(), encoded.data, capacity);
        ZL_FUZZ_CHECK(len >= 0 && len <= capacity, "row %zu encodes to %d bytes (bound %d)", y, len,
                      capacity);
        ZL_FUZZ_CHECK(n == 0 || len > 0, "a row of %d bytes encodes to nothing", n);
        Exact decoded(static_cast<size_t>(n));
        const int32_t got = DoDecodeACC32(dec, encoded.data, decoded.data, len, n);
        ZL_FUZZ_CHECK(got == n, "row %zu: the decoder gives %d of %d bytes", y, got, n);
        const uint8_t *encPrev = GetPreviousLineQuicACC32(enc);
        const uint8_t *decPrev = GetPreviousLineDecodeACC32(dec);
        ZL_FUZZ_CHECK(same(decoded.data, encPrev, static_cast<size_t>(n)),
                      "row %zu: decoded bytes differ from the encoder's previous row", y);
        ZL_FUZZ_CHECK(same(decPrev, encPrev, static_cast<size_t>(n)),
                      "row %zu: the two previous rows differ", y);
        ZL_FUZZ_CHECK(enc->copyMode == dec->copyMode &&
                          memcmp(enc->lowNibble, dec->lowNibble, 16) == 0 &&
                          memcmp(enc->highNibble, dec->highNibble, 16) == 0,
                      "row %zu: the prediction tables differ", y);
        if (!lossy)
            ZL_FUZZ_CHECK(same(decoded.data, row.data(), static_cast<size_t>(n)),
                          "row %zu: lossless coding changes the row", y);
    }
    TerminateQuicACC32(enc);
    TerminateDecodeACC32(dec);
}

void decodeOnly(const uint8_t *data, size_t size, int32_t n)
{
    DecodeACC32Rec *dec = InitDecodeACC32(n);
    ZL_FUZZ_CHECK(dec, "the decoder does not start for %d bytes", n);
    std::vector<uint8_t> prevBefore(static_cast<size_t>(n));
    size_t at = 0;
    while (at < size) {
        size_t len = data[at++];
        if (len > size - at)
            len = size - at;
        // The input area holds exactly the row's bytes.
        Exact in(len);
        if (len)
            memcpy(in.data, data + at, len);
        at += len;
        if (n)
            memcpy(prevBefore.data(), GetPreviousLineDecodeACC32(dec), static_cast<size_t>(n));
        uint8_t lowBefore[16], highBefore[16];
        memcpy(lowBefore, dec->lowNibble, 16);
        memcpy(highBefore, dec->highNibble, 16);
        const uint8_t copyBefore = dec->copyMode;
        Exact out(static_cast<size_t>(n));
        const int32_t got = DoDecodeACC32(dec, in.data, out.data, static_cast<int32_t>(len), n);
        ZL_FUZZ_CHECK(got >= -1 && got <= n, "the decoder gives %d bytes of a %d-byte row", got, n);
        if (got == -1)
            ZL_FUZZ_CHECK(same(prevBefore.data(), GetPreviousLineDecodeACC32(dec),
                               static_cast<size_t>(n)) &&
                              memcmp(lowBefore, dec->lowNibble, 16) == 0 &&
                              memcmp(highBefore, dec->highNibble, 16) == 0 &&
                              copyBefore == dec->copyMode,
                          "a refused row changes the decoder");
    }
    TerminateDecodeACC32(dec);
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
    const uint8_t mode = data[0];
    const int32_t n = static_cast<int32_t>((static_cast<uint32_t>(data[1]) << 8 | data[2]) % 2048);
    const int32_t l1 = data[3] * 8;
    const int32_t l2 = data[4] * 8;
    data += 5;
    size -= 5;
    if (mode & 2)
        decodeOnly(data, size, n);
    else
        roundTrip(data, size, n, mode & 1, mode & 4, l1, l2);
    return 0;
}
