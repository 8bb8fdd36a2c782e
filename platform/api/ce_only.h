// What the CE core library has and desktop Win32 lacks, for both builds.
#pragma once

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
