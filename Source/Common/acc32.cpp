// ACC32 row codec (see acc32.h).

#include "acc32.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Builds the predicted byte from two tables, each indexed by one nibble of p. With p = 0x3A,
// high[3] = 5 and low[10] = 12 the result is 0x5C. Table entries stay below 16, so the sum fits a
// byte.
inline uint8_t nibblePrediction(const uint8_t *low, const uint8_t *high, uint8_t p)
{
    return static_cast<uint8_t>((high[p >> 4] << 4) + low[p & 15]);
}

// The rule applied after every replacement byte r whose previous-row byte is
// p, by encoder and decoder alike.
inline void learn(uint8_t *low, uint8_t *high, uint8_t &copyMode, uint8_t p, uint8_t r)
{
    // Copy mode goes on when r repeats the row above and the nibble tables missed it, and off when
    // the tables would have predicted r. If neither holds, the mode stays as it was.
    if (r == p)
        copyMode = 1;
    if (r != nibblePrediction(low, high, p)) {
        low[p & 15] = r & 15;
        high[p >> 4] = r >> 4;
    } else {
        copyMode = 0;
    }
}

// Offset extension bytes for an offset of 31 or more.
inline int32_t putExtension(uint8_t *out, int32_t o, uint32_t offset)
{
    // The last extension byte must be below 255, even when it is 0, because 255 tells the decoder
    // to read on. Offset 31 gives 0, offset 285 gives 254, and offset 286 gives 255, 0.
    uint32_t rem = offset - 31;
    while (rem > 254) {
        out[o++] = 255;
        rem -= 255;
    }
    out[o++] = static_cast<uint8_t>(rem);
    return o;
}

// Returns a zeroed row with one extra byte at each end, so even a row of 0 bytes gets a real
// block. The capacity is written only on success.
uint8_t *newPreviousLine(int32_t rowBytes, int32_t *capacity)
{
    if (rowBytes < 0 || rowBytes > INT32_MAX - 2)
        return nullptr;
    uint8_t *line = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(rowBytes) + 2, 1));
    if (line)
        *capacity = rowBytes + 2;
    return line;
}

// Only growing replaces the buffer. A smaller or equal row keeps it with its contents, and a
// failure leaves the record unchanged. The nibble tables and copy mode survive either way, so
// encoder and decoder must change width at the same row.
template <class Rec>
int setRowBytes(Rec *rec, int32_t rowBytes)
{
    if (!rec || rowBytes < 0)
        return 0;
    // The first test keeps rowBytes + 2 from overflowing; such a size goes on to newPreviousLine,
    // which refuses it.
    if (rowBytes > INT32_MAX - 2 || rowBytes + 2 > rec->previousLineCapacity) {
        int32_t capacity = 0;
        uint8_t *line = newPreviousLine(rowBytes, &capacity);
        if (!line)
            return 0;
        std::free(rec->previousLine);
        rec->previousLine = line;
        rec->previousLineCapacity = capacity;
    }
    rec->rowBytes = rowBytes;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoder

QuicACC32Rec *InitQuicACC32(int32_t rowBytes, bool lossy, int32_t lossLimit1, int32_t lossLimit2)
{
    if (rowBytes < 0)
        return nullptr;
    QuicACC32Rec *rec = static_cast<QuicACC32Rec *>(std::calloc(1, sizeof(QuicACC32Rec)));
    if (!rec)
        return nullptr;
    rec->previousLine = newPreviousLine(rowBytes, &rec->previousLineCapacity);
    if (!rec->previousLine) {
        std::free(rec);
        return nullptr;
    }
    rec->rowBytes = rowBytes;
    rec->threshold = 500;
    rec->lossy = lossy ? 1 : 0;
    rec->lossLevel = 64;
    rec->lossLimit1 = lossLimit1;
    rec->lossLimit2 = lossLimit2;
    return rec;
}

// Encoder and decoder keep the same prediction state: both start a stream
// from cleared nibble tables, a zero previous row and copy mode off.
template <class Rec>
static void clearPrediction(Rec *rec)
{
    if (!rec)
        return;
    std::memset(rec->lowNibble, 0, sizeof rec->lowNibble);
    std::memset(rec->highNibble, 0, sizeof rec->highNibble);
    // Clears the full capacity, not just rowBytes, so that a later widening within the buffer also
    // finds zeros.
    std::memset(rec->previousLine, 0, static_cast<size_t>(rec->previousLineCapacity));
    rec->copyMode = 0;
}

template <class Rec>
static void releaseRecord(Rec *rec)
{
    if (!rec)
        return;
    std::free(rec->previousLine);
    std::free(rec);
}

void ClearQuicACC32Params(QuicACC32Rec *rec) { clearPrediction(rec); }

void TerminateQuicACC32(QuicACC32Rec *rec) { releaseRecord(rec); }

// Compares each byte with its prediction, counts the hits as an offset and writes the misses as
// replacement bytes. Tables, copy mode and previous row end up exactly as the decoder will have
// them after reading the result.
int32_t EncodeQuicACC32(QuicACC32Rec *rec, const uint8_t *row, uint8_t *out, int32_t outCapacity)
{
    if (!rec || !out || (!row && rec->rowBytes > 0))
        return -1;
    const int32_t n = rec->rowBytes;
    // Checking the worst case once lets the loop write without bounds tests. For 10 bytes it is 10
    // + 2 + 1 = 13.
    if (outCapacity < QuicACC32MaxEncodedSize(n))
        return -1;

    // Rate control of the lossy mode.
    int parity = 0;
    if (rec->lossy) {
        parity = rec->rowCounter & 1;
        rec->rowCounter = static_cast<int32_t>(static_cast<uint32_t>(rec->rowCounter) + 1u);
        // The previous row's size sets the mode: with limits 100 and 200, a size of 100 gives 0,
        // 150 gives 1 and 201 gives 2. The level moves by one per row as a slower memory of the
        // same test.
        if (rec->lastEncodedSize <= rec->lossLimit1) {
            rec->lossMode = 0;
            ++rec->lossLevel;
        } else {
            rec->lossMode = rec->lastEncodedSize <= rec->lossLimit2 ? 1 : 2;
            --rec->lossLevel;
        }
        if (rec->lossLevel < 0)
            rec->lossLevel = 0;
        if (rec->lossLevel >= 128) {
            rec->lossLevel = 127;
            rec->lossMode = 0;
        }
        // A high level is credit for small rows: from 127, 31 rows over the limit still go out
        // without loss, and the 32nd brings the level to 95 and lets the loss mode act.
        if (rec->lossLevel >= 96)
            rec->lossMode = 0;
    }
    const int lossMode = rec->lossy ? rec->lossMode : 0;

    uint8_t *low = rec->lowNibble;
    uint8_t *high = rec->highNibble;
    uint8_t *prev = rec->previousLine + 1;  // prev[-1] is the leading 0

    int32_t o = 0;
    // The command byte is reserved now and filled in later, since its replacement count is known
    // only when the run ends.
    int32_t cmdPos = o++;  // reserved command byte
    uint32_t offset = 0;   // predicted bytes before the pending replacements
    uint32_t count = 0;    // pending replacement bytes
    uint8_t offsetField = 0;
    int countdown = 8;
    uint8_t lastP = 0;

    for (int32_t i = 0; i < n; ++i) {
        uint8_t b = row[i];
        const uint8_t p = prev[i];
        // Must be taken before learn() runs for this byte, because the decoder predicts from the
        // state left by the earlier bytes.
        const uint8_t q = rec->copyMode ? p : nibblePrediction(low, high, p);

        if (lossMode != 0 && b != q) {
            const uint8_t d = b ^ q;
            if (lossMode == 2) {
                // Heavy loss keeps these bytes exact. prev[i - 1] already holds this row's left
                // neighbour, or the leading 0 when i is 0. The countdown allows at most eight
                // substitutions before a differing byte must be sent exactly.
                if (countdown == 0 || b == 0x00 || b == 0xFF || b == prev[i - 1]) {
                    countdown = 8;
                } else {
                    --countdown;
                    // A difference in both sets of alternate bits is too large to drop. Against q
                    // = 0x50, b = 0x52 differs by 0x02 and is replaced, while 0x53 differs by 0x03
                    // and is kept.
                    if ((d & 0xAA) && (d & 0x55))
                        countdown = 8;
                    else
                        b = q;
                }
            } else {
                if (countdown != 0 && b != 0x00 && b != 0xFF) {
                    // Light loss lets odd rows change only the 0xAA bits and even rows only the
                    // 0x55 bits. Setting the countdown to 0 then forces the next differing byte to
                    // be exact.
                    if (parity ? !(d & 0x55) : !(d & 0xAA)) {
                        b = q;
                        countdown = 0;
                    } else {
                        countdown = 8;
                    }
                } else {
                    countdown = 8;
                }
            }
        }

        if (b == q) {
            if (count > 0) {
                // A hit after replacements closes the command. Three replacements after five
                // predicted bytes give (2 << 5) | 5 = 0x45.
                out[cmdPos] = static_cast<uint8_t>(((count - 1) << 5) | offsetField);
                cmdPos = o++;
                count = 0;
                offset = 0;
            }
            ++offset;
        } else {
            learn(low, high, rec->copyMode, p, b);
            // The offset is settled at the first replacement byte, since its extension bytes must
            // stand between the command byte and the replacements.
            if (count == 0) {
                if (offset >= 31) {
                    o = putExtension(out, o, offset);
                    offsetField = 31;
                } else {
                    offsetField = static_cast<uint8_t>(offset);
                }
            }
            out[o++] = b;
            // Three bits hold at most 8 replacements, so a full command is closed at once and a
            // longer run continues in a new one with offset 0.
            if (++count == 8) {
                out[cmdPos] = static_cast<uint8_t>((7 << 5) | offsetField);
                cmdPos = o++;
                count = 0;
                offset = 0;
            }
        }
        // Stores b after any lossy substitution, which is what the decoder reconstructs. The old
        // byte survives in lastP for the learn() call after the loop.
        prev[i] = b;
        lastP = p;
    }

    // Reached for an empty row, or when the row ended just as a command of 8 was closed.
    if (offset == 0 && count == 0) {
        --o;  // drop the reserved command byte
    } else if (count == 0) {
        // Trailing predicted bytes: the last one becomes the replacement byte
        // of a last command, as the decoder will read it.
        const uint32_t off = offset - 1;
        // With 40 trailing hits, off is 39: the command byte is 31 with a count field of 0 (one
        // replacement), followed by extension byte 8 and the last byte.
        if (off >= 31) {
            o = putExtension(out, o, off);
            out[cmdPos] = 31;
        } else {
            out[cmdPos] = static_cast<uint8_t>(off);
        }
        const uint8_t last = prev[n - 1];
        out[o++] = last;
        // The decoder learns from this byte like any other replacement, so skipping the call would
        // let the two states drift apart.
        learn(low, high, rec->copyMode, lastP, last);
    } else {
        out[cmdPos] = static_cast<uint8_t>(((count - 1) << 5) | offsetField);
    }

    // Feeds the rate control of the next lossy row, and is kept in lossless mode too.
    rec->lastEncodedSize = o;
    return o;
}

void LetQuicACC32LossLess(QuicACC32Rec *rec)
{
    if (rec)
        rec->lossy = 0;
}

// Restarts the loss level and mode but keeps rowCounter and lastEncodedSize, so the first lossy
// row is still judged by the size of the row before it.
void LetQuicACC32Lossy(QuicACC32Rec *rec, int32_t lossLimit1, int32_t lossLimit2)
{
    if (!rec)
        return;
    rec->lossy = 1;
    rec->lossLevel = 64;
    rec->lossMode = 0;
    rec->lossLimit1 = lossLimit1;
    rec->lossLimit2 = lossLimit2;
}

void AfterJumpQuicACC32(QuicACC32Rec *rec, int32_t rows)
{
    if (rec && rec->lossy)
        rec->rowCounter = static_cast<int32_t>(static_cast<uint32_t>(rec->rowCounter) +
                                               static_cast<uint32_t>(rows));
}

// Saves the nibble tables alone; the previous row and copy mode are not part of the snapshot.
void SavePreviousQuicACC32(QuicACC32Rec *rec)
{
    if (!rec)
        return;
    std::memcpy(rec->savedLowNibble, rec->lowNibble, sizeof rec->lowNibble);
    std::memcpy(rec->savedHighNibble, rec->highNibble, sizeof rec->highNibble);
}

// Brings back the saved tables, or zero tables if none were saved since the record was created.
// Copy mode is switched off and the previous row stays as it is.
void RestorePreviousQuicACC32(QuicACC32Rec *rec)
{
    if (!rec)
        return;
    std::memcpy(rec->lowNibble, rec->savedLowNibble, sizeof rec->lowNibble);
    std::memcpy(rec->highNibble, rec->savedHighNibble, sizeof rec->highNibble);
    rec->copyMode = 0;
}

// True from the threshold upwards: with the initial 500, a size of 500 passes and 499 does not.
bool CheckEncodedSizeQuicACC32(const QuicACC32Rec *rec, int32_t size)
{
    return rec && rec->threshold <= size;
}

int32_t GetThresholdQuicACC32(const QuicACC32Rec *rec)
{
    return rec ? rec->threshold : 0;
}

void SetThresholdQuicACC32(QuicACC32Rec *rec, int32_t threshold)
{
    if (rec)
        rec->threshold = threshold;
}

// Points past the leading 0 into the record's own buffer. The pointer goes stale when the row
// grows or the record is released, and writing through it changes later predictions.
uint8_t *GetPreviousLineQuicACC32(QuicACC32Rec *rec)
{
    return rec ? rec->previousLine + 1 : nullptr;
}

int32_t GetRowBytesQuicACC32(const QuicACC32Rec *rec)
{
    return rec ? rec->rowBytes : 0;
}

int SetRowBytesQuicACC32(QuicACC32Rec *rec, int32_t rowBytes)
{
    return setRowBytes(rec, rowBytes);
}

// ---------------------------------------------------------------------------
// Decoder

DecodeACC32Rec *InitDecodeACC32(int32_t rowBytes)
{
    if (rowBytes < 0)
        return nullptr;
    DecodeACC32Rec *rec = static_cast<DecodeACC32Rec *>(std::calloc(1, sizeof(DecodeACC32Rec)));
    if (!rec)
        return nullptr;
    rec->previousLine = newPreviousLine(rowBytes, &rec->previousLineCapacity);
    if (!rec->previousLine) {
        std::free(rec);
        return nullptr;
    }
    rec->rowBytes = rowBytes;
    return rec;
}

void ClearDecodeACC32Params(DecodeACC32Rec *rec) { clearPrediction(rec); }

void TerminateDecodeACC32(DecodeACC32Rec *rec) { releaseRecord(rec); }

uint8_t *GetPreviousLineDecodeACC32(DecodeACC32Rec *rec)
{
    return rec ? rec->previousLine + 1 : nullptr;
}

int32_t GetRowBytesDecodeACC32(const DecodeACC32Rec *rec)
{
    return rec ? rec->rowBytes : 0;
}

int SetRowBytesDecodeACC32(DecodeACC32Rec *rec, int32_t rowBytes)
{
    return setRowBytes(rec, rowBytes);
}

// Walks the commands twice, first to check lengths and then to write. Since out is filled by
// memcpy from the previous row, it must not overlap that row.
int32_t DoDecodeACC32(DecodeACC32Rec *rec, const uint8_t *in, uint8_t *out, int32_t size,
                      int32_t outCapacity)
{
    if (!rec)
        return -1;
    if (size < 1)
        return 0;
    if (!in || !out || outCapacity < rec->rowBytes)
        return -1;
    // 64 bits, so that a long chain of extension bytes cannot overflow the sums in the check.
    const int64_t n = rec->rowBytes;

    // Check the whole row first, so that a refused row changes nothing.
    {
        int64_t pos = 0;
        int32_t k = 0;
        while (k < size) {
            const uint8_t cmd = in[k++];
            const int64_t count = (cmd >> 5) + 1;
            int64_t offset = cmd & 31;
            if (offset == 31) {
                uint8_t e;
                do {
                    if (k >= size)
                        return -1;
                    e = in[k++];
                    offset += e;
                } while (e == 255);
            }
            if (count > size - k)
                return -1;
            // With 10-byte rows, a first command of offset 8 and count 3 reaches 11 and is
            // refused. Passing this test also means the 32-bit sums of the second pass fit.
            pos += offset + count;
            if (pos > n)
                return -1;
            k += static_cast<int32_t>(count);
        }
    }

    uint8_t *low = rec->lowNibble;
    uint8_t *high = rec->highNibble;
    uint8_t *prev = rec->previousLine + 1;
    int32_t pos = 0;
    int32_t k = 0;
    while (k < size) {
        const uint8_t cmd = in[k++];
        const int32_t count = (cmd >> 5) + 1;
        int32_t offset = cmd & 31;
        if (offset == 31) {
            uint8_t e;
            do {
                e = in[k++];
                offset += e;
            } while (e == 255);
        }
        // Only replacement bytes change the mode, so one test covers the whole predicted run. In
        // copy mode the previous row already holds the right bytes and needs no update.
        if (rec->copyMode) {
            std::memcpy(out + pos, prev + pos, static_cast<size_t>(offset));
            pos += offset;
        } else {
            for (const int32_t end = pos + offset; pos < end; ++pos) {
                const uint8_t v = nibblePrediction(low, high, prev[pos]);
                out[pos] = v;
                prev[pos] = v;
            }
        }
        for (int32_t e = 0; e < count; ++e, ++pos) {
            const uint8_t r = in[k++];
            out[pos] = r;
            // Must come before prev[pos] is overwritten, as learn() needs the byte of the row
            // above.
            learn(low, high, rec->copyMode, prev[pos], r);
            prev[pos] = r;
        }
    }
    // May be less than rowBytes when the input describes a shorter row; the rest of out and of the
    // previous row is then left as it was.
    return pos;
}
