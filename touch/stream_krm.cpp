// The control device KRM1:, through which one window registers for the attach and detach
// messages. The platform activates it from its registry; its contexts carry no state.
#include <windows.h>

#include <string.h>

#include "kr_export.h"
#include "touch_instance.h"

namespace {
const DWORD_PTR kControlContext = 0x4D524B31;  // any non-zero value

// Every FALSE or -1 result leaves a last error: ERROR_INVALID_PARAMETER for a missing or short
// buffer, ERROR_NOT_SUPPORTED for what the device does not do.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

KR_EXPORT DWORD_PTR WINAPI KRM_Init(LPCWSTR, LPCVOID) { return kControlContext; }
KR_EXPORT BOOL WINAPI KRM_Deinit(DWORD_PTR) { return TRUE; }
KR_EXPORT DWORD_PTR WINAPI KRM_Open(DWORD_PTR deviceContext, DWORD, DWORD) { return deviceContext; }
KR_EXPORT BOOL WINAPI KRM_Close(DWORD_PTR) { return TRUE; }
KR_EXPORT DWORD WINAPI KRM_Read(DWORD_PTR, LPVOID, DWORD) { return 0; }
KR_EXPORT DWORD WINAPI KRM_Write(DWORD_PTR, LPCVOID, DWORD) { return 0; }
KR_EXPORT DWORD WINAPI KRM_Seek(DWORD_PTR, long, WORD) {
  Fail(ERROR_NOT_SUPPORTED);
  return 0xFFFFFFFF;
}
KR_EXPORT void WINAPI KRM_PowerUp(DWORD_PTR) {}
KR_EXPORT void WINAPI KRM_PowerDown(DWORD_PTR) {}

// The output buffer and the bytes-returned place are never used.
KR_EXPORT BOOL WINAPI KRM_IOControl(DWORD_PTR, DWORD code, PBYTE in, DWORD inLength, PBYTE, DWORD, PDWORD) {
  switch (code) {
    case 0:
      return TRUE;
    case IOCTL_DEVICE_CHANGE_NOTIFY_ON: {
      if (in == NULL || inLength < 4) return Fail(ERROR_INVALID_PARAMETER);
      DWORD window = 0;  // a window handle travels in 4 bytes
      memcpy(&window, in, sizeof window);
      SetNotificationWindow(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(window)));
      return TRUE;
    }
    case IOCTL_DEVICE_CHANGE_NOTIFY_OFF:
      ClearNotificationWindow();
      return TRUE;
    default:
      return Fail(ERROR_NOT_SUPPORTED);
  }
}
