// The authentication plug-in bundle.
#pragma once

#include "zel_raster.h"

// Loads the bundle and resolves its eight entry points into the record:
// 0 when all were found, 1 otherwise.
int getBundlesFromPluInsDir(zel_raster *record);
// Unloads the bundle's code (part of releaseLibraries).
void unloadPluginBundle(zel_raster *record);
