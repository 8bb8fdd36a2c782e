// Threads, events, waits, critical sections, time and last error, as the CE core library has them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "guest_frames.h"
#include "machine.h"

using sim::Kernel;
using sim::Machine;

namespace {

// Looks the kernel up on each call, so nothing here keeps a reference to the kernel of an earlier
// machine.
Kernel& K() { return Machine::Current().kernel(); }

}  // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE lpStartAddr, LPVOID lpvThreadParam,
                           DWORD fdwCreate, LPDWORD lpIDThread) {
  if (lpStartAddr == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Machine::Current().faults().ShouldFail(sim::FaultKind::kThreadCreation, KR_API_CALLER())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  sim::Machine& m = Machine::Current();
  // A thread that a program's thread creates belongs to the program. It is created suspended
  // and joins the program before it can run, so everything it makes is the program's.
  uint32_t process = m.ownership().CurrentProcess();
  DWORD id = 0;
  HANDLE h = K().CreateThread("", lpStartAddr, lpvThreadParam, nullptr, process != 0 || (fdwCreate & CREATE_SUSPENDED) != 0,
                              &id);
  if (h == nullptr) return nullptr;
  if (process != 0) {
    m.ownership().AddThread(process, id);
    if ((fdwCreate & CREATE_SUSPENDED) == 0) ResumeThread(h);
  }
  if (lpIDThread != nullptr) *lpIDThread = id;
  return h;
}

void WINAPI ExitThread(DWORD dwExitCode) { K().ExitCurrentThread(dwExitCode); }

DWORD WINAPI ResumeThread(HANDLE hThread) {
  DWORD previous = 0;
  if (!K().ResumeThread(hThread, &previous)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFF;
  }
  return previous;
}

// CE's pseudo-handles, which its headers give as constants (SYS_HANDLE_BASE 64 plus the slot of the
// current thread, 1, or process, 2): code of the target has them compiled in.
HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(64 + 1)); }
DWORD WINAPI GetCurrentThreadId(void) { return Kernel::Self().id; }
HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(64 + 2)); }
// Programs have their own process ids; drivers and the machine run in process 1.
DWORD WINAPI GetCurrentProcessId(void) {
  uint32_t process = Machine::Current().ownership().CurrentProcess();
  return process != 0 ? process : 1;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  sim::SimThread* t = K().ThreadFromHandle(hThread);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // CE numbers priorities from the most urgent upwards, so TIME_CRITICAL is the lower bound and
  // IDLE the upper one, the reverse of desktop Windows.
  if (nPriority < THREAD_PRIORITY_TIME_CRITICAL || nPriority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t->priority = nPriority;
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  sim::SimThread* t = K().ThreadFromHandle(hThread);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return t->priority;
}

// The cast gives null both for an unknown handle and for an object that is not a thread, so both
// end as ERROR_INVALID_HANDLE. A running thread yields STILL_ACTIVE, which a caller cannot tell
// from a thread that exited with that same value.
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto obj = std::dynamic_pointer_cast<sim::ThreadObject>(K().Lookup(hThread));
  if (!obj || lpExitCode == nullptr) {
    SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = obj->finished ? obj->exit_code : STILL_ACTIVE;
  return TRUE;
}

// Names are not shared between events here: every call creates a new event.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR) {
  if (Machine::Current().faults().ShouldFail(sim::FaultKind::kEventCreation, KR_API_CALLER())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return K().CreateEvent(bManualReset != FALSE, bInitialState != FALSE);
}

// Shared by the three event calls below: every failure becomes ERROR_INVALID_HANDLE, and success
// leaves the last error as it was.
static BOOL EventResult(bool ok) {
  if (!ok) SetLastError(ERROR_INVALID_HANDLE);
  return ok ? TRUE : FALSE;
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return EventResult(K().SetEvent(hEvent)); }
BOOL WINAPI ResetEvent(HANDLE hEvent) { return EventResult(K().ResetEvent(hEvent)); }
BOOL WINAPI PulseEvent(HANDLE hEvent) { return EventResult(K().PulseEvent(hEvent)); }

BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
  switch (func) {
    case EVENT_SET: return SetEvent(hEvent);
    case EVENT_RESET: return ResetEvent(hEvent);
    case EVENT_PULSE: return PulseEvent(hEvent);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) { return K().Wait(&hHandle, 1, dwMilliseconds); }

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL fWaitAll, DWORD dwMilliseconds) {
  if (fWaitAll) {  // CE waits for any one object only
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return K().Wait(lpHandles, nCount, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!K().Close(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Returns the kernel object stored in Internal. A null pointer or null Internal means the section
// was not initialised or has been deleted; the process then stops with a message naming the call,
// as most of these functions return nothing that could carry an error.
static sim::CriticalSectionObject* Cs(LPCRITICAL_SECTION lpcs, const char* what) {
  if (lpcs == nullptr || lpcs->Internal == nullptr) {
    std::fprintf(stderr, "sim: %s on a critical section that is not initialised\n", what);
    std::abort();
  }
  return static_cast<sim::CriticalSectionObject*>(lpcs->Internal);
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpcs) {
  lpcs->Internal = K().NewCriticalSection("", KR_API_CALLER());
  lpcs->OwnerThread = 0;
  lpcs->LockCount = 0;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpcs) {
  K().DeleteCriticalSection(Cs(lpcs, "DeleteCriticalSection"));
  // Cleared so that Cs stops any later use instead of passing on a deleted object.
  lpcs->Internal = nullptr;
}

// These are the critical section, which the analysis checks in their callers.
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpcs) KR_NO_THREAD_SAFETY_ANALYSIS {
  K().Enter(Cs(lpcs, "EnterCriticalSection"));
}
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpcs) KR_NO_THREAD_SAFETY_ANALYSIS {
  return K().TryEnter(Cs(lpcs, "TryEnterCriticalSection")) ? TRUE : FALSE;
}
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpcs) KR_NO_THREAD_SAFETY_ANALYSIS {
  K().Leave(Cs(lpcs, "LeaveCriticalSection"));
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    // Sleeps forever by waiting on an event whose handle never leaves this function, so no other
    // code is given it to set. Calling the kernel directly skips the fault check in CreateEventW.
    HANDLE never = K().CreateEvent(true, false);
    K().Wait(&never, 1, INFINITE);
    return;
  }
  // Widened to 64 bits before multiplying: in 32 bits the product would wrap from 4294968 ms on, a
  // sleep of about 72 minutes.
  K().SleepUs(int64_t{dwMilliseconds} * 1000);
}

DWORD WINAPI GetTickCount(void) { return K().TickCount(); }

// The code is stored in the calling thread's SimThread, so threads do not overwrite each other's
// errors.
DWORD WINAPI GetLastError(void) { return Kernel::Self().last_error; }
void WINAPI SetLastError(DWORD dwErrCode) { Kernel::Self().last_error = dwErrCode; }

}  // extern "C"
