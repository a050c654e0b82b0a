// The authentication plug-in bundle: locating, checking, loading and
// unloading its code, and resolving its eight entry points.

#include "Plugin.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pjl.h"

namespace {

constexpr const char *kBundleName = "AuthenticationPrint.bundle";
constexpr const char *kBundleCode = "Contents/Linux/AuthenticationPrint.so";

std::string pluginsFolder()
{
    const char *value = getenv("ZL_PLUGINS_DIR");
    if (value && value[0] == '/')
        return value;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    exe[n] = '\0';
    char *slash = strrchr(exe, '/');
    if (!slash)
        return std::string();
    *slash = '\0';
    return std::string(exe) + "/PlugIns";
}

// Not open to changes by other accounts: owned by root or by us, and not
// writable by others.
bool isTrusted(const std::string &path, bool wantDir)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    return (st.st_mode & S_IWOTH) == 0;
}

void clearPluginFields(zel_raster *r)
{
    r->pluginBundle = nullptr;
    r->cupsOptionGetInterface = nullptr;
    r->cupsOptionDestroyInterface = nullptr;
    r->installableOptionGetInterface = nullptr;
    r->installableOptionDestroyInterface = nullptr;
    r->userAuthGetInterface = nullptr;
    r->userAuthDestroyInterface = nullptr;
    r->jobAccountingGetInterface = nullptr;
    r->jobAccountingDestroyInterface = nullptr;
}

template <typename Fn>
bool resolve(void *library, const char *name, Fn &field)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        fprintf(stderr, "DEBUG: The authentication plug-in has no entry point %s\n", name);
        return false;
    }
    field = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

std::string pluginBundleCodePath()
{
    std::string folder = pluginsFolder();
    if (folder.empty())
        return std::string();
    std::string bundle = folder + "/" + kBundleName;
    struct stat st;
    if (stat(bundle.c_str(), &st) != 0)
        return std::string();
    if (S_ISDIR(st.st_mode))
        return bundle + "/" + kBundleCode;
    return bundle;
}

int getBundlesFromPluInsDir(zel_raster *r)
{
    if (!r)
        return 1;
    clearPluginFields(r);
    std::string code = pluginBundleCodePath();
    if (code.empty())
        return 1;

    // Every folder from the plug-ins folder down to the code, and the code.
    std::string folder = pluginsFolder();
    bool trusted = isTrusted(folder, true) && isTrusted(code, false);
    for (size_t pos = folder.size() + 1; trusted;) {
        size_t slash = code.find('/', pos);
        if (slash == std::string::npos)
            break;
        trusted = isTrusted(code.substr(0, slash), true);
        pos = slash + 1;
    }
    if (!trusted) {
        fputs("DEBUG: The authentication plug-in is not loaded: it is missing or open to "
              "changes by other accounts\n",
              stderr);
        return 1;
    }

    void *library = dlopen(code.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        fprintf(stderr, "DEBUG: The authentication plug-in cannot be loaded: %s\n",
                cleanPJLText(why ? why : "unknown error").c_str());
        return 1;
    }
    bool all = resolve(library, "CupsOptionGetInterface", r->cupsOptionGetInterface);
    all = resolve(library, "CupsOptionDestroyInterface", r->cupsOptionDestroyInterface) && all;
    all = resolve(library, "InstallableOptionGetInterface", r->installableOptionGetInterface) &&
          all;
    all = resolve(library, "InstallableOptionDestroyInterface",
                  r->installableOptionDestroyInterface) &&
          all;
    all = resolve(library, "UserAuthGetInterface", r->userAuthGetInterface) && all;
    all = resolve(library, "UserAuthDestroyInterface", r->userAuthDestroyInterface) && all;
    all = resolve(library, "JobAccountingGetInterface", r->jobAccountingGetInterface) && all;
    all = resolve(library, "JobAccountingDestroyInterface", r->jobAccountingDestroyInterface) &&
          all;
    if (!all) {
        clearPluginFields(r);
        dlclose(library);
        return 1;
    }
    r->pluginBundle = library;
    return 0;
}

void unloadPluginBundle(zel_raster *r)
{
    if (!r)
        return;
    if (r->pluginBundle)
        dlclose(r->pluginBundle);
    clearPluginFields(r);
    r->jobAccounting = nullptr;
    r->userAuth = nullptr;
}
