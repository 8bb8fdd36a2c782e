// USBDeviceAttach: a HID interface from the stack's call to a running device.
#include <windows.h>

#include <string.h>

#include "../hid_records.h"
#include "../registration.h"
#include "kr_export.h"

namespace {

const BYTE kBootSubclass = 1;
// Slots per collection at the start. With an input report length of 9, a queue's data block begins
// at 10 x 9 = 90 bytes; QueueResize can replace it later.
const DWORD kInitialQueueSlots = 10;
const DWORD kHidDescriptorMinBytes = 9;  // HID 1.11, 6.2.1: bLength up to wDescriptorLength

// The HID descriptor: after the interface descriptor, or else after the first endpoint's.
BOOL LocateHidDescriptor(HidInterface* hif, DWORD* reportDescriptorLength) {
  LPCUSB_INTERFACE info = hif->Info;
  const BYTE* hid = NULL;
  DWORD bytes = 0;
  if (info->lpbExtra != NULL && info->cbExtra > 0) {
    hid = info->lpbExtra, bytes = info->cbExtra;
    hif->RequestsToInterface = TRUE;
  } else if (info->lpEndpoints[0].lpbExtra != NULL && info->lpEndpoints[0].cbExtra > 0) {
    hid = info->lpEndpoints[0].lpbExtra, bytes = info->lpEndpoints[0].cbExtra;
    hif->RequestsToInterface = FALSE;
  } else {
    return FALSE;
  }
  if (bytes < kHidDescriptorMinBytes) return FALSE;  // too short to hold the descriptor's length
  *reportDescriptorLength = static_cast<DWORD>(hid[7] | (hid[8] << 8));
  return TRUE;
}

// The first IN endpoint that is not a control endpoint.
BOOL OpenInterruptPipe(HidInterface* hif) {
  LPCUSB_INTERFACE info = hif->Info;
  for (DWORD i = 0; i < info->Descriptor.bNumEndpoints; ++i) {
    const USB_ENDPOINT_DESCRIPTOR& e = info->lpEndpoints[i].Descriptor;
    if ((e.bEndpointAddress & USB_ENDPOINT_DIRECTION_IN) == 0 ||
        (e.bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_CONTROL) {
      continue;
    }
    hif->InterruptPipe = hif->Funcs->OpenPipe(hif->UsbDevice, &e);
    hif->InterruptEndpoint = e.bEndpointAddress;
    return hif->InterruptPipe != NULL;
  }
  return FALSE;
}

// "QueuedTransferCount", clamped to 1-64; anything but a 4-byte number leaves the count alone.
void ReadTransferCount() {
  HKEY key = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassKey, 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExW(key, kTransferCountValue, NULL, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value) {
    if (value < HID_MIN_TRANSFER_COUNT) value = HID_MIN_TRANSFER_COUNT;
    if (value > HID_MAX_TRANSFER_COUNT) value = HID_MAX_TRANSFER_COUNT;
    g_InterruptTransferCount = static_cast<BYTE>(value);
  }
  RegCloseKey(key);
}

// Parses the descriptor, and makes one queue and one client record per collection.
BOOL BuildCollections(HidDevice* device, PBYTE descriptor, DWORD length) {
  if (HidP_GetCollectionDescription(descriptor, length, NonPagedPool, &device->Description) < 0) return FALSE;
  device->DescriptionFilled = TRUE;
  ULONG n = device->Description.CollectionDescLength;
  device->Queues = static_cast<ReportQueue*>(LocalAlloc(LPTR, sizeof(ReportQueue) * (n ? n : 1)));
  device->Clients = static_cast<HidClient*>(LocalAlloc(LPTR, sizeof(HidClient) * (n ? n : 1)));
  if (device->Queues == NULL || device->Clients == NULL) return FALSE;
  for (ULONG i = 0; i < n; ++i) {
    const HIDP_COLLECTION_DESC& c = device->Description.CollectionDesc[i];
    QueueCreate(&device->Queues[i]);
    if (!QueueInit(&device->Queues[i], kInitialQueueSlots, c.InputLength)) return FALSE;
    HidClient& client = device->Clients[i];
    client.Signature = HID_CLIENT_SIGNATURE;
    client.Device = device;
    client.PreparsedData = c.PreparsedData;
    client.Queue = &device->Queues[i];
  }
  return TRUE;
}

BOOL BuildDevice(HidInterface* hif, PBYTE descriptor, DWORD length, const USB_DEVICE_DESCRIPTOR& dd) {
  HidDevice* device = static_cast<HidDevice*>(LocalAlloc(LPTR, sizeof(HidDevice)));
  if (device == NULL) return FALSE;
  device->Signature = HID_DEVICE_SIGNATURE;
  device->Interface = hif;
  if (!BuildCollections(device, descriptor, length)) {
    TearDownDevice(device);  // no client has been loaded yet
    return FALSE;
  }
  const HIDP_DEVICE_DESC& d = device->Description;
  for (ULONG i = 0; i < d.ReportIDsLength; ++i) {
    if (d.ReportIDs[i].InputLength > hif->MaxInputLength) hif->MaxInputLength = d.ReportIDs[i].InputLength;
  }
  SendSetIdle(hif, 0, 0);
  CollectionIds base = {dd.idVendor, dd.idProduct, dd.bcdDevice, hif->Info->Descriptor.bInterfaceNumber, 0, 0, 0};
  hif->Device = device;
  LoadClients(device, &base);
  return TRUE;
}

HidInterface* NewInterface(USB_HANDLE device, LPCUSB_FUNCS funcs, LPCUSB_INTERFACE info) {
  HidInterface* hif = static_cast<HidInterface*>(LocalAlloc(LPTR, sizeof(HidInterface)));
  if (hif == NULL) return NULL;
  hif->Signature = HID_INTERFACE_SIGNATURE;
  InitializeCriticalSection(&hif->Lock);
  hif->UsbDevice = device;
  hif->Funcs = funcs;
  hif->Info = info;
  return hif;
}

}  // namespace

// Shared by all interfaces. Each interrupt thread reads it once at its start, so a later change
// reaches only threads started afterwards.
BYTE g_InterruptTransferCount = HID_DEFAULT_TRANSFER_COUNT;

// Every failing step tears down what was built so far.
BOOL SetUpInterface(HidInterface* hif) {
  LPCUSB_DEVICE_INFO info = hif->Funcs->GetDeviceInfo(hif->UsbDevice);
  if (info == NULL) return FALSE;
  hif->Instance = ActivateDeviceEx(kInstanceKey, NULL, 0, const_cast<WCHAR*>(kClassKey));
  if (hif->Instance == NULL || hif->Info->lpEndpoints == NULL || hif->Info->Descriptor.bNumEndpoints == 0) {
    return FALSE;
  }
  DWORD descriptor_length = 0;
  if (!LocateHidDescriptor(hif, &descriptor_length) || !OpenInterruptPipe(hif)) return FALSE;
  if (hif->Info->Descriptor.bInterfaceSubClass == kBootSubclass) SendSetProtocol(hif);
  PBYTE descriptor = static_cast<PBYTE>(LocalAlloc(LMEM_FIXED, descriptor_length ? descriptor_length : 1));
  if (descriptor == NULL) return FALSE;
  BOOL ok = ReadReportDescriptor(hif, descriptor, descriptor_length);
  if (ok && info->lpActiveConfig != NULL && (info->lpActiveConfig->Descriptor.bmAttributes & USB_CONFIG_REMOTE_WAKEUP)) {
    SetInterfaceFlag(hif, HIF_REMOTE_WAKEUP);
  }
  if (ok) ReadTransferCount();
  ok = ok && BuildDevice(hif, descriptor, descriptor_length, info->Descriptor);
  if (ok) SetInterfaceFlag(hif, HIF_DEVICE_BUILT);
  // A device without input reports runs without an interrupt thread.
  if (ok && hif->MaxInputLength != 0) ok = StartInterruptThread(hif);
  LocalFree(descriptor);
  return ok;
}

KR_EXPORT BOOL WINAPI USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                      LPCWSTR, LPBOOL fAcceptControl, LPCUSB_DRIVER_SETTINGS, DWORD) {
  *fAcceptControl = FALSE;
  if (lpInterface == NULL || lpInterface->Descriptor.bInterfaceClass != HID_INTERFACE_CLASS) return FALSE;
  *fAcceptControl = TRUE;  // claimed from here on, also when the setup fails
  HidInterface* hif = NewInterface(hDevice, lpUsbFuncs, lpInterface);
  if (hif == NULL) return FALSE;
  // Without the removal notification the interface could never be taken down: that fails too.
  if (!SetUpInterface(hif) || !lpUsbFuncs->RegisterNotificationRoutine(hDevice, HidRemovalNotification, hif)) {
    TearDownInterface(hif);
    return FALSE;
  }
  return TRUE;
}
