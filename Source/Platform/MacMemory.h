// Zero-filled pointer and handle allocation.
#pragma once

#include <cstddef>

#include "zel_raster.h"

typedef char *Ptr;

Ptr NewPtrClear(size_t size);
void DisposePtr(Ptr p);
Handle NewHandle(size_t size);
void HLockHi(Handle h);
void DisposeHandle(Handle h);
