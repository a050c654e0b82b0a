// The authentication plug-in bundle "AuthenticationPrint.bundle".
//
// Where it is looked for: the folder named by the setting ZL_PLUGINS_DIR (an
// absolute path), else the folder "PlugIns" beside the filter's executable.
// The bundle there is either a folder holding the shared object at
// AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so, or a
// shared object that itself has the name AuthenticationPrint.bundle.
//
// The code is loaded only when the shared object and the folders from the
// plug-ins folder down to it are owned by root or by the filter's account and
// are not writable by others.
#pragma once

#include <string>

#include "zel_raster.h"

// Loads the bundle and resolves its eight entry points into the record:
// 0 when all were found, 1 otherwise (the record's plug-in fields then stay
// null and nothing stays loaded).
int getBundlesFromPluInsDir(zel_raster *record);
// Unloads the bundle's code (part of releaseLibraries). The plug-in objects
// and entry points die with the code, so their fields are cleared too.
void unloadPluginBundle(zel_raster *record);

// Path of the shared object of the bundle in the plug-ins folder, or the
// empty text when there is no bundle there.
std::string pluginBundleCodePath();
