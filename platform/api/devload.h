// The CE device manager: activating and deactivating stream drivers, and the stream interface
// that a driver exports (PFX_Init, PFX_Open, … for its three-letter prefix PFX).
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// One value that ActivateDeviceEx writes into the device's active key.
typedef struct _REGINI {
  LPCWSTR lpszVal;
  LPBYTE lpData;
  DWORD dwLen;
  DWORD dwType;
} REGINI, *LPREGINI;

HANDLE WINAPI ActivateDeviceEx(LPCWSTR lpszDevKey, LPCVOID lpRegEnts, DWORD cRegEnts, LPVOID lpvParam);
BOOL WINAPI DeactivateDevice(HANDLE hDevice);

#ifdef __cplusplus
}
#endif

// The stream interface. Contexts are pointer-sized, so a driver may hand out a record's address;
// on the 32-bit target they are the platform's 32-bit DWORD contexts.
typedef DWORD_PTR(WINAPI* PFN_STREAM_INIT)(LPCWSTR pContext, LPCVOID lpvBusContext);
typedef BOOL(WINAPI* PFN_STREAM_DEINIT)(DWORD_PTR hDeviceContext);
typedef DWORD_PTR(WINAPI* PFN_STREAM_OPEN)(DWORD_PTR hDeviceContext, DWORD AccessCode, DWORD ShareMode);
typedef BOOL(WINAPI* PFN_STREAM_CLOSE)(DWORD_PTR hOpenContext);
typedef DWORD(WINAPI* PFN_STREAM_READ)(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD Count);
typedef DWORD(WINAPI* PFN_STREAM_WRITE)(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD Count);
typedef DWORD(WINAPI* PFN_STREAM_SEEK)(DWORD_PTR hOpenContext, long Amount, WORD Type);
typedef BOOL(WINAPI* PFN_STREAM_IOCONTROL)(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn,
                                          PBYTE pBufOut, DWORD dwLenOut, PDWORD pdwActualOut);
typedef void(WINAPI* PFN_STREAM_POWER)(DWORD_PTR hDeviceContext);
