// Pointer and handle allocation. A handle is a pointer to a master pointer
// to the block; blocks never move, so locking has nothing to do.

#include <cstdlib>

#include "MacMemory.h"

Ptr NewPtrClear(size_t size) { return static_cast<Ptr>(calloc(1, size ? size : 1)); }

void DisposePtr(Ptr p) { free(p); }

Handle NewHandle(size_t size)
{
    Handle h = static_cast<Handle>(malloc(sizeof(char *)));
    if (!h)
        return nullptr;
    *h = static_cast<char *>(calloc(1, size ? size : 1));
    if (!*h) {
        free(h);
        return nullptr;
    }
    return h;
}

void HLockHi(Handle) {}

void DisposeHandle(Handle h)
{
    if (!h)
        return;
    free(*h);
    free(h);
}
