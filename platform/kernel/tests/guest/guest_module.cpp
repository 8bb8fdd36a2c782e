// A PE module of target code for the machine's own tests of code of the target (pe32): its globals
// start fresh at every load, it guards calls with the x86 handler chain as the class driver does
// (guarded.cpp of KRCLASS is linked in), it faults when asked, and it blocks and calls back into
// the host so that host exceptions must find their way around its frames.
#include <windows.h>

#include "guarded.h"

namespace {
LONG g_attaches = 0;  // DllMain's process attaches since this image was mapped
LONG g_value = 7;
}  // namespace

extern "C" BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++g_attaches;
  return TRUE;
}

extern "C" LONG GuestAttaches() { return g_attaches; }
extern "C" LONG GuestValue() { return g_value; }
extern "C" void GuestSetValue(LONG v) { g_value = v; }

// A store through a null pointer that the compiler cannot leave out.
extern "C" void GuestFault(void*) {
  volatile LONG* volatile p = NULL;
  *p = 1;
}

// fn(arg) under the target's own guard: FALSE when it faulted.
extern "C" BOOL GuestGuarded(void (*fn)(void*), void* arg) { return GuardedCall(fn, arg); }

// A thread of the target that waits for `event` for ever.
extern "C" DWORD WINAPI GuestWaitForEver(LPVOID event) { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

// The host's fn(x) called from the target's code, one frame deeper.
extern "C" LONG GuestCallHost(LONG (*fn)(LONG), LONG x) { return fn(x) + 1; }
