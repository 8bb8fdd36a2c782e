// Calls into client libraries and accesses to callers' buffers: a fault becomes a failure.
#include <windows.h>

#include "guarded.h"

BOOL GuardedCall(void (*fn)(void*), void* arg) {
#if defined(_MSC_VER)
  __try {
    fn(arg);
  } __except (EXCEPTION_EXECUTE_HANDLER) {
    return FALSE;
  }
  return TRUE;
#else
  return CeCallGuarded(fn, arg);
#endif
}

BOOL ReadCallerBytes(void* dst, const void* caller, DWORD bytes) { return CeSafeCopyMemory(dst, caller, bytes); }
BOOL WriteCallerBytes(void* caller, const void* src, DWORD bytes) { return CeSafeCopyMemory(caller, src, bytes); }
