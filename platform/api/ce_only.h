// What the CE core library has and desktop Win32 lacks, for both builds.
#pragma once

#if defined(_WIN32)
// Device-driver types of the CE SDK that desktop Win32 does not declare.
typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

// CE numbers its eight thread priorities from 0 (the highest); desktop Win32 numbers them otherwise.
#undef THREAD_PRIORITY_TIME_CRITICAL
#undef THREAD_PRIORITY_HIGHEST
#undef THREAD_PRIORITY_ABOVE_NORMAL
#undef THREAD_PRIORITY_NORMAL
#undef THREAD_PRIORITY_BELOW_NORMAL
#undef THREAD_PRIORITY_LOWEST
#undef THREAD_PRIORITY_ABOVE_IDLE
#undef THREAD_PRIORITY_IDLE
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7

// CE's WinMain takes the command line as a wide string; desktop Win32 declares its WinMain with a
// narrow one, so the target build compiles CE's under another name.
#define WinMain CeWinMain
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

// What CE's headers implement inline instead of importing from coredll: the event functions are
// one export, EventModify; the current thread and process are pseudo-handles; a loaded resource
// is already its address.
#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI EventModify(HANDLE hEvent, DWORD func);
#ifdef __cplusplus
}
#endif
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3
#define SetEvent(h) EventModify((h), EVENT_SET)
#define ResetEvent(h) EventModify((h), EVENT_RESET)
#define PulseEvent(h) EventModify((h), EVENT_PULSE)
#define SYS_HANDLE_BASE 64
#define SH_CURTHREAD 1
#define SH_CURPROC 2
#define GetCurrentThread() ((HANDLE)(SH_CURTHREAD + SYS_HANDLE_BASE))
#define GetCurrentProcess() ((HANDLE)(SH_CURPROC + SYS_HANDLE_BASE))
#define LockResource(h) ((LPVOID)(h))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Wide name lookup of an export; desktop Win32 has only the narrow GetProcAddress.
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);

// Formatted debug output through the kernel's debug port.
void NKDbgPrintfW(LPCWSTR lpszFmt, ...);

// Copies memory that may not be mapped: FALSE instead of a fault.
BOOL WINAPI CeSafeCopyMemory(LPVOID pDest, LPCVOID pSrc, DWORD cbSize);

#if !defined(_WIN32)
// The simulated machine's structured exception handling, for host compilers that have neither
// __try/__except nor the target's frame-based handlers: runs fn(arg) and returns FALSE when it
// raised an exception (an access violation, ...) instead of ending the process.
BOOL WINAPI CeCallGuarded(void (*fn)(void*), void* arg);
#endif

#ifdef __cplusplus
}
#endif
