// The KRU stream devices, one per touch screen (KRU1:, KRU2:, ...): the settings record, pointer
// output suspension and the test tone. The device and open contexts are the TouchInstance;
// KRU_Init and KRU_Deinit belong to the touch screen's lifecycle (kru_lifecycle.cpp).
#include <windows.h>

#include <string.h>

#include "kr_export.h"
#include "touch_instance.h"

namespace {

// Every FALSE or -1 result leaves a last error: ERROR_INVALID_PARAMETER for a missing or short
// buffer, ERROR_NOT_SUPPORTED for what the device does not do, and a failed transfer's own code.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL GetSettingsRecord(TouchInstance* t, PBYTE out, DWORD out_length, PDWORD returned) {
  if (out == NULL || out_length < SETTINGS_RECORD_SIZE) return Fail(ERROR_INVALID_PARAMETER);
  EnterCriticalSection(&t->RecordLock);
  BOOL ok = ReadSettingsRecord(t);
  if (ok) {
    memcpy(out, t->Record, SETTINGS_RECORD_SIZE);
    if (returned != NULL) *returned = SETTINGS_RECORD_SIZE;
  }
  LeaveCriticalSection(&t->RecordLock);
  return ok;
}

// A failed write keeps the new bytes in the buffer and the working options as they were.
BOOL SetSettingsRecord(TouchInstance* t, PBYTE in, DWORD in_length, PDWORD returned) {
  if (in == NULL || in_length < SETTINGS_RECORD_SIZE) return Fail(ERROR_INVALID_PARAMETER);
  EnterCriticalSection(&t->RecordLock);
  memcpy(t->Record, in, SETTINGS_RECORD_SIZE);
  if (returned != NULL) *returned = 0;
  BOOL ok = WriteSettingsRecord(t);
  if (ok) RefreshWorkingOptions(t);
  LeaveCriticalSection(&t->RecordLock);
  return ok;
}

}  // namespace

KR_EXPORT DWORD_PTR WINAPI KRU_Open(DWORD_PTR deviceContext, DWORD, DWORD) { return deviceContext; }
KR_EXPORT BOOL WINAPI KRU_Close(DWORD_PTR) { return TRUE; }
KR_EXPORT DWORD WINAPI KRU_Read(DWORD_PTR, LPVOID, DWORD) { return 0; }
KR_EXPORT DWORD WINAPI KRU_Write(DWORD_PTR, LPCVOID, DWORD) { return 0; }
KR_EXPORT DWORD WINAPI KRU_Seek(DWORD_PTR, long, WORD) {
  Fail(ERROR_NOT_SUPPORTED);
  return 0xFFFFFFFF;
}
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
      return Fail(ERROR_NOT_SUPPORTED);
  }
}
