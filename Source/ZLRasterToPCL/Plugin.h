// The authentication plug-in bundle "AuthenticationPrint.bundle".
//
// Where it is looked for: the plug-ins folder of the record's context
// (JobContext::pluginsDir, an absolute path), else the folder "PlugIns"
// beside the filter's executable.
// The bundle there is either a folder holding the shared object at
// AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so, or a
// shared object that itself has the name AuthenticationPrint.bundle.
//
// The code is loaded only from a file that no other account can change or
// replace (see SafeLoad.h: regular file, owned by root or the filter's
// account, not writable by group or others, in such folders all the way up
// to "/", no symbolic link on the way). No plug-ins folder or no bundle in it
// is silent; a bundle that is refused or does not load gets a debug message
// saying why, and otherwise the same result as a missing one.
#pragma once

#include "zel_raster.h"

// Loads the bundle and resolves its eight entry points into the record:
// 0 when all were found, 1 otherwise (the record's plug-in fields then stay
// null and nothing stays loaded).
int getBundlesFromPluInsDir(zel_raster *record);
// Unloads the bundle's code, at the end of the job. The plug-in objects and
// entry points die with the code, so their fields are cleared too.
void unloadPluginBundle(zel_raster *record);
