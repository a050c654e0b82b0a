// Job language: the PJL job frame, the PJL device environment, the
// colour-matching parameter download and the user-authentication (MJL) wrapper.
#pragma once

#include "zel_raster.h"

int pjlMakeJobStart(zel_raster *record);
int pjlMakeEnterLanguagePCL();
int pjlMakeJobEnd(zel_raster *record);
int pjlMakeUel();
int pjlMakeEnvironment(zel_raster *record, page_data *page);

int mjlMakeJobStart(zel_raster *record);
int mjlMakeJobEnd(zel_raster *record);
