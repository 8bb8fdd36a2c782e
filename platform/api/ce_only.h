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

#if !defined(_MSC_VER)
// Structured exception handling for compilers without __try/__except: runs fn(arg) and returns
// FALSE when it raised an exception (an access violation, ...) instead of ending the process.
BOOL WINAPI CeCallGuarded(void (*fn)(void*), void* arg);
#endif

#ifdef __cplusplus
}
#endif
