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

#ifdef __cplusplus
}
#endif
