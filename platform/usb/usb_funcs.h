// Shared by the function table's operations: finding the running stack and the records behind
// handles. Each lookup counts as a call concerning the device (UsbFaults::RemoveOnCall) and, when
// it fails, sets the last error.
#pragma once

#include <usbdi.h>

#include "usb/usb_core.h"

namespace sim::usb {

UsbCore& RunningStack();

// With core.mu held. Null: ERROR_INVALID_HANDLE.
std::shared_ptr<Device> FindDevice(UsbCore& core, USB_HANDLE h) KR_REQUIRES(core.mu);
// A pipe and its device; null: ERROR_INVALID_HANDLE.
std::shared_ptr<Pipe> FindPipe(UsbCore& core, USB_PIPE h, std::shared_ptr<Device>* device) KR_REQUIRES(core.mu);
TransferPtr FindTransfer(UsbCore& core, USB_TRANSFER h) KR_REQUIRES(core.mu);

// Null with the last error set: the operations' common failure.
template <class H>
H Fail(DWORD error) {
  SetLastError(error);
  return H{};
}

// The operations of the function table (usbdi.h documents them).
namespace funcs {
LPCUSB_DEVICE_INFO WINAPI GetDeviceInfo(USB_HANDLE hDevice);
BOOL WINAPI RegisterNotificationRoutine(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID parameter);
BOOL WINAPI UnRegisterNotificationRoutine(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID parameter);
USB_PIPE WINAPI OpenPipe(USB_HANDLE hDevice, LPCUSB_ENDPOINT_DESCRIPTOR lpEndpointDescriptor);
BOOL WINAPI ClosePipe(USB_PIPE hPipe);
BOOL WINAPI ResetPipe(USB_PIPE hPipe);
BOOL WINAPI IsPipeHalted(USB_PIPE hPipe, LPBOOL lpbHalted);
BOOL WINAPI AbortPipeTransfers(USB_PIPE hPipe, DWORD dwFlags);
USB_TRANSFER WINAPI IssueInterruptTransfer(USB_PIPE hPipe, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                           DWORD dwFlags, DWORD dwBufferSize, LPVOID lpvBuffer, ULONG);
USB_TRANSFER WINAPI IssueVendorTransfer(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                        DWORD dwFlags, LPCUSB_DEVICE_REQUEST lpControlHeader, LPVOID lpvBuffer, ULONG);
USB_TRANSFER WINAPI GetDescriptor(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                  DWORD dwFlags, UCHAR bType, UCHAR bIndex, WORD wLanguage, WORD wLength,
                                  LPVOID lpvBuffer);
USB_TRANSFER WINAPI SetFeature(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter, DWORD dwFlags,
                               WORD wFeature, UCHAR bIndex);
USB_TRANSFER WINAPI ClearFeature(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID parameter,
                                 DWORD dwFlags, WORD wFeature, UCHAR bIndex);
BOOL WINAPI GetTransferStatus(USB_TRANSFER hTransfer, LPDWORD lpdwBytesTransferred, LPDWORD lpdwError);
BOOL WINAPI IsTransferComplete(USB_TRANSFER hTransfer);
BOOL WINAPI CloseTransfer(USB_TRANSFER hTransfer);
}  // namespace funcs

}  // namespace sim::usb
