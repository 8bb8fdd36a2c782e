// The ten operations on the touch driver's devices, each with its failure message.
#include <windows.h>

#include "device_access.h"

HANDLE g_hControlDevice = INVALID_HANDLE_VALUE;
HANDLE g_hTouchDevice = INVALID_HANDLE_VALUE;

namespace {

const WCHAR kControlDeviceName[] = TEXT("KRM1:");
// The four requests on the touch screen's device share this text, whatever they do.
const WCHAR kRequestFailed[] = TEXT("Fail to rending current calibration data");
const int kMessageChars = 260;

HANDLE OpenDevice(LPCWSTR name, HWND owner) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    WCHAR text[kMessageChars];
    wsprintfW(text, TEXT("Fail to open KIRNO device (%s), error = %d"), name, static_cast<int>(GetLastError()));
    ShowErrorMessage(owner, text);
  }
  return h;
}

// One control request; its bytes-returned count is not used.
BOOL Request(HANDLE device, DWORD code, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length) {
  DWORD returned = 0;
  return DeviceIoControl(device, code, in, in_length, out, out_length, &returned, NULL);
}

BOOL TouchRequest(DWORD code, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length) {
  BOOL ok = Request(g_hTouchDevice, code, in, in_length, out, out_length);
  if (!ok) ShowErrorMessage(GetActiveWindow(), kRequestFailed);
  return ok;
}

}  // namespace

void ShowErrorMessage(HWND owner, LPCWSTR text) { MessageBoxW(owner, text, TEXT("Error"), MB_OK); }

// Its failure message has no owner: no window exists yet.
BOOL OpenControlDevice() {
  g_hControlDevice = OpenDevice(kControlDeviceName, NULL);
  return g_hControlDevice != INVALID_HANDLE_VALUE;
}

// The driver answers at once with an attach message for every touch screen already present.
BOOL DeviceChangeNotifyOn(HWND hwnd) {
  DWORD window = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hwnd));  // a window handle fits 4 bytes
  BOOL ok = Request(g_hControlDevice, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &window, sizeof window, NULL, 0);
  if (!ok) ShowErrorMessage(GetActiveWindow(), TEXT("Fail to set DeviceChangeNotify function on!"));
  return ok;
}

BOOL DeviceChangeNotifyOff() {
  BOOL ok = Request(g_hControlDevice, IOCTL_DEVICE_CHANGE_NOTIFY_OFF, NULL, 0, NULL, 0);
  if (!ok) ShowErrorMessage(GetActiveWindow(), TEXT("Fail to set DeviceChangeNotify function off!"));
  return ok;
}

void CloseControlDevice() {
  CloseHandle(g_hControlDevice);
  g_hControlDevice = INVALID_HANDLE_VALUE;
}

// The handle is stored also when the open failed. A device still open is not closed here: the
// callers close theirs before they open again.
BOOL OpenTouchDevice(LPCWSTR name) {
  g_hTouchDevice = OpenDevice(name, GetActiveWindow());
  return g_hTouchDevice != INVALID_HANDLE_VALUE;
}

void CloseTouchDevice() {
  if (g_hTouchDevice == INVALID_HANDLE_VALUE) return;
  if (!CloseHandle(g_hTouchDevice)) {
    WCHAR text[kMessageChars];
    wsprintfW(text, TEXT("Fail to close KIRNO device! error = %d"), static_cast<int>(GetLastError()));
    ShowErrorMessage(GetActiveWindow(), text);
  }
  g_hTouchDevice = INVALID_HANDLE_VALUE;
}

BOOL ReadSettingsRecord(DeviceSettingsRecord* record) {
  return TouchRequest(IOCTL_GET_SETTINGS_RECORD, NULL, 0, record, SETTINGS_RECORD_SIZE);
}

BOOL WriteSettingsRecord(DeviceSettingsRecord* record) {
  return TouchRequest(IOCTL_SET_SETTINGS_RECORD, record, SETTINGS_RECORD_SIZE, NULL, 0);
}

// The driver emits pointer input again.
BOOL ResumePointerOutput() { return TouchRequest(IOCTL_RESUME_POINTER_OUTPUT, NULL, 0, NULL, 0); }

// The driver keeps reading the touch screen and answering record reads, but emits no pointer input.
BOOL SuspendPointerOutput() { return TouchRequest(IOCTL_SUSPEND_POINTER_OUTPUT, NULL, 0, NULL, 0); }

BOOL ReadSettingsRecordSilently(DeviceSettingsRecord* record) {
  return Request(g_hTouchDevice, IOCTL_GET_SETTINGS_RECORD, NULL, 0, record, SETTINGS_RECORD_SIZE);
}

BOOL ResumePointerOutputSilently() { return Request(g_hTouchDevice, IOCTL_RESUME_POINTER_OUTPUT, NULL, 0, NULL, 0); }

BOOL TouchDevicePresent(LPCWSTR name) {
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(h);
  return TRUE;
}
