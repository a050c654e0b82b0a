// Driver of the sharpness filter.
#pragma once

#include <cstdint>

#include "CSC_img_proc.h"
#include "CSC_sharp.h"

// Sharpens info->source into info->output. familySelect 1 picks family 0,
// anything else family 1 (the system's); mode 2 reads a margin plane. 0 on
// success, 1 when a buffer cannot be allocated or the image is unusable.
int Sharp_Main(_Sharp_ImageInfo *info, void *reserved, int32_t familySelect, int32_t mode);

void Init_EdgeInfo(_Sharp_EdgeInfo *edgeInfo);
// The four segment thresholds 0, 16, 32, 48 (only the last is used).
void Sharp_Calc_SegmentThread(int32_t *thresholds);
