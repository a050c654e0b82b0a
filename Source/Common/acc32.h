// ACC32: a predictive row codec for byte rows such as dithered bit planes.
//
// Every row is coded against a prediction from the previous row. The
// prediction of a byte whose previous-row byte is p is p itself in copy mode,
// otherwise (highNibble[p >> 4] << 4) + lowNibble[p & 15]; the two tables learn
// from every replacement byte. A row is a sequence of commands:
//   command byte: bits 7..5 replacement bytes - 1 (1..8), bits 4..0 the number
//   of predicted bytes before them (0..30, or 31 + extension bytes, each added,
//   255 meaning another follows); then the replacement bytes.
// An encoded row always describes all rowBytes bytes; when it ends in
// predicted bytes, the last byte is sent as the single replacement byte of a
// last command. Encoder and decoder stay in step while every encoded row
// reaches the decoder in order.
//
// The encoder can run lossy: per row a loss mode (0 none, 1 light, 2 heavy)
// is chosen from the previous row's encoded size, and a byte may be replaced
// by its prediction when the two differ only in alternate bits.
#pragma once

#include <cstdint>

// Worst case of one encoded row: all replacement bytes give 9 bytes per 8;
// a row whose last byte alone is predicted adds one more command byte:
// rowBytes + ceil(rowBytes / 8) + 1. (Only commands with offset 0 cost more
// bytes than they describe, one each: at most one per 8 replacement bytes,
// plus the last command when exactly one predicted byte ends the row.)
constexpr int64_t QuicACC32MaxEncodedSize(int64_t rowBytes)
{
    return rowBytes + (rowBytes + 7) / 8 + 1;
}

struct QuicACC32Rec {
    uint8_t lowNibble[16];
    uint8_t highNibble[16];
    uint8_t savedLowNibble[16];
    uint8_t savedHighNibble[16];
    uint8_t *previousLine;  // rowBytes + 2 bytes; the row starts at [1], [0] stays 0
    int32_t previousLineCapacity;
    int32_t lastEncodedSize;
    int32_t rowBytes;
    int32_t threshold;
    uint8_t copyMode;
    uint8_t lossy;
    int32_t rowCounter;  // rows coded lossy; bit 0 is the row parity
    int32_t lossMode;    // 0 none, 1 light, 2 heavy
    int32_t lossLevel;   // 0..127, 64 at start
    int32_t lossLimit1;
    int32_t lossLimit2;
};

struct DecodeACC32Rec {
    uint8_t lowNibble[16];
    uint8_t highNibble[16];
    uint8_t *previousLine;
    int32_t previousLineCapacity;
    int32_t rowBytes;
    uint8_t copyMode;
};

// Encoder. Null when rowBytes is negative or memory is short.
QuicACC32Rec *InitQuicACC32(int32_t rowBytes, bool lossy, int32_t lossLimit1, int32_t lossLimit2);
void ClearQuicACC32Params(QuicACC32Rec *rec);
void TerminateQuicACC32(QuicACC32Rec *rec);
// Encodes rowBytes bytes of row into out and returns the size (also kept in
// lastEncodedSize). Refuses with -1, changing nothing, when a pointer is null
// or outCapacity is below QuicACC32MaxEncodedSize(rowBytes).
int32_t EncodeQuicACC32(QuicACC32Rec *rec, const uint8_t *row, uint8_t *out, int32_t outCapacity);
void LetQuicACC32LossLess(QuicACC32Rec *rec);
void LetQuicACC32Lossy(QuicACC32Rec *rec, int32_t lossLimit1, int32_t lossLimit2);
// Rows skipped without coding keep the lossy row parity in step.
void AfterJumpQuicACC32(QuicACC32Rec *rec, int32_t rows);
void SavePreviousQuicACC32(QuicACC32Rec *rec);
void RestorePreviousQuicACC32(QuicACC32Rec *rec);
bool CheckEncodedSizeQuicACC32(const QuicACC32Rec *rec, int32_t size);
int32_t GetThresholdQuicACC32(const QuicACC32Rec *rec);
void SetThresholdQuicACC32(QuicACC32Rec *rec, int32_t threshold);
uint8_t *GetPreviousLineQuicACC32(QuicACC32Rec *rec);
int32_t GetRowBytesQuicACC32(const QuicACC32Rec *rec);
// 1, or 0 when the previous row had to grow and memory was short (or
// rowBytes is negative); growing drops the old previous row.
int SetRowBytesQuicACC32(QuicACC32Rec *rec, int32_t rowBytes);

// Decoder.
DecodeACC32Rec *InitDecodeACC32(int32_t rowBytes);
void ClearDecodeACC32Params(DecodeACC32Rec *rec);
void TerminateDecodeACC32(DecodeACC32Rec *rec);
uint8_t *GetPreviousLineDecodeACC32(DecodeACC32Rec *rec);
int32_t GetRowBytesDecodeACC32(const DecodeACC32Rec *rec);
int SetRowBytesDecodeACC32(DecodeACC32Rec *rec, int32_t rowBytes);
// Decodes one row of `size` input bytes into out and returns the bytes
// written (0 when size < 1). Refuses with -1, changing nothing, when a
// pointer is null, outCapacity is below rowBytes, or the input runs past its
// end or describes more than rowBytes bytes.
int32_t DoDecodeACC32(DecodeACC32Rec *rec, const uint8_t *in, uint8_t *out, int32_t size,
                      int32_t outCapacity);
