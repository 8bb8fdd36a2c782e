// What KRCLASS makes itself known by, in one place: its identifier with the USB stack, the
// interface class it serves, the two registry keys that describe its stream instances, and the
// interrupt transfer count that it installs and starts with.
#pragma once

#include <windows.h>

#define HID_INTERFACE_CLASS 3         // the USB class code of HID interfaces
#define HID_DEFAULT_TRANSFER_COUNT 2  // "QueuedTransferCount" as installed; also the count at load
#define HID_MIN_TRANSFER_COUNT 1
#define HID_MAX_TRANSFER_COUNT 64

const WCHAR kDriverId[] = TEXT("KrHid_Class");
// Named by the per-interface stream instances: this library, no prefix (Init, Deinit).
const WCHAR kInstanceKey[] = TEXT("Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Instance");
// Named by the one class device: this library, prefix "HID"; it also holds the transfer count.
const WCHAR kClassKey[] = TEXT("Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Class");
const WCHAR kTransferCountValue[] = TEXT("QueuedTransferCount");
