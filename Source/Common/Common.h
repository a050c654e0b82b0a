// An umbrella over the filter library's option core and job language, kept
// for the front ends that include it (the printer application among them):
// it brings in what this header once declared itself (the output buffer,
// the keyword tables, the lookups and the option resolution) and what they
// found through pjl.h (the text cleaning and the MJL wrapper). The filter's
// own files include the module headers they use; new code should too.
#pragma once

#include "CleanText.h"
#include "Lookups.h"
#include "Options.h"
#include "Output.h"
#include "OutputBuffer.h"
#include "Tables.h"
#include "mjl.h"
#include "zel_raster.h"
