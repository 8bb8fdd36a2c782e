// The six operations of the client table. Each checks the handle first (ERROR_INVALID_HANDLE),
// then its other arguments in order.
#include <windows.h>

#include "hid_records.h"

namespace {

BOOL ValidHandle(const HidClient* h) { return h != NULL && h->Signature == HID_CLIENT_SIGNATURE; }

HidInterface* InterfaceOf(HidClient* h) { return h->Device->Interface; }

BOOL ValidReportType(DWORD type) {
  return type == HID_REPORT_TYPE_INPUT || type == HID_REPORT_TYPE_OUTPUT || type == HID_REPORT_TYPE_FEATURE;
}

DWORD GetDeviceReport(HidClient* handle, DWORD reportType, PBYTE buffer, DWORD bufferSize, PDWORD bytesReturned,
                      DWORD timeout) {
  if (!ValidHandle(handle)) return ERROR_INVALID_HANDLE;
  if (buffer == NULL || bytesReturned == NULL || bufferSize == 0 || !ValidReportType(reportType)) {
    return ERROR_INVALID_PARAMETER;
  }
  DWORD none = 0;
  if (!WriteCallerBytes(bytesReturned, &none, sizeof none)) return ERROR_INVALID_PARAMETER;
  return DeviceReportRequest(InterfaceOf(handle), TRUE, reportType, buffer, bufferSize, bytesReturned, timeout);
}

DWORD SetDeviceReport(HidClient* handle, DWORD reportType, PBYTE buffer, DWORD bufferSize, DWORD timeout) {
  if (!ValidHandle(handle)) return ERROR_INVALID_HANDLE;
  if (buffer == NULL || bufferSize == 0 || !ValidReportType(reportType)) return ERROR_INVALID_PARAMETER;
  return DeviceReportRequest(InterfaceOf(handle), FALSE, reportType, buffer, bufferSize, NULL, timeout);
}

DWORD ReadInputReport(HidClient* handle, PBYTE buffer, DWORD bufferSize, PDWORD bytesReturned, HANDLE cancelEvent,
                      DWORD timeout) {
  if (!ValidHandle(handle)) return ERROR_INVALID_HANDLE;
  if (buffer == NULL || bytesReturned == NULL) return ERROR_INVALID_PARAMETER;
  return QueueRead(handle->Queue, buffer, bufferSize, bytesReturned, cancelEvent, timeout);
}

DWORD GetDeviceString(HidClient* handle, DWORD kind, DWORD index, LPWSTR buffer, DWORD bufferChars,
                      PDWORD charsReturned) {
  if (!ValidHandle(handle)) return ERROR_INVALID_HANDLE;
  if (charsReturned == NULL || (kind == HID_STRING_INDEXED && (index == 0 || index > 255))) {
    return ERROR_INVALID_PARAMETER;
  }
  return ReadStringDescriptor(InterfaceOf(handle), kind, index, buffer, bufferChars, charsReturned);
}

DWORD GetReportQueueSize(HidClient* handle, PDWORD slots) {
  if (!ValidHandle(handle)) return ERROR_INVALID_HANDLE;
  if (slots == NULL) return ERROR_INVALID_PARAMETER;
  DWORD capacity = QueueCapacity(handle->Queue);
  return WriteCallerBytes(slots, &capacity, sizeof capacity) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// The queued reports are discarded; on failure the old queue stays as it was.
DWORD SetReportQueueSize(HidClient* handle, DWORD slots) {
  if (!ValidHandle(handle)) return ERROR_INVALID_HANDLE;
  if (slots == 0) return ERROR_INVALID_PARAMETER;
  return QueueResize(handle->Queue, slots);
}

}  // namespace

// Entries are positional, so their order must match HidClientTable. The extern declaration in
// hid_records.h gives this const object external linkage, which client_loading.cpp needs to pass
// it to HIDDeviceAttach.
const HidClientTable g_ClientTable = {
    HID_CLIENT_TABLE_SIZE, GetDeviceReport,    SetDeviceReport,    ReadInputReport,
    GetDeviceString,       GetReportQueueSize, SetReportQueueSize,
};
