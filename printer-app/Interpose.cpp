// Library functions the application takes over: the start-up check.

#include "Interpose.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef ZL_TAKEN_OVER
#error "ZL_TAKEN_OVER: the names the application takes over, comma-separated"
#endif

namespace zlapp {

// Covers what happens when a function taken over from the libraries cannot be found.
// checkLibraryFunctions() looks up the names in ZL_TAKEN_OVER and returns false at the first
// missing one, while missingLibraryFunction() prints a message and aborts.
void missingLibraryFunction(const char *name)
{
    fprintf(stderr,
            "zl-printer-app: the library function %s is missing (PAPPL or libcups of another "
            "version than the one the application was built with?)\n",
            name);
    abort();
}

bool checkLibraryFunctions()
{
    const std::string names = ZL_TAKEN_OVER;
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(',', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(start, end - start);
        // RTLD_NEXT searches behind the executable, so our own function of that name does not
        // count as found. Empty names, as in "a,,b", are passed over.
        if (!name.empty() && !dlsym(RTLD_NEXT, name.c_str())) {
            fprintf(stderr,
                    "zl-printer-app: the library function %s is missing (PAPPL or libcups of "
                    "another version than the one the application was built with?)\n",
                    name.c_str());
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace zlapp
