// PCL row encoders (methods 2 and 3) and the method-5 (adaptive) block writer.
//
// Every encoder writes into a caller-provided area that is exactly as long as
// the row and never produces a result as long as the row: when the encoded
// form would reach its bound the encoder gives up and returns
// kCompressFailed, and the caller sends the row another way. No encoder keeps
// state between calls or allocates.
#pragma once

#include <cstdint>

// All-ones: the method does not shorten the row.
constexpr uint32_t kCompressFailed = 0xFFFFFFFFu;

// Largest method-5 block in bytes.
constexpr uint32_t kMaxBlockBytes = 32767;

// Rows per WriteCompress call at most (the empty/duplicate counts never
// exceed it).
constexpr uint32_t kMaxRowsPerBlock = 256;

// Worst-case results. A successful method-2 result is at most n - 1 bytes
// (a row of one byte, or of one pixel, always fails: it needs 4 or 6 bytes);
// a successful method-3 result is at most n - 2 bytes (an unchanged row gives
// 0). The output area of n bytes therefore always suffices.
constexpr uint32_t CmpressTiffMaxLength(uint32_t n) { return n >= 1 ? n - 1 : 0; }
constexpr uint32_t CompressDRMaxLength(uint32_t n) { return n >= 2 ? n - 2 : 0; }
// A method-5 row record is a 3-byte header and at most rowBytes payload bytes
// (the unencoded row); a count record is 3 bytes.
constexpr uint32_t Method5RecordMaxLength(uint32_t rowBytes) { return rowBytes + 3; }

// The scans this build uses: "sse2" (16 bytes at a time), or "words" (8 at a
// time in plain 64-bit words, on machines without SSE2 and in builds with
// ZL_NO_SIMD). Both give the same bytes.
const char *CompressScanKind();

// Method 2 (PackBits) over bytes. dst holds n bytes; result <= n - 1 or
// kCompressFailed. A row ending in a single unit is followed by the pair
// 0xFF 0x00.
uint32_t CmpressTiff(uint32_t n, const unsigned char *src, unsigned char *dst);
// Method 2 over 3-byte pixels (floor(n / 3) of them). Same bounds. Fails when
// bytes after the last whole pixel are not all zero, since the method could
// not carry them.
uint32_t CmpressTiff3(uint32_t n, const unsigned char *src, unsigned char *dst);
// Method 3 (delta row) against seed. dst holds n bytes; result <= n - 2 or
// kCompressFailed; n = 0 gives 0. Fails also when the row ends in changed
// bytes whose last command has an offset above 1023.
uint32_t CompressDR(uint32_t n, const unsigned char *src, const unsigned char *seed,
                    unsigned char *dst);

// State of one method-5 writer; one zero-filled allocation holds the record,
// the two row areas and the block area.
struct compress {
    const unsigned char *row;
    const unsigned char *seedRow;
    unsigned char *tiffBuffer;
    unsigned char *deltaBuffer;
    unsigned char *blockStart;
    unsigned char *blockPtr;
    int16_t duplicateCount;
    int16_t emptyCount;
    uint32_t rowBytes;
    uint32_t blockCapacity;
};

typedef compress *CompressHandle;

// Null when rowBytes is 0 or memory is short.
CompressHandle StartCompress(uint32_t rowBytes);
// Encodes up to 256 whole rows of `rows` into one block; returns the block
// (valid until the next call) or null on null arguments. `consumed` receives
// the row bytes taken (whole rows; 0 when a single row cannot fit an empty
// block), `blockLength` the block size (<= kMaxBlockBytes).
unsigned char *WriteCompress(CompressHandle handle, const unsigned char *rows, int32_t byteCount,
                             bool pixelMode, int32_t *consumed, int32_t *blockLength);
// Releases the writer; null is accepted.
void EndCompress(CompressHandle handle);

// Encodes handle->row into the block; *length receives the bytes added.
bool AdaptiveCompression(CompressHandle handle, int32_t *length, bool pixelMode, bool lastRow);
// Writes the pending duplicate-row record, if any, adding 3 to *length.
bool WriteDuplicateLines(CompressHandle handle, int32_t *length);
// Appends raw bytes to the block when they fit.
bool WriteCmpBuffer(CompressHandle handle, const unsigned char *data, uint32_t size,
                    uint32_t *written);
// Writes handle->row as one complete PCL transfer of method 0, 2 or 3 (with a
// method switch when it differs from *currentMethod) into the block.
bool SingleRowCompression(CompressHandle handle, int32_t *length, bool pixelMode,
                          int32_t *currentMethod);
