// Library functions the application takes over.
//
// PAPPL 1.3 and libcups 2.4 call their own exported functions through their
// symbol tables, so a function of the same name that the executable exports
// is called instead. Each such function of ours hands on to the library's
// own, found with libraryFunction(). The names are listed once, in
// printer-app/CMakeLists.txt (ZL_TAKEN_OVER), which exports them and hands
// the list to checkLibraryFunctions().
#pragma once

#include <dlfcn.h>

namespace zlapp {

// Ends the process with a message naming the function (a library of another
// version): calling on without it would call nothing.
[[noreturn]] void missingLibraryFunction(const char *name);

// The library's own function of that name, behind ours.
template <typename Function>
Function libraryFunction(const char *name)
{
    void *address = dlsym(RTLD_NEXT, name);
    if (!address)
        missingLibraryFunction(name);
    return reinterpret_cast<Function>(address);
}

// At start-up: whether every function the application takes over is there
// in the libraries; a message on standard error names the first missing one.
bool checkLibraryFunctions();

}  // namespace zlapp
