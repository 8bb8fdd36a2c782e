// The KRU stream devices, one per touch screen (KRU1:, KRU2:, ...): the settings record, pointer
// output suspension and the test tone. The device and open contexts are the TouchInstance.
#include <windows.h>

#include <string.h>

#include "kr_export.h"
#include "touch_instance.h"

namespace {

const WCHAR kVolatileKeyFormat[] = TEXT("Drivers\\HID\\ClientDrivers\\KrTouch\\%s");
const WCHAR kIdentifierFormat[] = TEXT("%04X-%04X-%04X");

// The device name as the device manager gave it in the active key, always terminated.
BOOL ReadDeviceName(TouchInstance* t, LPCWSTR active_key) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, active_key, 0, 0, &key) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0;
  DWORD size = sizeof t->DeviceName;
  LONG result = RegQueryValueExW(key, TEXT("Name"), nullptr, &type, reinterpret_cast<LPBYTE>(t->DeviceName), &size);
  t->DeviceName[DEVICE_NAME_CHARS - 1] = 0;
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ;
}

// A volatile key named after the device, holding the touch screen's identifiers.
BOOL WriteVolatileKey(TouchInstance* t) {
  WCHAR path[DEVICE_NAME_CHARS + 64];
  wsprintfW(path, kVolatileKeyFormat, t->DeviceName);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr, &key, &disposition) !=
      ERROR_SUCCESS) {
    return FALSE;
  }
  t->VolatileKeyCreated = TRUE;
  WCHAR ids[64];
  int chars = wsprintfW(ids, kIdentifierFormat, t->VendorId, t->ProductId, t->ReleaseNumber);
  LONG result = RegSetValueExW(key, TEXT("Name"), 0, REG_SZ, reinterpret_cast<const BYTE*>(ids),
                               static_cast<DWORD>((chars + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

// The n of "KRUn:": the text after the three-letter prefix without its last character (the
// colon), read as a decimal number; text that does not start with a digit gives 0.
BOOL ParseDeviceIndex(TouchInstance* t) {
  t->DeviceIndex = 0;
  size_t length = wcslen(t->DeviceName);
  if (length <= 3) return FALSE;
  WCHAR digits[DEVICE_NAME_CHARS];
  wcscpy(digits, t->DeviceName + 3);
  digits[length - 4] = 0;
  if (digits[0] >= TEXT('0') && digits[0] <= TEXT('9')) t->DeviceIndex = static_cast<LONG>(wcstoul(digits, nullptr, 10));
  return TRUE;
}

BOOL GetSettingsRecord(TouchInstance* t, PBYTE out, DWORD out_length, PDWORD returned) {
  if (out == nullptr || out_length < SETTINGS_RECORD_SIZE) return FALSE;
  EnterCriticalSection(&t->RecordLock);
  BOOL ok = ReadSettingsRecord(t);
  if (ok) {
    memcpy(out, t->Record, SETTINGS_RECORD_SIZE);
    if (returned != nullptr) *returned = SETTINGS_RECORD_SIZE;
  }
  LeaveCriticalSection(&t->RecordLock);
  return ok;
}

// A failed write keeps the new bytes in the buffer and the working options as they were.
BOOL SetSettingsRecord(TouchInstance* t, PBYTE in, DWORD in_length, PDWORD returned) {
  if (in == nullptr || in_length < SETTINGS_RECORD_SIZE) return FALSE;
  EnterCriticalSection(&t->RecordLock);
  memcpy(t->Record, in, SETTINGS_RECORD_SIZE);
  if (returned != nullptr) *returned = 0;
  BOOL ok = WriteSettingsRecord(t);
  if (ok) RefreshWorkingOptions(t);
  LeaveCriticalSection(&t->RecordLock);
  return ok;
}

}  // namespace

// Called by the device manager while HIDDeviceAttach activates the device. A registry failure
// leaves a working device that is simply not announced.
KR_EXPORT DWORD_PTR WINAPI KRU_Init(LPCWSTR activeKeyPath, LPCVOID busContext) {
  TouchInstance* t = static_cast<TouchInstance*>(const_cast<void*>(busContext));
  if (ReadDeviceName(t, activeKeyPath) && WriteVolatileKey(t) && ParseDeviceIndex(t)) LinkTouchInstance(t);
  return reinterpret_cast<DWORD_PTR>(t);
}

// The instance stays allocated: its removal or the failed attach frees it.
KR_EXPORT BOOL WINAPI KRU_Deinit(DWORD_PTR deviceContext) {
  TouchInstance* t = reinterpret_cast<TouchInstance*>(deviceContext);
  if (t->VolatileKeyCreated) {
    WCHAR path[DEVICE_NAME_CHARS + 64];
    wsprintfW(path, kVolatileKeyFormat, t->DeviceName);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    t->VolatileKeyCreated = FALSE;
  }
  UnlinkTouchInstance(t);
  return TRUE;
}

KR_EXPORT DWORD_PTR WINAPI KRU_Open(DWORD_PTR deviceContext, DWORD, DWORD) { return deviceContext; }
KR_EXPORT BOOL WINAPI KRU_Close(DWORD_PTR) { return TRUE; }
KR_EXPORT DWORD WINAPI KRU_Read(DWORD_PTR, LPVOID, DWORD) { return 0; }
KR_EXPORT DWORD WINAPI KRU_Write(DWORD_PTR, LPCVOID, DWORD) { return 0; }
KR_EXPORT DWORD WINAPI KRU_Seek(DWORD_PTR, long, WORD) { return 0xFFFFFFFF; }
KR_EXPORT void WINAPI KRU_PowerUp(DWORD_PTR) {}
KR_EXPORT void WINAPI KRU_PowerDown(DWORD_PTR) {}

KR_EXPORT BOOL WINAPI KRU_IOControl(DWORD_PTR openContext, DWORD code, PBYTE in, DWORD inLength, PBYTE out,
                                    DWORD outLength, PDWORD returned) {
  TouchInstance* t = reinterpret_cast<TouchInstance*>(openContext);
  switch (code) {
    case IOCTL_TEST_TONE:
      PlayTestTone();
      return TRUE;
    case IOCTL_GET_SETTINGS_RECORD:
      return GetSettingsRecord(t, out, outLength, returned);
    case IOCTL_SET_SETTINGS_RECORD:
      return SetSettingsRecord(t, in, inLength, returned);
    case IOCTL_RESUME_POINTER_OUTPUT:
      InterlockedExchange(&t->Suspended, 0);
      return TRUE;
    case IOCTL_SUSPEND_POINTER_OUTPUT:
      InterlockedExchange(&t->Suspended, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
