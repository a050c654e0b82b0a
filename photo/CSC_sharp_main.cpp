// Driver of the sharpness filter.

#include "CSC_sharp_main.h"

#include <cstring>

// Sharp_Main tests the allocated flag on its way out, so the record must be cleared before the
// first step that can fail.
void Init_EdgeInfo(_Sharp_EdgeInfo *edgeInfo)
{
    edgeInfo->width = 0;
    edgeInfo->height = 0;
    edgeInfo->edgeClass = nullptr;
    edgeInfo->edgeClassAllocated = 0;
}

void Sharp_Calc_SegmentThread(int32_t *thresholds)
{
    thresholds[0] = 0;
    thresholds[1] = 16;
    thresholds[2] = 32;
    thresholds[3] = 48;
}

int Sharp_Main(_Sharp_ImageInfo *info, void *, int32_t familySelect, int32_t mode)
{
    if (!info)
        return 1;
    const bool margin = mode == 2;
    _Sharp_EdgeInfo edgeInfo;
    Init_EdgeInfo(&edgeInfo);
    _GaussFilter edgeFilter;
    _GaussFilter *filters = nullptr;
    int32_t thresholds[4];
    // Stays 1 until both passes have returned 0, so an early break reports failure without setting
    // anything.
    int result = 1;

    // Returns directly because there is no edge plane or filter array to release yet. Failures
    // after this point break to the shared cleanup instead.
    if (Init_GaussFilter(&edgeFilter, CSC_STRENGTH_EDGE) != 0)
        return 1;
    // Runs once; the loop exists so that break can jump to the cleanup below.
    do {
        if (Make_GaussFilter(&edgeFilter, CSC_STRENGTH_EDGE, 0, 0) != 0)
            break;
        Sharp_Calc_SegmentThread(thresholds);
        const int edge = margin
                             ? Sharp_Calc_EdgeStrength_Margin(info, &edgeFilter, &edgeInfo, thresholds)
                             : Sharp_Calc_EdgeStrength(info, &edgeFilter, &edgeInfo, thresholds);
        if (edge != 0)
            break;
        filters = static_cast<_GaussFilter *>(csc_alloc(4, sizeof(_GaussFilter)));
        if (!filters)
            break;
        const int32_t family = familySelect == 1 ? 0 : 1;
        bool built = true;
        for (int32_t strength = 0; strength < 4 && built; ++strength) {
            // Make_GaussFilter runs only when Init_GaussFilter returned 0 for the same entry, and
            // the first failure ends the loop.
            built = Init_GaussFilter(&filters[strength], strength) == 0 &&
                    Make_GaussFilter(&filters[strength], strength, 0, family) == 0;
        }
        if (!built)
            break;
        const int sharp = margin ? Sharp_Make_SharpImage_Margin(info, &edgeInfo, thresholds, filters)
                                 : Sharp_Make_SharpImage(info, &edgeInfo, thresholds, filters);
        if (sharp != 0)
            break;
        result = 0;
    } while (false);

    // Released only now because the sharpening pass still takes the edge record filled by the edge
    // pass.
    if (edgeInfo.edgeClassAllocated)
        csc_free(edgeInfo.edgeClass);
    Free_GaussFilter(&edgeFilter);
    if (filters) {
        for (int k = 0; k < 4; ++k)
            Free_GaussFilter(&filters[k]);
        csc_free(filters);
    }
    return result;
}
