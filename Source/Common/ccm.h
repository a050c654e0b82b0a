// Colour-matching parameters of the Office colour mode: one small block per
// colour render style, kept as files in the folder the PPD names and sent to
// the printer inside the PJL environment.
#pragma once

#include "zel_raster.h"

// The largest parameter block; the load reads at most this many bytes.
constexpr unsigned long kCcmParameterMaxSize = 768;

// Loads the parameter file fileName from the record's ccmParamPath into
// buffer (kCcmParameterMaxSize bytes) and stores the number of bytes read in
// size. A missing folder or name, a name that is not one plain file name in
// that folder, or a file that cannot be opened leaves size untouched (and is
// reported as a debug message in the record's context).
void CCM_Param_Load(zel_raster *record, char const *fileName, char *buffer, unsigned long &size);

// Number of parameter block sizes and the largest of them.
int numCcmParameterSizes();
unsigned long ccmParameterMaxSize();

// The parameter file name of a colour render style (ColorRenderStyle::Natural
// .. SRGB), or null for Auto, an unknown style or a name the PPD does not give.
const char *ccmFileForStyle(const zel_raster *record, int32_t style);
