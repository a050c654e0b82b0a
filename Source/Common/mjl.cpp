// User-authentication (MJL) job wrapper: the short MJL job in front of the
// PJL job that names the user to printers with user authentication, and its
// end after the PJL job end.
//
// On this platform there is no older system release to tell apart: the
// credentials come from the job options, then the remembered record, then
// the settings file in the user's home folder.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CleanText.h"
#include "Credential.h"
#include "CupsLegacy.h"
#include "OutputBuffer.h"
#include "mjl.h"
#include "pjl.h"

namespace {

constexpr const char *kUel = "\x1b%-12345X";
constexpr size_t kFieldMax = 255;        // bytes of one credentials text
constexpr size_t kRecordValueMax = 799;  // bytes of a remembered record used
constexpr size_t kSettingsLineMax = 799; // bytes of the settings file's line
constexpr size_t kSettingsExamined = 128;
constexpr size_t kPluginTextMax = 1024;  // bytes of the plug-in's text sent
// CUPS keeps the remembered record as a PPD main keyword, which may have at
// most 40 characters; a longer one would make the whole PPD unreadable.
constexpr size_t kPpdKeywordMax = 40;
constexpr const char *kRecordPrefix = "UAData";

void put(DataSink &out, const char *line) { out.write(line, static_cast<int>(strlen(line))); }

// Copies at most kFieldMax bytes of text (up to len) into a 256-byte field.
void setField(char *field, const char *text, size_t len = std::string::npos)
{
    size_t n = std::min({text ? strlen(text) : 0, len, kFieldMax});
    if (n)
        memcpy(field, text, n);
    field[n] = '\0';
}

uint8_t rotateRight(uint8_t value, unsigned amount)
{
    amount &= 7;
    if (amount == 0)
        return value;
    return static_cast<uint8_t>((value >> amount) | (value << (8 - amount)));
}

// A byte that the "PPD: " line can carry inside a field: CUPS splits the
// line into name=value pairs at spaces, reads quotes, backslashes and braces
// as syntax, and the record's fields are separated by commas.
bool isRecordValueByte(unsigned char c)
{
    if (c >= 0x80)
        return true;
    if (c <= 0x20 || c == 0x7F)
        return false;
    return !strchr("\"'\\,={}", c);
}

bool isRecordValue(const std::string &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isRecordValueByte(static_cast<unsigned char>(c)); });
}

// A user name that can form the record's PPD keyword.
bool isRecordUser(const char *user)
{
    if (!isFileNameUser(user))
        return false;
    size_t n = strlen(user);
    if (strlen(kRecordPrefix) + n > kPpdKeywordMax)
        return false;
    for (const char *p = user; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '@' || c == '+' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The account of a user name: its user ID and home folder. Looked up with
// the reentrant call, so that jobs in several threads share no result.
bool lookupAccount(const char *user, uid_t *uid, std::string *home)
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry;
        struct passwd *found = nullptr;
        int error = getpwnam_r(user, &entry, scratch.data(), scratch.size(), &found);
        if (error == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return false;
        if (uid)
            *uid = found->pw_uid;
        if (home)
            *home = found->pw_dir ? found->pw_dir : "";
        return true;
    }
}

// Opens the settings file for reading when it is a regular file owned by the
// job's user, reached without following a symbolic link at its last
// component and without blocking on a FIFO; null otherwise.
FILE *openUserSettingsFile(const char *user, const char *path)
{
    if (!isFileNameUser(user) || !path)
        return nullptr;
    uid_t owner = 0;
    if (!lookupAccount(user, &owner, nullptr))
        return nullptr;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner ||
        fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "r");
    if (!fp)
        close(fd);
    return fp;
}

}  // namespace

std::string scrambleAccessId(const char *id)
{
    const char *source = (id && id[0]) ? id : "0";
    size_t n = std::min(strlen(source), kAccessIdMaxSourceBytes);
    std::string out;
    char digits[3];
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = rotateRight(static_cast<uint8_t>(source[i]), kAccessIdRotations[i % 4]);
        b ^= kAccessIdMask;
        snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

bool isZLUserAuth(ppd_file_t *ppd)
{
    if (!ppd)
        return false;
    for (ppd_attr_t *attr = legacy::ppdFindAttr(ppd, "APDialogExtension", nullptr); attr;
         attr = legacy::ppdFindNextAttr(ppd, "APDialogExtension", nullptr)) {
        if (attr->value && strstr(attr->value, "ZELUserAuth"))
            return true;
    }
    return false;
}

bool makeUASettingsFilePath(const JobContext &context, const char *user, char *path, size_t size)
{
    if (!isFileNameUser(user) || !path || size == 0)
        return false;
    std::string home;
    const std::string &homes = context.userHomesDir;
    if (!homes.empty() && homes[0] == '/') {
        home = homes + "/" + user;
    } else {
        if (!lookupAccount(user, nullptr, &home) || home.empty() || home[0] != '/')
            return false;
    }
    std::string full = home + "/Public/Preferences/ZLUA_UISetting.prefs";
    if (full.size() >= size)
        return false;
    memcpy(path, full.c_str(), full.size() + 1);
    return true;
}

void initUaInfo(const zel_raster *record, _Ua_info *ua)
{
    memset(ua, 0, sizeof *ua);
    setField(ua->useUserAuth, "0");
    setField(ua->uaUserName, record ? record->userName : nullptr);
    setField(ua->uaPassword, "0");
    setField(ua->jaUserId, "0");
}

int ReadUAOptions(zel_raster *record, _Ua_info *ua)
{
    if (!record || !ua || !record->options || record->numOptions <= 0)
        return 1;
    const char *type = cupsGetOption("ZLUseUserAuth", record->numOptions, record->options);
    const char *name = cupsGetOption("ZLUAUserName", record->numOptions, record->options);
    const char *password = cupsGetOption("ZLUAPassword", record->numOptions, record->options);
    const char *id = cupsGetOption("ZLJAUserID", record->numOptions, record->options);
    if (!type || !name || !password || !id)
        return 1;
    ua->useUserAuth[0] = type[0];
    ua->useUserAuth[1] = '\0';
    setField(ua->uaUserName, name);
    setField(ua->uaPassword, password);
    setField(ua->jaUserId, id);
    return 0;
}

int ReadUAAttr(zel_raster *record, _Ua_info *ua)
{
    if (!record || !ua || !record->ppd || !record->userName)
        return 1;
    std::string key = std::string(kRecordPrefix) + record->userName;
    // The PPD's keywords are looked up without regard to case; the record
    // of "Alice" must not serve "alice".
    const char *value = nullptr;
    for (ppd_attr_t *attr = legacy::ppdFindAttr(record->ppd, key.c_str(), nullptr); attr;
         attr = legacy::ppdFindNextAttr(record->ppd, key.c_str(), nullptr)) {
        if (attr->value && key == attr->name)
            value = attr->value;
    }
    if (!value)
        return 1;

    std::string text(value, std::min(strlen(value), kRecordValueMax));
    const char *separators = ",\r\n";
    size_t end1 = text.find(',');
    if (end1 == std::string::npos)
        return 1;
    size_t end2 = text.find_first_of(separators, end1 + 1);
    if (end2 == std::string::npos)
        return 1;
    size_t end3 = text.find_first_of(separators, end2 + 1);
    if (end3 == std::string::npos)
        return 1;
    size_t end4 = text.find_first_of(separators, end3 + 1);
    if (end4 == std::string::npos)
        end4 = text.size();

    std::string password = text.substr(end1 + 1, end2 - end1 - 1);
    if (password.empty())
        loadCredential(contextOf(record), record->programName, record->userName, password);

    setField(ua->uaUserName, text.c_str(), end1);
    setField(ua->uaPassword, password.c_str());
    setField(ua->jaUserId, text.c_str() + end2 + 1, end3 - end2 - 1);
    ua->useUserAuth[0] = end4 > end3 + 1 ? text[end3 + 1] : '\0';
    ua->useUserAuth[1] = '\0';
    std::fill(password.begin(), password.end(), '\0');
    return 0;
}

int ReadUAFile(zel_raster *record, _Ua_info *ua, char *path)
{
    if (!record || !ua || !record->userName)
        return 1;
    FILE *fp = openUserSettingsFile(record->userName, path);
    if (!fp)
        return 1;
    char line[kSettingsLineMax + 1] = {};
    if (!fgets(line, sizeof line, fp))
        line[0] = '\0';
    fclose(fp);
    line[kSettingsExamined] = '\0';

    // name,password,ID,type: a line feed belongs to its field.
    char *comma1 = strchr(line, ',');
    char *comma2 = comma1 ? strchr(comma1 + 1, ',') : nullptr;
    char *comma3 = comma2 ? strchr(comma2 + 1, ',') : nullptr;
    if (comma3 && comma3[1] != '\0' && comma1 > line && comma2 > comma1 + 1 &&
        comma3 > comma2 + 1) {
        setField(ua->uaUserName, line, static_cast<size_t>(comma1 - line));
        setField(ua->uaPassword, comma1 + 1, static_cast<size_t>(comma2 - comma1 - 1));
        setField(ua->jaUserId, comma2 + 1, static_cast<size_t>(comma3 - comma2 - 1));
        ua->useUserAuth[0] = comma3[1];
        ua->useUserAuth[1] = '\0';
    }
    explicit_bzero(line, sizeof line);
    return 0;
}

int WriteUA(DataSink &out, zel_raster *record, _Ua_info *ua)
{
    if (!record || !ua)
        return 1;
    std::string id = scrambleAccessId(record->jobAccountId);
    setField(ua->jaUserId, id.c_str());

    put(out, kUel);
    put(out, "@PJL\n");
    put(out, "@PJL JOB\n");
    put(out, "@PJL ZELUSERREQUIREMENT LANGUAGE=MJL\n");
    if (strcmp(ua->useUserAuth, "1") == 0) {
        std::string account = cleanPJLText(ua->uaUserName);
        std::string password = cleanPJLText(ua->uaPassword);
        // The line with the password is formatted here, in a line buffer of
        // our own, so that its copy can be wiped once it has gone out.
        char line[1024];
        int n = snprintf(line, sizeof line,
                         "@PJL ZELACCESSCONTROL ACCOUNT=\"%s\" PASSWORD=\"%s\" TYPE=2\n",
                         account.c_str(), password.c_str());
        if (n > 0)
            out.write(line, std::min(n, static_cast<int>(sizeof line) - 1));
        std::fill(password.begin(), password.end(), '\0');
        explicit_bzero(line, sizeof line);
    } else {
        out.format("@PJL ZELACCESSCONTROL ID=\"%s\" TYPE=1\n", ua->jaUserId);
    }
    put(out, "@PJL ZELMFPJOB TYPE=PCPRINTJOB\n");
    put(out, "@PJL ZELENDOFSYSTEMCOMMAND\n");
    return 0;
}

int WriteUAEnhance(DataSink &out, zel_raster *record)
{
    put(out, kUel);
    put(out, "@PJL JOB\n");
    put(out, "@PJL ZELUSERREQUIREMENT LANGUAGE=MJL\n");
    if (record && record->userAuth) {
        std::string stream;
        record->userAuth->writeRequirement(stream);
        record->userAuth->writeRequirementData(stream);
        size_t n = std::min(stream.size(), kPluginTextMax);
        out.write(stream.data(), static_cast<int>(n));
    }
    put(out, "@PJL ZELMFPJOB TYPE=PCPRINTJOB\n");
    put(out, "@PJL ZELENDOFSYSTEMCOMMAND\n");
    return 0;
}

int WriteUA(zel_raster *record, _Ua_info *ua) { return WriteUA(stdOutput(), record, ua); }
int WriteUAEnhance(zel_raster *record) { return WriteUAEnhance(stdOutput(), record); }

bool rememberUARecord(zel_raster *record, const _Ua_info *ua)
{
    if (!record || !ua || !record->userName)
        return false;
    const JobContext &context = contextOf(record);
    // The user name forms the record's keyword as it stands: a name that
    // cleaning would change would name another user's record.
    std::string user = cleanPJLText(record->userName);
    std::string account = cleanPJLText(ua->uaUserName);
    std::string type = cleanPJLText(ua->useUserAuth);
    std::string id = ua->jaUserId;
    if (user != record->userName || !isRecordUser(record->userName) || !isRecordValue(account) ||
        !isRecordValue(type) || !isRecordValue(id)) {
        context.write(LogLevel::Debug,
                      "The authentication record is not remembered: the user or account name "
                      "holds a character the record cannot carry");
        return false;
    }
    if (!context.rememberCredentials) {
        context.write(LogLevel::Debug,
                      "The authentication record is not remembered: remembered passwords are off");
        return false;
    }
    if (!context.ppdUpdate) {
        context.write(LogLevel::Debug,
                      "The authentication record is not remembered: the queue's PPD is not kept");
        return false;
    }
    if (!storeCredential(context, record->programName, record->userName, ua->uaPassword)) {
        context.write(LogLevel::Debug,
                      "The authentication record is not remembered: the password cannot be "
                      "stored in " +
                          cleanPJLText(credentialStoreDir(context).c_str()));
        return false;
    }
    context.ppdUpdate(kRecordPrefix + user + "=" + account + ",," + id + "," + type);
    return true;
}

int mjlMakeJobStart(DataSink &out, zel_raster *r)
{
    if (!r || !r->ppd || !r->userName)
        return 1;
    if (r->userAuth && r->jobAccounting) {
        WriteUAEnhance(out, r);
        return 0;
    }
    if (!isZLUserAuth(r->ppd))
        return 0;

    _Ua_info ua;
    initUaInfo(r, &ua);
    if (ReadUAOptions(r, &ua) == 0) {
        // The printer receives what the options say; a "false" field of
        // the dialog keeps the remembered value in the record.
        WriteUA(out, r, &ua);
        bool nameFalse = strcmp(ua.uaUserName, "false") == 0;
        bool passwordFalse = strcmp(ua.uaPassword, "false") == 0;
        if (nameFalse || passwordFalse) {
            _Ua_info remembered;
            initUaInfo(r, &remembered);
            if (ReadUAAttr(r, &remembered) == 0) {
                if (nameFalse)
                    setField(ua.uaUserName, remembered.uaUserName);
                if (passwordFalse)
                    setField(ua.uaPassword, remembered.uaPassword);
            }
            explicit_bzero(&remembered, sizeof remembered);
        }
        rememberUARecord(r, &ua);
    } else if (ReadUAAttr(r, &ua) == 0) {
        WriteUA(out, r, &ua);
    } else {
        char path[1024];
        if (makeUASettingsFilePath(contextOf(r), r->userName, path, sizeof path) &&
            ReadUAFile(r, &ua, path) == 0)
            WriteUA(out, r, &ua);
    }
    explicit_bzero(&ua, sizeof ua);
    return 0;
}

int mjlMakeJobEnd(DataSink &out, zel_raster *r)
{
    if (!r)
        return 1;
    if (isZLUserAuth(r->ppd)) {
        put(out, "@PJL EOJ\n");
        put(out, kUel);
    }
    return 0;
}

int makeJobEnd(DataSink &out, zel_raster *record)
{
    return pjlMakeJobEnd(out, record) != 0 || mjlMakeJobEnd(out, record) != 0 ? 1 : 0;
}

int mjlMakeJobStart(zel_raster *record) { return mjlMakeJobStart(stdOutput(), record); }
int mjlMakeJobEnd(zel_raster *record) { return mjlMakeJobEnd(stdOutput(), record); }
