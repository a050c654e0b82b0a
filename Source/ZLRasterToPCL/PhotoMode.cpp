// Photo bridge (placeholder until the photo library lands).

#include "Convert.h"

bool PhotoMode(zel_raster *) { return false; }

void Expand1BitImage(unsigned char *source, unsigned char *target, long count)
{
    static const unsigned char kDouble[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                              0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
    for (long i = 0; i < count; ++i) {
        target[2 * i] = kDouble[source[i] >> 4];
        target[2 * i + 1] = kDouble[source[i] & 0x0F];
    }
}
