// Option resolution: every option field of the job record from the PPD and
// the job options, once per job, before anything is written. A null record
// is left alone; without a PPD every field gets its default.
#pragma once

#include "zel_raster.h"

void makeZelOption(zel_raster *record);
