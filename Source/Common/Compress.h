// PCL row encoders (methods 2 and 3) and the method-5 (adaptive) block writer.
#pragma once

#include <cstdint>

// All-ones: the method does not shorten the row.
constexpr uint32_t kCompressFailed = 0xFFFFFFFFu;

// Largest method-5 block in bytes.
constexpr uint32_t kMaxBlockBytes = 32767;

// Method 2 (PackBits) over bytes. dst holds n bytes; result <= n - 1 or kCompressFailed.
uint32_t CmpressTiff(uint32_t n, const unsigned char *src, unsigned char *dst);
// Method 2 over 3-byte pixels. Same bounds.
uint32_t CmpressTiff3(uint32_t n, const unsigned char *src, unsigned char *dst);
// Method 3 (delta row) against seed. dst holds n bytes; result <= n - 2 or kCompressFailed.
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

CompressHandle StartCompress(uint32_t rowBytes);
// Encodes up to 256 whole rows of `rows` into one block; returns the block
// (valid until the next call) or null on null arguments.
unsigned char *WriteCompress(CompressHandle handle, const unsigned char *rows, int32_t byteCount,
                             bool pixelMode, int32_t *consumed, int32_t *blockLength);
void EndCompress(CompressHandle handle);

bool AdaptiveCompression(CompressHandle handle, int32_t *length, bool pixelMode, bool lastRow);
bool WriteDuplicateLines(CompressHandle handle, int32_t *length);
bool WriteCmpBuffer(CompressHandle handle, const unsigned char *data, uint32_t size,
                    uint32_t *written);
bool SingleRowCompression(CompressHandle handle, int32_t *length, bool pixelMode,
                          int32_t *currentMethod);
