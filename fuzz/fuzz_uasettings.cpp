// The user-authentication settings file (<home>/Public/Preferences/
// ZLUA_UISetting.prefs) through its reader and the MJL job start.
//
// Input: the file's content.
//
// Properties: the reader takes any content without a fault and fills only
// terminated fields of at most 255 bytes with a one-character type; the MJL
// job start written from it (directly and through mjlMakeJobStart on a PPD
// that asks for user authentication) has clean PJL lines only.

#include <cstdint>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "mjl.h"

namespace {

std::string gUser;
std::string gPath;
ppd_file_t *gPpd;
zlfuzz::OutputCapture *gOutput;
zlfuzz::ErrorCapture *gErrors;

void checkField(const char *field, size_t size, const char *name)
{
    ZL_FUZZ_CHECK(strnlen(field, size) < size, "%s is not terminated", name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    gOutput = new zlfuzz::OutputCapture();
    gErrors = new zlfuzz::ErrorCapture();
    // The file must belong to the job's user: the account running us.
    struct passwd *pw = getpwuid(geteuid());
    ZL_FUZZ_CHECK(pw && pw->pw_name, "no account name");
    gUser = pw->pw_name;
    std::string dir = zlfuzz::workDir() + "/homes/" + gUser;
    for (const char *sub : {"", "/Public", "/Public/Preferences"})
        mkdir((dir + sub).c_str(), 0700);
    gPath = dir + "/Public/Preferences/ZLUA_UISetting.prefs";
    char path[1024];
    ZL_FUZZ_CHECK(makeUASettingsFilePath(zlfuzz::filterContext(), gUser.c_str(), path, sizeof path) && gPath == path,
                  "the settings file is not where the harness writes it");
    gPpd = zlfuzz::openPpdText(zlfuzz::readFile(zlfuzz::sourceFile("ppd/ZLColorLaser.ppd")) +
                               "*APDialogExtension: \"ZELUserAuth\"\n");
    ZL_FUZZ_CHECK(gPpd, "the PPD does not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zlfuzz::writeFile(gPath, {reinterpret_cast<const char *>(data), size});

    zel_raster r;
    memset(&r, 0, sizeof r);
    r.context = &zlfuzz::filterContext();
    r.programName = "ZLFuzzQueue";
    r.userName = gUser.c_str();
    r.title = "t";
    r.ppd = gPpd;
    r.jobAccountId[0] = '\0';

    _Ua_info ua;
    initUaInfo(&r, &ua);
    char path[1024];
    memcpy(path, gPath.c_str(), gPath.size() + 1);
    ZL_FUZZ_CHECK(ReadUAFile(&r, &ua, path) == 0, "the settings file does not open");
    checkField(ua.useUserAuth, sizeof ua.useUserAuth, "the type");
    checkField(ua.uaUserName, sizeof ua.uaUserName, "the account name");
    checkField(ua.uaPassword, sizeof ua.uaPassword, "the password");
    checkField(ua.jaUserId, sizeof ua.jaUserId, "the ID");

    gErrors->begin(true);
    gOutput->begin();
    WriteUA(&r, &ua);
    mjlMakeJobStart(&r);
    mjlMakeJobEnd(&r);
    std::string stream = gOutput->end();
    std::string errors = gErrors->end();
    zlfuzz::checkPjlStream(stream, "settings file");
    zlfuzz::checkMessageLines(errors, "settings file");
    return 0;
}
