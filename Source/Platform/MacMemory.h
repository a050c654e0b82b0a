// Zero-filled pointer and handle allocation.
#pragma once

#include <cstddef>

typedef char *Ptr;
// A relocatable block: a pointer to the block's master pointer.
typedef char **Handle;

Ptr NewPtrClear(size_t size);
void DisposePtr(Ptr p);
Handle NewHandle(size_t size);
void HLockHi(Handle h);
void DisposeHandle(Handle h);
