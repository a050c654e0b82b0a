// The MJL wrapper: user authentication for printers that expect a short MJL
// job in front of the PJL job. The credentials record, its sources (job
// options, the remembered record in the queue's PPD, the user's settings
// file), the writers of the MJL job start and end.
//
// Settings (the job's context, JobContext.h; an empty or relative folder is
// ignored):
//
//   userHomesDir        folder that holds the users' home folders by user
//                       name (<dir>/<user>); without it the home folder of
//                       the user's account is used. The settings file is
//                       <home>/Public/Preferences/ZLUA_UISetting.prefs.
//   credentialsDir      the private credential store (see Credential.h).
//                       Default: the folder "credentials" in the caches folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zel_raster.h"

// The credentials of one job. Texts are NUL-terminated, at most 255 bytes.
struct _Ua_info {
    char useUserAuth[2];   // "1": account and password; anything else: ID
    char uaUserName[256];  // account name; initially the job's user
    char uaPassword[256];  // password; initially "0"
    char jaUserId[256];    // access ID; the scrambled job-account ID once sent
};

// The access-ID scramble: byte i of the job-account ID is rotated right
// within its 8 bits by kAccessIdRotations[i % 4], then exclusive-ored with
// kAccessIdMask, and written as two lower-case hexadecimal digits. The
// printer undoes exactly these values.
constexpr unsigned kAccessIdRotations[4] = {2, 5, 3, 7};
constexpr uint8_t kAccessIdMask = 0x6B;
// Source bytes used at most, so that the hexadecimal text fits jaUserId.
constexpr size_t kAccessIdMaxSourceBytes = 127;

// Scrambled hexadecimal form of id ("0" stands for an empty or null id).
std::string scrambleAccessId(const char *id);

// The PPD declares the authentication dialog extension: an attribute
// "APDialogExtension" whose value contains "ZELUserAuth".
bool isZLUserAuth(ppd_file_t *ppd);

// The initial credentials of a job (type "0", the job's user, password "0",
// ID "0").
void initUaInfo(const zel_raster *record, _Ua_info *ua);

// Sources of the credentials; 0 when the record was filled, 1 otherwise.
int ReadUAOptions(zel_raster *record, _Ua_info *ua);
int ReadUAAttr(zel_raster *record, _Ua_info *ua);
int ReadUAFile(zel_raster *record, _Ua_info *ua, char *path);

class DataSink;

// MJL job start from a credentials record (1 when a pointer is null), or
// through the plug-in's user-authentication object (always 0), appended to
// out; the forms without an output write to the filter's one output.
int WriteUA(DataSink &out, zel_raster *record, _Ua_info *ua);
int WriteUAEnhance(DataSink &out, zel_raster *record);
int WriteUA(zel_raster *record, _Ua_info *ua);
int WriteUAEnhance(zel_raster *record);

// Path of the user's settings file into path (size bytes); false when the
// user name names no settings file or the home folder is unknown.
bool makeUASettingsFilePath(const JobContext &context, const char *user, char *path,
                            size_t size);

// The MJL job start (the credentials, or nothing when the PPD has no user
// authentication) and its end, appended to out; the forms without an output
// write to the filter's one output. 1 when an input they need is missing.
int mjlMakeJobStart(DataSink &out, zel_raster *record);
int mjlMakeJobEnd(DataSink &out, zel_raster *record);
int mjlMakeJobStart(zel_raster *record);
int mjlMakeJobEnd(zel_raster *record);

// The end of the whole job frame: the PJL job end with its universal exit,
// then the MJL job end. 1 when either could not be written.
int makeJobEnd(DataSink &out, zel_raster *record);

// Remembers the record of a job whose credentials came from the job
// options: the password goes to the private credential store and the rest
// to the context's PPD change (the filter's "PPD: " line). Nothing is
// remembered when a field cannot be carried safely by the line, the context
// remembers no passwords or keeps no PPD changes, or the password cannot be
// stored. True when the change was handed over.
bool rememberUARecord(zel_raster *record, const _Ua_info *ua);
