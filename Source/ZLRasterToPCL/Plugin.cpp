// The authentication plug-in bundle (first cut: no bundle is looked for).

#include "Plugin.h"

int getBundlesFromPluInsDir(zel_raster *) { return 1; }

void unloadPluginBundle(zel_raster *record)
{
    if (record)
        record->pluginBundle = nullptr;
}
