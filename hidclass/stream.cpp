// KRCLASS as a stream driver: an instance per set-up interface (Init, Deinit, activated from
// "KrHid_Instance" without a prefix), and one class device "HID" that exists while at least one
// interface does. The class device carries no function.
#include <windows.h>

#include "hid_records.h"
#include "kr_export.h"

namespace {

const DWORD_PTR kClassDeviceContext = 0xCAFE;

CRITICAL_SECTION g_library_lock;
DWORD g_instance_count KR_GUARDED_BY(g_library_lock);
HANDLE g_class_device KR_GUARDED_BY(g_library_lock);

// The class key's path from the activation parameter, at most 255 characters.
BOOL CopyPath(LPCVOID parameter, WCHAR* path) {
  const WCHAR* source = static_cast<const WCHAR*>(parameter);
  DWORD i = 0;
  for (; i < 255; ++i) {
    if (!ReadCallerBytes(&path[i], source + i, sizeof(WCHAR))) return FALSE;
    if (path[i] == 0) return TRUE;
  }
  path[i] = 0;
  return TRUE;
}

}  // namespace

// The library lock lives from the library's load to its unload (dll_main.cpp); this runs before
// any other thread can reach the library.
void InitializeStreamSide(void) KR_NO_THREAD_SAFETY_ANALYSIS {
  InitializeCriticalSection(&g_library_lock);
  g_instance_count = 0;
  g_class_device = NULL;
}

void DeleteStreamSide(void) { DeleteCriticalSection(&g_library_lock); }

KR_EXPORT DWORD_PTR WINAPI Init(LPCWSTR, LPCVOID parameter) {
  EnterCriticalSection(&g_library_lock);
  DWORD error = ERROR_SUCCESS;
  WCHAR path[256];
  if (parameter == NULL || !CopyPath(parameter, path)) {
    error = ERROR_INVALID_PARAMETER;
  } else if (g_instance_count == 0) {
    g_class_device = ActivateDeviceEx(path, NULL, 0, NULL);
    if (g_class_device == NULL) error = ERROR_DEVICE_NOT_AVAILABLE;
  }
  DWORD_PTR context = 0;
  if (error == ERROR_SUCCESS) {
    ++g_instance_count;
    context = reinterpret_cast<DWORD_PTR>(g_class_device);
  }
  LeaveCriticalSection(&g_library_lock);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return context;
}

KR_EXPORT BOOL WINAPI Deinit(DWORD_PTR) {
  EnterCriticalSection(&g_library_lock);
  if (g_instance_count > 0 && --g_instance_count == 0) {
    DeactivateDevice(g_class_device);
    g_class_device = NULL;
  }
  LeaveCriticalSection(&g_library_lock);
  return TRUE;
}

KR_EXPORT DWORD_PTR WINAPI HID_Init(LPCWSTR, LPCVOID) { return kClassDeviceContext; }
KR_EXPORT DWORD_PTR WINAPI HID_Open(DWORD_PTR, DWORD, DWORD) { return kClassDeviceContext; }
KR_EXPORT BOOL WINAPI HID_Close(DWORD_PTR) { return TRUE; }
KR_EXPORT BOOL WINAPI HID_Deinit(DWORD_PTR) { return TRUE; }

// Every request is refused as not supported: FALSE, so that DeviceIoControl reports a failure.
KR_EXPORT BOOL WINAPI HID_IOControl(DWORD_PTR, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
