// Bitmap in and out of the working buffer, and rectangle copies.
#pragma once

#include "CSC_img_proc.h"

// The bitmap into top-down working pixels; 0, or 1 for an unreadable format.
int lpbi_to_BGR_buf(const tagBITMAPINFO *header, const void *pixels, _bgr *bgr);

// Copies the header (header size bytes, plus 12 for compression 3) to
// outHeader when that is not null, then writes the working pixels into
// outPixels in the header's format. 0, or 1 for an unwritable format.
int BGR_buf_to_lpbi_ex(const tagBITMAPINFO *header, tagBITMAPINFO *outHeader, const _bgr *bgr,
                       void *outPixels);

// Copy of a rectangle of the bitmap (memory rows top to bottom - 1) as a
// bitmap of its own. Both pointers are null when the rectangle does not fit
// the image or an allocation fails.
_rect_data init_rect_image(const _RECTL *rect, const tagBITMAPINFO *header, const void *pixels);
void free_rect_mem(_rect_data *rectData);
