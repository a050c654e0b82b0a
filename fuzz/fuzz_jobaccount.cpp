// The job-account file parser (<preferences>/ZELSTORE/ZLJA.prefs).
//
// Input: the user name up to the first zero byte, then the file's content.
//
// Properties, with output areas of exactly the sizes the caller promises
// (256 bytes for the name, 800 for the ID):
//  - the status is 0, 1 or 2 (3 only for an empty user, whose name cannot
//    be looked up);
//  - both outputs are terminated, the name within 200 bytes;
//  - status 2 gives a non-empty name and ID; statuses 0 and 1 give the user
//    name (cut to 199 bytes) as the name.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Utility.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    gPath = zlfuzz::workDir() + "/preferences/ZELSTORE/ZLJA.prefs";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = zlfuzz::splitFields(data, size, 2);
    const std::string &user = f[0];
    zlfuzz::writeFile(gPath, f[1]);

    char *name = static_cast<char *>(malloc(256));
    char *id = static_cast<char *>(malloc(800));
    memset(name, 'N', 256);
    memset(id, 'I', 800);
    const int status = makeJobAccountUserNameUserID(zlfuzz::filterContext(), user.c_str(), name, id);
    if (user.empty()) {
        ZL_FUZZ_CHECK(status == 3, "status %d for the empty user", status);
    } else {
        ZL_FUZZ_CHECK(status >= 0 && status <= 2, "status %d", status);
        const size_t nameLength = strnlen(name, 256);
        const size_t idLength = strnlen(id, 800);
        ZL_FUZZ_CHECK(nameLength < 200, "a name of %zu bytes", nameLength);
        ZL_FUZZ_CHECK(idLength < 800, "the ID is not terminated");
        if (status == 2) {
            ZL_FUZZ_CHECK(nameLength > 0 && idLength > 0, "status 2 with an empty name or ID");
        } else {
            const std::string cut = std::string(user.c_str()).substr(0, 199);
            ZL_FUZZ_CHECK(cut == name, "status %d without the user name as the name", status);
        }
    }
    free(name);
    free(id);
    return 0;
}
