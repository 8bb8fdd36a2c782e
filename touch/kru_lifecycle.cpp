// The KRU device's part of a touch screen's life. HIDDeviceAttach activates the device with the
// instance as its parameter, and the device manager calls KRU_Init before the activation
// returns: it names the instance after its device (KRUn:), writes the volatile key with the
// touch screen's identifiers and links the instance into the instance list (which announces
// it). FreeTouchInstance deactivates the device, and KRU_Deinit undoes all of that; the
// instance itself stays for its owner to free.
#include <windows.h>

#include <string.h>

#include "kr_export.h"
#include "touch_instance.h"

namespace {

const WCHAR kVolatileKeyFormat[] = KRTOUCH_DRIVER_KEY TEXT("\\%s");
const WCHAR kIdentifierFormat[] = TEXT("%04X-%04X-%04X");
const DWORD kVolatileKeyChars = DEVICE_NAME_CHARS + 64;

// The volatile key of the touch screen: the driver's key with the device name below it.
void VolatileKeyPath(const TouchInstance* t, WCHAR (&path)[kVolatileKeyChars]) {
  wsprintfW(path, kVolatileKeyFormat, t->DeviceName);
}

// The device name as the device manager gave it in the active key, always terminated.
BOOL ReadDeviceName(TouchInstance* t, LPCWSTR active_key) {
  HKEY key = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, active_key, 0, 0, &key) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0;
  DWORD size = sizeof t->DeviceName;
  LONG result = RegQueryValueExW(key, TEXT("Name"), NULL, &type, reinterpret_cast<LPBYTE>(t->DeviceName), &size);
  t->DeviceName[DEVICE_NAME_CHARS - 1] = 0;
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_SZ;
}

// A volatile key named after the device, holding the touch screen's identifiers.
BOOL WriteVolatileKey(TouchInstance* t) {
  WCHAR path[kVolatileKeyChars];
  VolatileKeyPath(t, path);
  HKEY key = NULL;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_VOLATILE, 0, NULL, &key, &disposition) !=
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

void DeleteVolatileKey(TouchInstance* t) {
  if (!t->VolatileKeyCreated) return;
  WCHAR path[kVolatileKeyChars];
  VolatileKeyPath(t, path);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
  t->VolatileKeyCreated = FALSE;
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
  if (digits[0] >= TEXT('0') && digits[0] <= TEXT('9')) t->DeviceIndex = static_cast<LONG>(wcstoul(digits, NULL, 10));
  return TRUE;
}

// Whether the activation's parameter is an instance: its signature read without trusting the
// pointer, which comes from whoever activated the key and may point nowhere.
BOOL IsTouchInstance(LPCVOID p) {
  DWORD signature = 0;
  return p != NULL &&
         CeSafeCopyMemory(&signature, &static_cast<const TouchInstance*>(p)->Signature, sizeof signature) &&
         signature == TOUCH_INSTANCE_SIGNATURE;
}

}  // namespace

// A registry failure leaves a working device that is simply not announced. Only HIDDeviceAttach
// has an instance to give: an activation of the KRU key with anything else (a registry that
// lists it among the built-in devices, say) fails here instead of reading through it.
KR_EXPORT DWORD_PTR WINAPI KRU_Init(LPCWSTR activeKeyPath, LPCVOID busContext) {
  if (!IsTouchInstance(busContext)) return 0;
  TouchInstance* t = static_cast<TouchInstance*>(const_cast<void*>(busContext));
  if (ReadDeviceName(t, activeKeyPath) && WriteVolatileKey(t) && ParseDeviceIndex(t)) LinkTouchInstance(t);
  return reinterpret_cast<DWORD_PTR>(t);
}

// The instance stays allocated: its removal or the failed attach frees it.
KR_EXPORT BOOL WINAPI KRU_Deinit(DWORD_PTR deviceContext) {
  TouchInstance* t = reinterpret_cast<TouchInstance*>(deviceContext);
  DeleteVolatileKey(t);
  UnlinkTouchInstance(t);
  return TRUE;
}
