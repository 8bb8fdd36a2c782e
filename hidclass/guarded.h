// Calls into client libraries and accesses to callers' buffers, guarded: a fault becomes a
// failure (FALSE) instead of a crash of the caller.
#pragma once

#include <windows.h>

BOOL GuardedCall(void (*fn)(void*), void* arg);
BOOL ReadCallerBytes(void* dst, const void* caller, DWORD bytes);
BOOL WriteCallerBytes(void* caller, const void* src, DWORD bytes);
