// Platform folders and title cleaning (first cut; completed with option
// resolution).

#include <cstdlib>
#include <cstring>

#include "Common.h"
#include "Utility.h"

static bool copyPath(const char *path, char *buffer, size_t size)
{
    if (!buffer || !path)
        return false;
    size_t n = strlen(path);
    if (n >= size)
        return false;
    memcpy(buffer, path, n + 1);
    return true;
}

bool GetCacheDirPath(char *buffer, size_t size)
{
    const char *env = getenv("ZL_CACHES_DIR");
    return copyPath(env && *env ? env : "/var/cache/ZLRasterToPCL", buffer, size);
}

bool GetTmpDirPath(char *buffer, size_t size)
{
    const char *env = getenv("TMPDIR");
    if (!env || !*env)
        return copyPath("/tmp/", buffer, size);
    size_t n = strlen(env);
    bool slash = env[n - 1] == '/';
    if (!buffer || n + (slash ? 0 : 1) >= size)
        return false;
    memcpy(buffer, env, n);
    if (!slash)
        buffer[n++] = '/';
    buffer[n] = '\0';
    return true;
}

bool GetPreferencesFolderPathLocalDomain(char *buffer, size_t size)
{
    const char *env = getenv("ZL_PREFERENCES_DIR");
    return copyPath(env && *env ? env : "/etc/ZLRasterToPCL", buffer, size);
}

bool GetApplicationSupportFolderPathLocalDomain(char *buffer, size_t size)
{
    const char *env = getenv("ZL_APPLICATION_SUPPORT_DIR");
    return copyPath(env && *env ? env : "/usr/share/ZLRasterToPCL", buffer, size);
}

bool GetBundleIdentifier(char *buffer, size_t size)
{
    return copyPath("ZLRasterToPCL", buffer, size);
}

char *replaceControlCharacter(const char *text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text);
    char *out = static_cast<char *>(malloc(2 * n + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\t')
            out[o++] = ' ';
        else if (c == '\\') {
            out[o++] = '\\';
            out[o++] = '\\';
        } else if (c < 0x20 || c == 0x7F)
            break;
        else
            out[o++] = static_cast<char>(c);
    }
    out[o] = '\0';
    return out;
}

int makeJobAccountUserNameUserID(const char *, char *, char *) { return 3; }

int hexStrToHex(const char *text, char *out, size_t size)
{
    if (!out)
        return 0;
    out[0] = '\0';
    if (!text || size == 0)
        return 0;
    size_t len = strlen(text);
    if (len < 2 || len % 2 != 0)
        return 0;
    size_t o = 0;
    for (size_t i = 0; i + 1 < len + 1 && o < size - 1 && i < len; i += 2)
        out[o++] = static_cast<char>(strToChar(text[i]) * 16 + strToChar(text[i + 1]));
    out[o] = '\0';
    return static_cast<int>(strlen(out));
}

int unicodeToShiftJIS(const char *, char *) { return 0; }

bool jobAccountOptionsAreHex()
{
    const char *plain = getenv("ZL_JOB_ACCOUNT_PLAIN");
    return !(plain && strcmp(plain, "1") == 0);
}
