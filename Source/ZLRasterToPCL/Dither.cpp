// Dither library and gamma tables (first cut: the library is not loaded yet).

#include <cstdio>
#include <dlfcn.h>

#include "Convert.h"
#include "Dither.h"
#include "Plugin.h"

int loadLibraries(zel_raster *record)
{
    fprintf(stderr, "DEBUG: dithered output is not available in this build\n");
    (void)record;
    return 1;
}

void releaseLibraries(zel_raster *record)
{
    if (record && record->ditherLibrary) {
        dlclose(record->ditherLibrary);
        record->ditherLibrary = nullptr;
    }
    if (record && record->pluginBundle)
        unloadPluginBundle(record);
}

int InitDitherTable(zel_raster *, unsigned long) { return -108; }

void PrintCMYK1Bit(zel_raster *, const unsigned char *, unsigned char *) {}
