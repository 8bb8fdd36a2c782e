// The completion routine of every transfer a thread waits for: it sets the event it was given.
#include <windows.h>

#include "hid_records.h"

DWORD WINAPI HidTransferComplete(LPVOID event) {
  if (event == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR_INVALID_HANDLE;
  }
  SetEvent(static_cast<HANDLE>(event));
  return ERROR_SUCCESS;
}
