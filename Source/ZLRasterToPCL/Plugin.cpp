// The authentication plug-in bundle: locating, checking, loading and
// unloading its code, and resolving its eight entry points.

#include "Plugin.h"

#include <climits>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "CleanText.h"
#include "SafeLoad.h"

namespace {

constexpr const char *kBundleName = "AuthenticationPrint.bundle";
constexpr const char *kBundleCode = "Contents/Linux/AuthenticationPrint.so";

// An empty result means that no folder is known, which the caller treats like a missing bundle. A
// relative pluginsDir is passed over, so the lookup never depends on the current directory.
std::string pluginsFolder(const JobContext &context)
{
    if (!context.pluginsDir.empty() && context.pluginsDir[0] == '/')
        return context.pluginsDir;
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is kept back for the one stored at
    // exe[n].
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    exe[n] = '\0';
    char *slash = strrchr(exe, '/');
    if (!slash)
        return std::string();
    *slash = '\0';
    // For an executable /opt/zl/bin/filter this gives /opt/zl/bin/PlugIns.
    return std::string(exe) + "/PlugIns";
}

// Only forgets the pointers. The library's handle is among them, so a caller that still has the
// code loaded must close it through a handle of its own or before this call.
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

// Fn is deduced from the field, so the cast gives each entry point the type its field declares. A
// name that is not found leaves the field as it was.
template <typename Fn>
bool resolve(const JobContext &context, void *library, const char *name, Fn &field)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        context.write(LogLevel::Debug,
                      std::string("The authentication plug-in has no entry point ") + name);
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
    const JobContext &context = contextOf(r);
    const std::string folder = pluginsFolder(context);
    if (folder.empty())
        return 1;

    // The bundle: a folder with the code inside, or the code itself. No
    // plug-ins folder or no bundle in it is silence; anything else that
    // keeps the code from loading is a "DEBUG: " line.
    TrustedPath bundle = openTrusted(folder + "/" + kBundleName, TrustedKind::Either);
    // Tested before the code inside the folder is looked for: a missing bundle is silent, but a
    // bundle folder without its code reaches the message below.
    if (!bundle.ok() && bundle.missing)
        return 1;
    if (bundle.ok() && bundle.isFolder)
        bundle = openTrustedBelow(bundle, kBundleCode, TrustedKind::File);
    if (!bundle.ok()) {
        context.write(LogLevel::Debug, "The authentication plug-in is not loaded: " +
                                           cleanPJLText(bundle.why.c_str()));
        return 1;
    }
    std::string why;
    // RTLD_NOW binds the library's undefined functions here, so an unresolved one fails the load
    // and not a call in mid-job. RTLD_LOCAL keeps its symbols out of the lookups of libraries
    // loaded later.
    void *library = loadTrustedLibrary(std::move(bundle), RTLD_NOW | RTLD_LOCAL, why);
    if (!library) {
        context.write(LogLevel::Debug, "The authentication plug-in cannot be loaded: " +
                                           cleanPJLText(why.c_str()));
        return 1;
    }
    auto entry = [&](const char *name, auto &field) {
        return resolve(context, library, name, field);
    };
    bool all = entry("CupsOptionGetInterface", r->cupsOptionGetInterface);
    // The call stands before "&& all" so that it is made even after a failure, and each missing
    // name gets its own debug line.
    all = entry("CupsOptionDestroyInterface", r->cupsOptionDestroyInterface) && all;
    all = entry("InstallableOptionGetInterface", r->installableOptionGetInterface) && all;
    all = entry("InstallableOptionDestroyInterface", r->installableOptionDestroyInterface) && all;
    all = entry("UserAuthGetInterface", r->userAuthGetInterface) && all;
    all = entry("UserAuthDestroyInterface", r->userAuthDestroyInterface) && all;
    all = entry("JobAccountingGetInterface", r->jobAccountingGetInterface) && all;
    all = entry("JobAccountingDestroyInterface", r->jobAccountingDestroyInterface) && all;
    if (!all) {
        // Some fields may already point into the library, so none may outlive it.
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
    // The handle must be used before clearPluginFields wipes it.
    if (r->pluginBundle)
        closeTrustedLibrary(r->pluginBundle);
    clearPluginFields(r);
    r->jobAccounting = nullptr;
    r->userAuth = nullptr;
}
