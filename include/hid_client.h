// The contract between the HID class driver and its client libraries: the table of six
// operations, the client handle, the identifiers of a collection, and the two entry points that
// every client library exports.
#pragma once

#include <windows.h>

#include "compile_assert.h"

// One top-level collection as the class driver hands it to a client. Opaque to clients: they pass
// it back as the first argument of every operation.
struct HidClient;

// The identifiers of a collection, valid only during HIDDeviceAttach.
typedef struct CollectionIds {
  DWORD VendorId;
  DWORD ProductId;
  DWORD ReleaseNumber;     // the device descriptor's device release
  DWORD InterfaceNumber;
  DWORD CollectionNumber;  // as the HID parser numbers the top-level collections
  DWORD UsagePage;
  DWORD Usage;
} CollectionIds;
KR_COMPILE_ASSERT(sizeof(CollectionIds) == 28, seven_32_bit_values);

// Report types, as the HID standard numbers them.
#define HID_REPORT_TYPE_INPUT 1
#define HID_REPORT_TYPE_OUTPUT 2
#define HID_REPORT_TYPE_FEATURE 3

// String kinds of GetDeviceString.
#define HID_STRING_INDEXED 0
#define HID_STRING_MANUFACTURER 1
#define HID_STRING_PRODUCT 2
#define HID_STRING_SERIAL_NUMBER 3

#define HID_NO_TIMEOUT 0xFFFFFFFFu
#define HID_NOTIFY_DEVICE_REMOVED 1  // the only code HIDDeviceNotifications receives

// Every operation returns 0 or a platform error code: ERROR_INVALID_HANDLE (a null or foreign
// handle, checked first), ERROR_GEN_FAILURE (not accepted, a failed wait, a USB error),
// ERROR_NOT_SUPPORTED (a stalled string request), ERROR_INVALID_PARAMETER (bad arguments or a
// caller buffer that cannot be read or written), ERROR_NOT_FOUND (no such string),
// ERROR_CANCELLED (the cancel event), ERROR_TIMEOUT, ERROR_DEVICE_REMOVED, and
// ERROR_MESSAGE_EXCEEDS_MAX_SIZE (more than 65535 data bytes in one set-report). A failed
// platform call (an event, an allocation) gives the platform's own code.
typedef DWORD (*PFN_HID_GET_DEVICE_REPORT)(HidClient* handle, DWORD reportType, PBYTE buffer, DWORD bufferSize,
                                          PDWORD bytesReturned, DWORD timeout);
typedef DWORD (*PFN_HID_SET_DEVICE_REPORT)(HidClient* handle, DWORD reportType, PBYTE buffer, DWORD bufferSize,
                                          DWORD timeout);
typedef DWORD (*PFN_HID_READ_INPUT_REPORT)(HidClient* handle, PBYTE buffer, DWORD bufferSize, PDWORD bytesReturned,
                                          HANDLE cancelEvent, DWORD timeout);
typedef DWORD (*PFN_HID_GET_DEVICE_STRING)(HidClient* handle, DWORD kind, DWORD index, LPWSTR buffer,
                                          DWORD bufferChars, PDWORD charsReturned);
typedef DWORD (*PFN_HID_GET_REPORT_QUEUE_SIZE)(HidClient* handle, PDWORD slots);
typedef DWORD (*PFN_HID_SET_REPORT_QUEUE_SIZE)(HidClient* handle, DWORD slots);

typedef struct HidClientTable {
  DWORD Size;                                     // 28 on the target: this field and six entry points
  PFN_HID_GET_DEVICE_REPORT GetDeviceReport;      // a report read through a control request
  PFN_HID_SET_DEVICE_REPORT SetDeviceReport;      // a report sent through a control request
  PFN_HID_READ_INPUT_REPORT ReadInputReport;      // the oldest queued input report of the collection
  PFN_HID_GET_DEVICE_STRING GetDeviceString;      // a string descriptor of the device
  PFN_HID_GET_REPORT_QUEUE_SIZE GetReportQueueSize;
  PFN_HID_SET_REPORT_QUEUE_SIZE SetReportQueueSize;
} HidClientTable;
#define HID_CLIENT_TABLE_SIZE 28
#if !defined(__LP64__) && !defined(_WIN64)
KR_COMPILE_ASSERT(sizeof(HidClientTable) == HID_CLIENT_TABLE_SIZE, a_size_field_and_six_32_bit_entry_points);
#endif

// Exported by every client library, found by name. HIDDeviceAttach returns exactly 1 to take the
// collection; it stores its context in *contextSlot. HIDDeviceNotifications receives
// HID_NOTIFY_DEVICE_REMOVED with that context; when it returns, the handle is dead.
typedef BOOL (*PFN_HID_DEVICE_ATTACH)(HidClient* handle, const HidClientTable* table, const CollectionIds* ids,
                                      PVOID preparsedData, PVOID* contextSlot, DWORD reserved);
typedef BOOL (*PFN_HID_DEVICE_NOTIFICATIONS)(DWORD code, DWORD_PTR parameter, PVOID context);
