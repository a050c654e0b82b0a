// The authentication plug-in bundle: locating, checking, loading and
// unloading its code, and resolving its eight entry points.

#include "Plugin.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "CleanText.h"
#include "SafeLoad.h"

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

int getBundlesFromPluInsDir(zel_raster *r)
{
    if (!r)
        return 1;
    clearPluginFields(r);
    const std::string folder = pluginsFolder();
    if (folder.empty())
        return 1;

    // The bundle: a folder with the code inside, or the code itself. No
    // plug-ins folder or no bundle in it is silence; anything else that
    // keeps the code from loading is a "DEBUG: " line.
    TrustedPath bundle = openTrusted(folder + "/" + kBundleName, TrustedKind::Either);
    if (!bundle.ok() && bundle.missing)
        return 1;
    if (bundle.ok() && bundle.isFolder)
        bundle = openTrustedBelow(bundle, kBundleCode, TrustedKind::File);
    if (!bundle.ok()) {
        fprintf(stderr, "DEBUG: The authentication plug-in is not loaded: %s\n",
                cleanPJLText(bundle.why.c_str()).c_str());
        return 1;
    }
    std::string why;
    void *library = loadTrustedLibrary(std::move(bundle), RTLD_NOW | RTLD_LOCAL, why);
    if (!library) {
        fprintf(stderr, "DEBUG: The authentication plug-in cannot be loaded: %s\n",
                cleanPJLText(why.c_str()).c_str());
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
        closeTrustedLibrary(library);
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
        closeTrustedLibrary(r->pluginBundle);
    clearPluginFields(r);
    r->jobAccounting = nullptr;
    r->userAuth = nullptr;
}
