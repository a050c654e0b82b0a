// Loading code only from files no other account can change: the walk from
// "/" and its refusals, the library loaded being the file that was checked
// even when the name is replaced in between, and libraries loaded one after
// another through descriptor names that the loader might confuse.
//
// The filter-level cases (plug-in and dither library refused through the
// real binary) are in hostile_test.

#include <string>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FilterRun.h"
#include "SafeLoad.h"

using zltest::TempDir;
using zltest::TempPlace;

namespace {

const std::string kDither = ZL_BINARY_DIR "/libzldither.so";
const std::string kSample =
    ZL_BINARY_DIR "/sample-plugins/PlugIns/AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so";
const std::string kIncomplete = ZL_BINARY_DIR
    "/sample-plugins-incomplete/PlugIns/AuthenticationPrint.bundle/Contents/Linux/AuthenticationPrint.so";

void copyFile(const std::string &from, const std::string &to, mode_t mode = 0755)
{
    zltest::writeFile(to, zltest::readFile(from));
    chmod(to.c_str(), mode);
}

// Whether the library of this handle has the entry point the incomplete
// sample lacks.
bool complete(void *handle) { return dlsym(handle, "UserAuthDestroyInterface") != nullptr; }

// The tests load the build's own libraries: the build folder must pass.
TEST(SafeLoad, TheBuildFolderPasses)
{
    TrustedPath p = openTrusted(kDither, TrustedKind::File);
    ASSERT_TRUE(p.ok()) << p.why
                        << "\nThe build folder and every folder above it must be owned by root "
                           "or the account running the tests and not writable by group or "
                           "others, with no symbolic link on the way.";
    EXPECT_FALSE(p.isFolder);
    EXPECT_EQ(p.path, kDither);
}

TEST(SafeLoad, RefusalsNameThePlaceAndTheReason)
{
    TempDir dir(TempPlace::BuildTree);
    const std::string good = dir.file("good.so");
    copyFile(kDither, good);
    const std::string sub = dir.file("sub");
    mkdir(sub.c_str(), 0755);
    copyFile(kDither, sub + "/lib.so");
    symlink(good.c_str(), dir.file("link.so").c_str());
    symlink(sub.c_str(), dir.file("linkdir").c_str());
    mkfifo(dir.file("fifo").c_str(), 0644);
    TempDir tmp;  // below /tmp
    copyFile(kDither, tmp.file("lib.so"));

    struct Case {
        const char *name;
        std::string path;
        TrustedKind kind;
        std::string why;  // empty: passes
        bool missing;
    } cases[] = {
        {"a regular file", good, TrustedKind::File, "", false},
        {"a folder", sub, TrustedKind::Folder, "", false},
        {"either, a folder", sub, TrustedKind::Either, "", false},
        {"slashes and dots", dir.path() + "//./sub/./lib.so", TrustedKind::File, "", false},
        {"a folder as a file", sub, TrustedKind::File, sub + " is not a regular file", false},
        {"a file as a folder", good, TrustedKind::Folder, good + " is not a folder", false},
        {"a file below a file", good + "/x", TrustedKind::File, good + " is not a folder", false},
        {"a link", dir.file("link.so"), TrustedKind::File, dir.file("link.so") + " is a symbolic link",
         false},
        {"a link among the folders", dir.file("linkdir/lib.so"), TrustedKind::File,
         dir.file("linkdir") + " is a symbolic link", false},
        {"a FIFO", dir.file("fifo"), TrustedKind::Either,
         dir.file("fifo") + " is neither a folder nor a regular file", false},
        {"missing", dir.file("none.so"), TrustedKind::File,
         dir.file("none.so") + " cannot be opened: No such file or directory", true},
        {"missing folder", dir.file("none/lib.so"), TrustedKind::File,
         dir.file("none") + " cannot be opened: No such file or directory", true},
        // /tmp is refused before anything below it is looked at.
        {"below /tmp", tmp.file("lib.so"), TrustedKind::File, "/tmp is writable by others", false},
        {"missing below /tmp", tmp.file("none.so"), TrustedKind::File,
         "/tmp is writable by others", false},
        {"relative", "lib.so", TrustedKind::File, "\"lib.so\" is not a full path", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrustedPath p = openTrusted(c.path, c.kind);
        EXPECT_EQ(p.ok(), c.why.empty()) << p.why;
        EXPECT_EQ(p.why, c.why);
        EXPECT_EQ(p.missing, c.missing);
    }

    // Modes and owners, each on the file and on its folder.
    struct Change {
        const char *name;
        mode_t mode;
        uid_t owner;  // (uid_t)-1: unchanged
        const char *why;
    } changes[] = {
        {"writable by the group", 0775, static_cast<uid_t>(-1), " is writable by its group"},
        {"writable by others", 0757, static_cast<uid_t>(-1), " is writable by others"},
        {"read-only for all", 0555, static_cast<uid_t>(-1), ""},
        {"owned by nobody", 0755, 65534, " is owned by uid 65534, neither root nor the filter's account"},
    };
    for (const Change &c : changes) {
        if (c.owner != static_cast<uid_t>(-1) && geteuid() != 0)
            continue;  // only root can give a file away
        for (const std::string &target : {sub + "/lib.so", sub}) {
            SCOPED_TRACE(std::string(c.name) + ": " + target);
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
            if (c.owner != static_cast<uid_t>(-1)) {
                ASSERT_EQ(chown(target.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
            }
            TrustedPath p = openTrusted(sub + "/lib.so", TrustedKind::File);
            EXPECT_EQ(p.why, *c.why ? target + c.why : "");
            chmod(target.c_str(), 0755);
            if (c.owner != static_cast<uid_t>(-1)) {
                ASSERT_EQ(chown(target.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
            }
        }
    }

    // Below a folder that passed.
    TrustedPath folder = openTrusted(dir.path(), TrustedKind::Folder);
    ASSERT_TRUE(folder.ok()) << folder.why;
    TrustedPath below = openTrustedBelow(folder, "sub/lib.so", TrustedKind::File);
    EXPECT_TRUE(below.ok()) << below.why;
    EXPECT_EQ(below.path, sub + "/lib.so");
    EXPECT_EQ(openTrustedBelow(folder, "linkdir/lib.so", TrustedKind::File).why,
              dir.file("linkdir") + " is a symbolic link");
}

// The name is replaced by other code between the check and the load: the
// code loaded is the file that was checked.
TEST(SafeLoad, TheCheckedFileIsTheOneLoaded)
{
    TempDir dir(TempPlace::BuildTree);
    const std::string path = dir.file("plugin.so");
    copyFile(kSample, path);
    TrustedPath checked = openTrusted(path, TrustedKind::File);
    ASSERT_TRUE(checked.ok()) << checked.why;

    copyFile(kIncomplete, dir.file("other.so"));
    ASSERT_EQ(rename(dir.file("other.so").c_str(), path.c_str()), 0);

    std::string why;
    void *handle = loadTrustedLibrary(std::move(checked), RTLD_NOW | RTLD_LOCAL, why);
    ASSERT_NE(handle, nullptr) << why;
    EXPECT_TRUE(complete(handle));
    closeTrustedLibrary(handle);

    // The name itself now holds the other code.
    handle = loadTrustedLibrary(openTrusted(path, TrustedKind::File), RTLD_NOW | RTLD_LOCAL, why);
    ASSERT_NE(handle, nullptr) << why;
    EXPECT_FALSE(complete(handle));
    closeTrustedLibrary(handle);
}

// Every load goes through a "/proc/self/fd/N" name, and the loader knows
// libraries by name: loads one after another must each get their own file,
// also when a closed library cannot really be unloaded.
TEST(SafeLoad, LoadsOneAfterAnotherGetTheirOwnFiles)
{
    TempDir dir(TempPlace::BuildTree);
    copyFile(kSample, dir.file("complete.so"));
    copyFile(kIncomplete, dir.file("incomplete.so"));
    // Round 0 keeps the first library loaded after its close, as code with
    // unique symbols or a NODELETE flag stays.
    for (int round = 0; round < 3; ++round) {
        for (const char *name : {"complete.so", "incomplete.so"}) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            const int stays = round == 0 && std::string(name) == "complete.so" ? RTLD_NODELETE : 0;
            std::string why;
            void *handle = loadTrustedLibrary(openTrusted(dir.file(name), TrustedKind::File),
                                              RTLD_NOW | RTLD_LOCAL | stays, why);
            ASSERT_NE(handle, nullptr) << why;
            EXPECT_EQ(complete(handle), std::string(name) == "complete.so");
            closeTrustedLibrary(handle);
        }
    }
    // Two loads of one file at once share the library; each close is one.
    std::string why;
    void *a = loadTrustedLibrary(openTrusted(dir.file("complete.so"), TrustedKind::File),
                                 RTLD_NOW, why);
    void *b = loadTrustedLibrary(openTrusted(dir.file("complete.so"), TrustedKind::File),
                                 RTLD_NOW, why);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    closeTrustedLibrary(a);
    EXPECT_TRUE(complete(b));
    closeTrustedLibrary(b);
}

TEST(SafeLoad, WhatCannotBeLoaded)
{
    TempDir dir(TempPlace::BuildTree);
    zltest::writeFile(dir.file("text.so"), "not a shared object");
    std::string why;
    EXPECT_EQ(loadTrustedLibrary(openTrusted(dir.file("text.so"), TrustedKind::File), RTLD_NOW, why),
              nullptr);
    EXPECT_EQ(why.rfind(dir.file("text.so") + " cannot be loaded: ", 0), 0u) << why;
    // A refused path carries its reason through.
    EXPECT_EQ(loadTrustedLibrary(openTrusted(dir.file("none.so"), TrustedKind::File), RTLD_NOW, why),
              nullptr);
    EXPECT_EQ(why, dir.file("none.so") + " cannot be opened: No such file or directory");
    // A folder is no library.
    EXPECT_EQ(loadTrustedLibrary(openTrusted(dir.path(), TrustedKind::Either), RTLD_NOW, why),
              nullptr);
}

}  // namespace
