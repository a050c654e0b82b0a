// The filter's front end; main() only calls it.
#pragma once

#include <cstddef>

#include "JobContext.h"
#include "zel_raster.h"

int ZLRasterToPCLMain(int argc, char *argv[]);

// One raster page of record->raster to PCL on the filter's output, with the
// filter's context. 0: page handled (the job goes on); 1: the job ends.
int sendData(zel_raster *record);

// Releases what option resolution and the pages leave in the record: the
// parsed job options, the Shift-JIS copies and the page's dither tables.
void releaseRecordMemory(zel_raster *record);

// The filter's settings from its environment (an empty or relative folder
// is ignored; the fallback follows the arrow):
//   ZL_THREADS            threads                          -> 1
//   ZL_PLUGINS_DIR        pluginsDir                       -> "PlugIns" beside the executable
//   ZL_USER_HOMES_DIR     userHomesDir                     -> the account's home folder
//   ZL_CREDENTIALS_DIR    credentialsDir                   -> <caches>/credentials
//   ZL_CACHES_DIR         cachesDir                        -> /var/cache/ZLRasterToPCL
//   TMPDIR                temporaryDir ("/" added)         -> /tmp/
//   ZL_PREFERENCES_DIR    preferencesDir                   -> /etc/ZLRasterToPCL
//   ZL_JOB_ACCOUNT_PLAIN  jobAccountPlain ("1", "true", "yes")
// A context with no log and no cancel; a front end adds its own.
JobContext settingsFromEnvironment();
// The filter's context of a job: those settings, messages on standard
// error with CUPS's prefixes ("ERROR: ", "DEBUG: ", ...), PPD changes as
// "PPD: " lines, SIGTERM as the cancel, the debug files in the caches
// folder.
JobContext filterJobContext();

// The folders of the environment: true and a NUL-terminated path in buffer
// when the folder is known and its path is shorter than size; false (buffer
// unchanged) otherwise.
//   caches               ZL_CACHES_DIR               else /var/cache/ZLRasterToPCL
//   temporary            TMPDIR, "/" added           else /tmp/
//   preferences          ZL_PREFERENCES_DIR          else /etc/ZLRasterToPCL
//   application support  ZL_APPLICATION_SUPPORT_DIR  else /usr/share/ZLRasterToPCL
bool GetCacheDirPath(char *buffer, size_t size);
bool GetTmpDirPath(char *buffer, size_t size);  // ends with "/"
bool GetPreferencesFolderPathLocalDomain(char *buffer, size_t size);
bool GetApplicationSupportFolderPathLocalDomain(char *buffer, size_t size);

// The job-account options carry hexadecimal text (two digits per byte) unless
// the setting ZL_JOB_ACCOUNT_PLAIN=1 (or true, yes) selects the older
// plain-text form.
bool jobAccountOptionsAreHex();
