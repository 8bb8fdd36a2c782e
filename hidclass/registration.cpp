// Registration with the USB stack (for every interface of the HID class) and the registry keys
// that describe KRCLASS's stream instances.
#include <windows.h>

#include "hid_records.h"
#include "kr_export.h"
#include "registration.h"

namespace {

const WCHAR kDll[] = TEXT("KRCLASS.DLL");
const WCHAR kPrefix[] = TEXT("HID");
const DWORD kQueuedTransferCount = HID_DEFAULT_TRANSFER_COUNT;

// Every HID-class interface of every device.
const USB_DRIVER_SETTINGS kSettings = {
    sizeof(USB_DRIVER_SETTINGS),
    USB_NO_INFO,  // vendor
    USB_NO_INFO,  // product
    USB_NO_INFO,  // release
    USB_NO_INFO,  // device class
    USB_NO_INFO,  // device subclass
    USB_NO_INFO,  // device protocol
    HID_INTERFACE_CLASS,
    USB_NO_INFO,  // interface subclass
    USB_NO_INFO,  // interface protocol
};

// One value to write; a null name ends a list.
typedef struct RegValueEntry {
  LPCWSTR Name;
  DWORD Type;
  DWORD Size;  // computed when writing
  const void* Data;
} RegValueEntry;

DWORD ValueSize(const RegValueEntry& e) {
  switch (e.Type) {
    case REG_SZ:
      return static_cast<DWORD>((wcslen(static_cast<LPCWSTR>(e.Data)) + 1) * sizeof(WCHAR));
    case REG_DWORD:
      return sizeof(DWORD);
    case REG_MULTI_SZ: {
      DWORD chars = 0;
      for (LPCWSTR s = static_cast<LPCWSTR>(e.Data); *s != 0; s += wcslen(s) + 1) chars += wcslen(s) + 1;
      return (chars + 1) * sizeof(WCHAR);
    }
    default:
      return 0;
  }
}

BOOL WriteKey(LPCWSTR path, RegValueEntry* values, BOOL overwrite) {
  if (path == NULL || values == NULL) return FALSE;
  HKEY key = NULL;
  if (!overwrite && RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return TRUE;
  }
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, 0, NULL, &key,
                      &disposition) != ERROR_SUCCESS) {
    return FALSE;
  }
  BOOL ok = TRUE;
  for (RegValueEntry* e = values; ok && e->Name != NULL; ++e) {
    e->Size = ValueSize(*e);
    ok = e->Size != 0 && RegSetValueExW(key, e->Name, 0, e->Type, static_cast<const BYTE*>(e->Data), e->Size) ==
                             ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

KR_EXPORT BOOL WINAPI USBInstallDriver(LPCWSTR szDriverLibFile) {
  if (!RegisterClientDriverID(kDriverId)) return FALSE;
  if (!RegisterClientSettings(szDriverLibFile, kDriverId, NULL, &kSettings)) {
    UnRegisterClientDriverID(kDriverId);
    return FALSE;
  }
  RegValueEntry instance[] = {{TEXT("Dll"), REG_SZ, 0, kDll}, {NULL, 0, 0, NULL}};
  RegValueEntry class_values[] = {{TEXT("Dll"), REG_SZ, 0, kDll},
                                  {TEXT("Prefix"), REG_SZ, 0, kPrefix},
                                  {kTransferCountValue, REG_DWORD, 0, &kQueuedTransferCount},
                                  {NULL, 0, 0, NULL}};
  // A key that cannot be written leaves the other unwritten; the install still succeeds.
  if (WriteKey(kInstanceKey, instance, TRUE)) WriteKey(kClassKey, class_values, TRUE);
  return TRUE;
}

KR_EXPORT BOOL WINAPI USBUnInstallDriver(void) {
  BOOL result = UnRegisterClientSettings(kDriverId, NULL, &kSettings);
  if (result == TRUE) return UnRegisterClientDriverID(kDriverId);
  return result;
}
