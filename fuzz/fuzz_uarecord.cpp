// The remembered authentication record ("UAData<user>" in the queue's PPD)
// through its reader, and the job-option path that writes a new record on
// standard error ("PPD: " line) and the password to the credential store.
//
// Input: six fields separated by zero bytes: flags (first byte: bit 0 the
// dialog's job options are present, bit 1 the user comes from the input
// instead of "alice", bit 2 the credential store entry is removed first),
// the record's value as it stands between the quotes of the PPD line, the
// options ZLUseUserAuth, ZLUAUserName and ZLUAPassword (added as they are),
// and the user name.
//
// Properties: the PPD, when libcups reads it, goes through the reader
// without a fault into terminated fields; every PJL line of the MJL job is
// clean; every message is one line of a known kind; a "PPD: " line has the
// form PPD: UAData<user>=<account>,,<id>,<type> with four fields and an
// empty password field, and its fields hold no space, quote, comma or
// control byte. The credential store's entry names are plain file names,
// and (flag bit 3) a secret stored for the user reads back.

#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Credential.h"
#include "CupsLegacy.h"
#include "FuzzSupport.h"
#include "mjl.h"

namespace {

std::string gSample;
zlfuzz::OutputCapture *gOutput;
zlfuzz::ErrorCapture *gErrors;

void checkRecordLine(const std::string &line, const std::string &user)
{
    const std::string prefix = "PPD: UAData" + user + "=";
    ZL_FUZZ_CHECK(line.compare(0, prefix.size(), prefix) == 0, "a PPD line for another user");
    const std::string value = line.substr(prefix.size());
    size_t commas = 0;
    for (unsigned char c : value) {
        ZL_FUZZ_CHECK(c > 0x20 && c != 0x7F && c != '"' && c != '\'' && c != '\\',
                      "byte 0x%02x in the remembered record", c);
        commas += c == ',';
    }
    ZL_FUZZ_CHECK(commas == 3, "the remembered record has %zu commas", commas);
    const size_t first = value.find(',');
    ZL_FUZZ_CHECK(value[first + 1] == ',', "the remembered record carries a password");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zlfuzz::initialize();
    gOutput = new zlfuzz::OutputCapture();
    gErrors = new zlfuzz::ErrorCapture();
    gSample = zlfuzz::readFile(zlfuzz::sourceFile("ppd/ZLColorLaser.ppd")) +
              "*APDialogExtension: \"ZELUserAuth\"\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> f = zlfuzz::splitFields(data, size, 6);
    const uint8_t flags = f[0].empty() ? 0 : static_cast<uint8_t>(f[0][0]);
    const std::string user = (flags & 2) ? std::string(f[5].c_str()) : std::string("alice");
    const std::string queue = "ZLFuzzQueue";
    if (flags & 4) {
        std::string entry;
        if (credentialEntryName(queue.c_str(), user.c_str(), entry))
            unlink((credentialStoreDir(zlfuzz::filterContext()) + "/" + entry).c_str());
    }

    gErrors->begin(true);
    ppd_file_t *ppd = zlfuzz::openPpdText(gSample + "*UAData" + user + ": \"" + f[1] + "\"\n");
    if (!ppd) {
        gErrors->end();
        return 0;
    }
    zel_raster r;
    memset(&r, 0, sizeof r);
    r.context = &zlfuzz::filterContext();
    r.programName = queue.c_str();
    r.userName = user.c_str();
    r.title = "t";
    r.ppd = ppd;
    if (flags & 1) {
        r.numOptions = cupsAddOption("ZLUseUserAuth", f[2].c_str(), 0, &r.options);
        r.numOptions = cupsAddOption("ZLUAUserName", f[3].c_str(), r.numOptions, &r.options);
        r.numOptions = cupsAddOption("ZLUAPassword", f[4].c_str(), r.numOptions, &r.options);
        r.numOptions = cupsAddOption("ZLJAUserID", "1234", r.numOptions, &r.options);
    }

    _Ua_info ua;
    initUaInfo(&r, &ua);
    if (ReadUAAttr(&r, &ua) == 0) {
        ZL_FUZZ_CHECK(strnlen(ua.uaUserName, 256) < 256 && strnlen(ua.uaPassword, 256) < 256 &&
                          strnlen(ua.jaUserId, 256) < 256 && strnlen(ua.useUserAuth, 2) < 2,
                      "the record's fields are not terminated");
    }

    gOutput->begin();
    mjlMakeJobStart(&r);
    mjlMakeJobEnd(&r);
    std::string stream = gOutput->end();
    std::string errors = gErrors->end();
    zlfuzz::checkPjlStream(stream, "remembered record");
    zlfuzz::checkMessageLines(errors, "remembered record");
    for (size_t start = 0; start < errors.size();) {
        size_t end = errors.find('\n', start);
        std::string line = errors.substr(start, end - start);
        if (line.compare(0, 5, "PPD: ") == 0)
            checkRecordLine(line, user);
        start = end + 1;
    }

    // The credential store: an entry name is one plain file name, and a
    // stored secret reads back (cut to 255 bytes).
    std::string entry;
    if (credentialEntryName(queue.c_str(), user.c_str(), entry)) {
        ZL_FUZZ_CHECK(!entry.empty() && entry.size() <= 255 && entry != "." && entry != "..",
                      "credential entry name of %zu bytes", entry.size());
        for (unsigned char c : entry)
            ZL_FUZZ_CHECK(isalnum(c) || c == '_' || c == '-' || c == '%' || c == '+',
                          "byte 0x%02x in a credential entry name", c);
        if (flags & 8) {
            const std::string secret = f[4];
            gErrors->begin(false);
            const bool stored = storeCredential(*r.context, queue.c_str(), user.c_str(), secret);
            std::string back;
            const bool loaded = loadCredential(*r.context, queue.c_str(), user.c_str(), back);
            gErrors->end();
            ZL_FUZZ_CHECK(stored && loaded && back == secret.substr(0, 255),
                          "a stored secret does not read back");
        }
    }

    if (r.options)
        cupsFreeOptions(r.numOptions, r.options);
    legacy::ppdClose(ppd);
    return 0;
}
