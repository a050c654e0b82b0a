// User-authentication (MJL) job wrapper (first cut: the seam only).

#include "Common.h"
#include "pjl.h"

int mjlMakeJobStart(zel_raster *) { return 0; }
int mjlMakeJobEnd(zel_raster *) { return 0; }
