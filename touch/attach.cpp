// A touch screen's life: HIDDeviceAttach builds its instance, HIDDeviceNotifications takes it
// down again when the class driver reports the device gone.
#include <windows.h>

#include <string.h>

#include "kr_export.h"
#include "touch_instance.h"

namespace {

const WCHAR kIniName[] = TEXT("IniName");
const WCHAR kIniData[] = TEXT("IniData");  // 16 bytes with its terminator; nothing reads it

const DWORD kReportQueueSlots = 1024;  // reports wait rather than get lost while a sound plays

// A zero-filled instance with its locks ready, or null.
TouchInstance* NewTouchInstance() {
  TouchInstance* t = static_cast<TouchInstance*>(LocalAlloc(LPTR, sizeof(TouchInstance)));
  if (t == NULL) return NULL;
  InitializeCriticalSection(&t->RecordLock);
  InitializeCriticalSection(&t->StateLock);
  return t;
}

void ReadOptionsAtAttach(TouchInstance* t) {
  EnterCriticalSection(&t->RecordLock);
  if (ReadSettingsRecord(t)) {
    RefreshWorkingOptions(t);
    WriteSettingsRecord(t);  // the controller gets Reserved1 = 0 at every attach
  } else {
    SetDefaultOptions(t);  // and nothing is written to a controller that does not answer
  }
  LeaveCriticalSection(&t->RecordLock);
}

HANDLE ActivateStreamDevice(TouchInstance* t) {
  REGINI entry;
  entry.lpszVal = kIniName;
  entry.lpData = reinterpret_cast<LPBYTE>(const_cast<WCHAR*>(kIniData));
  entry.dwLen = sizeof kIniData;
  entry.dwType = REG_SZ;
  return ActivateDeviceEx(KRTOUCH_DRIVER_KEY, &entry, 1, t);
}

}  // namespace

// Deactivating the stream device runs KRU_Deinit, which withdraws the touch screen.
void FreeTouchInstance(TouchInstance* instance) {
  if (instance->StreamDevice != NULL) {
    DeactivateDevice(instance->StreamDevice);
    instance->StreamDevice = NULL;
  }
  if (instance->Record != NULL) LocalFree(instance->Record);
  DeleteCriticalSection(&instance->StateLock);
  DeleteCriticalSection(&instance->RecordLock);
  instance->Signature = 0;
  LocalFree(instance);
}

KR_EXPORT BOOL HIDDeviceAttach(HidClient* handle, const HidClientTable* table, const CollectionIds* ids, PVOID,
                               PVOID* contextSlot, DWORD) {
  TouchInstance* t = NewTouchInstance();
  if (t == NULL) return FALSE;
  t->Signature = TOUCH_INSTANCE_SIGNATURE;
  t->Handle = handle;
  t->Table = table;
  t->VendorId = ids->VendorId;
  t->ProductId = ids->ProductId;
  t->ReleaseNumber = ids->ReleaseNumber;
  t->Record = static_cast<DeviceSettingsRecord*>(LocalAlloc(LPTR, SETTINGS_RECORD_SIZE));
  if (t->Record == NULL) {
    FreeTouchInstance(t);
    return FALSE;
  }
  table->SetReportQueueSize(handle, kReportQueueSlots);
  ReadOptionsAtAttach(t);
  NdisInitializeTimer(&t->RightButtonTimer, RightButtonTimerProc, t);
  t->StreamDevice = ActivateStreamDevice(t);
  if (t->StreamDevice == NULL) {
    FreeTouchInstance(t);
    return FALSE;
  }
  t->ReportThread = CreateThread(NULL, 0, ReportThreadProc, t, 0, NULL);
  if (t->ReportThread == NULL) {
    FreeTouchInstance(t);
    return FALSE;
  }
  *contextSlot = t;
  return TRUE;
}

KR_EXPORT BOOL HIDDeviceNotifications(DWORD code, DWORD_PTR, PVOID context) {
  TouchInstance* t = static_cast<TouchInstance*>(context);
  if (t == NULL || t->Signature != TOUCH_INSTANCE_SIGNATURE || code != HID_NOTIFY_DEVICE_REMOVED) return FALSE;
  // The report thread ends once ReadInputReport reports the removal, after the queued reports;
  // from now on they become pointer events without a tone.
  InterlockedExchange(&t->Removed, 1);
  WaitForSingleObject(t->ReportThread, INFINITE);
  CloseHandle(t->ReportThread);
  t->ReportThread = NULL;
  StopRightButtonTimer(t);
  // From here nothing else touches the instance: release what the window system still holds.
  DWORD flags = 0;
  EnterCriticalSection(&t->StateLock);
  ButtonChangeFlags(&flags, t, 0);
  LeaveCriticalSection(&t->StateLock);
  EmitPointer(flags, 0, 0);
  FreeTouchInstance(t);
  return TRUE;
}
