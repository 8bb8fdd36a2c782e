// Everything the class driver asks of a device over the default control pipe: the request
// routine, the class requests, the report descriptor, remote wakeup, clearing a halted
// endpoint, and string descriptors.
#include <windows.h>

#include <string.h>

#include "hid_records.h"

namespace {

// HID class requests (HID 1.11, 7.2).
const BYTE kGetReport = 0x01;
const BYTE kSetReport = 0x09;
const BYTE kSetIdle = 0x0A;
const BYTE kSetProtocol = 0x0B;
const BYTE kGetDescriptor = 0x06;
const WORD kReportDescriptor = 0x2200;  // descriptor type 0x22, index 0
const WORD kReportProtocol = 1;
const DWORD kMaxDataBytes = 65535;

void ReadOutcome(LPCUSB_FUNCS f, USB_TRANSFER t, PDWORD transferred, PDWORD usbError) {
  if (!f->GetTransferStatus(t, transferred, usbError)) *usbError = USB_ERROR_UNREADABLE;
}

// A request that waits without an event: the stack completes it before it returns.
DWORD WaitedRequest(HidInterface* hif, USB_DEVICE_REQUEST* setup, DWORD flags, PVOID data, PDWORD transferred) {
  DWORD usb_error = 0;
  return IssueRequest(hif->Funcs, hif->UsbDevice, NULL, flags, setup, data, transferred, INFINITE, &usb_error);
}

// Releases a transfer the stack returned for a standard request issued without a routine.
DWORD FinishStandardRequest(LPCUSB_FUNCS f, USB_TRANSFER t, PDWORD transferred) {
  DWORD done = 0, usb_error = 0;
  ReadOutcome(f, t, &done, &usb_error);
  f->CloseTransfer(t);
  if (transferred != NULL) *transferred = done;
  return usb_error;
}

}  // namespace

DWORD IssueRequest(LPCUSB_FUNCS funcs, USB_HANDLE device, HANDLE event, DWORD flags, USB_DEVICE_REQUEST* setup,
                   PVOID data, PDWORD transferred, DWORD timeout, PDWORD usbError) {
  if (funcs == NULL || device == NULL || setup == NULL || transferred == NULL || usbError == NULL) {
    return ERROR_INVALID_PARAMETER;
  }
  *transferred = 0;
  *usbError = 0;
  if (event != NULL) ResetEvent(event);
  USB_TRANSFER t = funcs->IssueVendorTransfer(device, event != NULL ? HidTransferComplete : NULL, event, flags,
                                              setup, data, 0);
  DWORD result = ERROR_SUCCESS;
  if (t == NULL) {
    result = ERROR_GEN_FAILURE;
  } else {
    if (event != NULL) {
      switch (WaitForSingleObject(event, timeout)) {
        case WAIT_OBJECT_0:  // complete
          break;
        case WAIT_TIMEOUT:  // given up: what arrived so far is reported
          result = ERROR_TIMEOUT;
          break;
        default:  // the wait itself failed
          result = ERROR_GEN_FAILURE;
          break;
      }
    }
    ReadOutcome(funcs, t, transferred, usbError);
    // Cancels a request still running; its completion routine has run when this returns, so the
    // caller may close the event and reuse the buffer.
    funcs->CloseTransfer(t);
    if (result == ERROR_SUCCESS && *usbError != USB_NO_ERROR) result = ERROR_GEN_FAILURE;
  }
  if (result != ERROR_SUCCESS) SetLastError(result);
  return result;
}

// Class requests go to the interface, or to the interrupt endpoint when the HID descriptor
// followed the endpoint descriptor.
USB_DEVICE_REQUEST ClassRequest(const HidInterface* hif, BYTE requestType, BYTE request, WORD value, WORD length) {
  USB_DEVICE_REQUEST r;
  r.bmRequestType = static_cast<UCHAR>(requestType | (hif->RequestsToInterface ? USB_REQUEST_FOR_INTERFACE
                                                                                : USB_REQUEST_FOR_ENDPOINT));
  r.bRequest = request;
  r.wValue = value;
  r.wIndex = hif->RequestsToInterface ? hif->Info->Descriptor.bInterfaceNumber : hif->InterruptEndpoint;
  r.wLength = length;
  return r;
}

DWORD SendSetIdle(HidInterface* hif, DWORD duration, BYTE reportId) {
  if (duration > 255) duration = 255;
  USB_DEVICE_REQUEST r = ClassRequest(hif, USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_CLASS, kSetIdle,
                                      static_cast<WORD>((duration << 8) | reportId), 0);
  DWORD transferred = 0;
  return WaitedRequest(hif, &r, USB_OUT_TRANSFER, NULL, &transferred);
}

DWORD SendSetProtocol(HidInterface* hif) {
  USB_DEVICE_REQUEST r =
      ClassRequest(hif, USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_CLASS, kSetProtocol, kReportProtocol, 0);
  DWORD transferred = 0;
  return WaitedRequest(hif, &r, USB_OUT_TRANSFER, NULL, &transferred);
}

BOOL ReadReportDescriptor(HidInterface* hif, PBYTE buffer, DWORD length) {
  USB_DEVICE_REQUEST r = ClassRequest(hif, USB_REQUEST_DEVICE_TO_HOST | USB_REQUEST_STANDARD, kGetDescriptor,
                                      kReportDescriptor, static_cast<WORD>(length));
  DWORD transferred = 0, usb_error = 0;
  DWORD result = IssueRequest(hif->Funcs, hif->UsbDevice, NULL, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, &r,
                              buffer, &transferred, INFINITE, &usb_error);
  return result == ERROR_SUCCESS && usb_error == USB_NO_ERROR && transferred == length;
}

void EnableRemoteWakeup(HidInterface* hif) {
  if ((ReadInterfaceFlags(hif) & HIF_REMOTE_WAKEUP) == 0) return;
  USB_TRANSFER t = hif->Funcs->SetFeature(hif->UsbDevice, NULL, NULL, USB_SEND_TO_DEVICE,
                                          USB_FEATURE_REMOTE_WAKEUP, 0);
  if (t != NULL) FinishStandardRequest(hif->Funcs, t, NULL);
}

void ClearEndpointHalt(HidInterface* hif) {
  USB_TRANSFER t = hif->Funcs->ClearFeature(hif->UsbDevice, NULL, NULL, USB_SEND_TO_ENDPOINT,
                                            USB_FEATURE_ENDPOINT_STALL, hif->InterruptEndpoint);
  if (t != NULL) FinishStandardRequest(hif->Funcs, t, NULL);
}

// GET_REPORT and SET_REPORT for a client. Byte 0 of the buffer is the report ID; the data stage
// uses the buffer from byte 1 on. Without a time limit no event is needed: the stack completes
// the request before it returns.
DWORD DeviceReportRequest(HidInterface* hif, BOOL get, DWORD reportType, PBYTE buffer, DWORD bufferSize,
                          PDWORD bytesReturned, DWORD timeout) {
  BYTE report_id = 0;
  if (!ReadCallerBytes(&report_id, buffer, 1)) return ERROR_INVALID_PARAMETER;
  DWORD data_bytes = bufferSize - 1;
  if (!get && data_bytes > kMaxDataBytes) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
  if (data_bytes > kMaxDataBytes) data_bytes = kMaxDataBytes;
  WORD value = static_cast<WORD>((reportType << 8) | report_id);
  USB_DEVICE_REQUEST r = get ? ClassRequest(hif, USB_REQUEST_DEVICE_TO_HOST | USB_REQUEST_CLASS, kGetReport, value,
                                            static_cast<WORD>(data_bytes))
                             : ClassRequest(hif, USB_REQUEST_HOST_TO_DEVICE | USB_REQUEST_CLASS, kSetReport, value,
                                            static_cast<WORD>(data_bytes));
  HANDLE event = NULL;
  if (timeout != INFINITE) {
    event = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (event == NULL) return GetLastError();
    if (timeout == 0) timeout = 1;
  }
  DWORD transferred = 0, usb_error = 0;
  // A short answer is not acceptable to GET_REPORT.
  DWORD result = IssueRequest(hif->Funcs, hif->UsbDevice, event, get ? USB_IN_TRANSFER : USB_OUT_TRANSFER, &r,
                              buffer + 1, &transferred, timeout, &usb_error);
  if (event != NULL) CloseHandle(event);
  if (get && !WriteCallerBytes(bytesReturned, &transferred, sizeof transferred)) return ERROR_INVALID_PARAMETER;
  return result;
}

namespace {

// One string descriptor into a 256-byte buffer; the number of bytes received in *received.
DWORD ReadString(HidInterface* hif, BYTE index, WORD language, BYTE* buffer, DWORD* received) {
  USB_TRANSFER t = hif->Funcs->GetDescriptor(hif->UsbDevice, NULL, NULL, USB_SHORT_TRANSFER_OK,
                                             USB_STRING_DESCRIPTOR_TYPE, index, language, 255, buffer);
  if (t == NULL) {
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;  // never a success by accident
  }
  DWORD usb_error = FinishStandardRequest(hif->Funcs, t, received);
  if (usb_error == USB_STALL_ERROR) return ERROR_NOT_SUPPORTED;
  if (usb_error != USB_NO_ERROR) return ERROR_GEN_FAILURE;
  if (*received < 2 || buffer[1] != USB_STRING_DESCRIPTOR_TYPE) return ERROR_GEN_FAILURE;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadStringDescriptor(HidInterface* hif, DWORD kind, DWORD index, LPWSTR buffer, DWORD bufferChars,
                           PDWORD charsReturned) {
  if (kind == HID_STRING_INDEXED && index > 255) return ERROR_INVALID_PARAMETER;
  if (kind >= HID_STRING_MANUFACTURER && kind <= HID_STRING_SERIAL_NUMBER) {
    LPCUSB_DEVICE_INFO info = hif->Funcs->GetDeviceInfo(hif->UsbDevice);
    if (info == NULL) return ERROR_GEN_FAILURE;
    const USB_DEVICE_DESCRIPTOR& d = info->Descriptor;
    index = kind == HID_STRING_MANUFACTURER ? d.iManufacturer : kind == HID_STRING_PRODUCT ? d.iProduct : d.iSerialNumber;
  } else if (kind != HID_STRING_INDEXED) {
    index = 0;
  }
  if (index == 0) return ERROR_NOT_FOUND;
  BYTE descriptor[256];
  DWORD received = 0;
  DWORD result = ReadString(hif, 0, 0, descriptor, &received);
  if (result != ERROR_SUCCESS) return result;
  if (received < 4) return ERROR_GEN_FAILURE;  // the first language ID never arrived
  WORD language = static_cast<WORD>(descriptor[2] | (descriptor[3] << 8));
  result = ReadString(hif, static_cast<BYTE>(index), language, descriptor, &received);
  if (result != ERROR_SUCCESS) return result;
  // A length byte that claims more than arrived counts only the characters that did.
  DWORD length = descriptor[0] < received ? descriptor[0] : received;
  DWORD chars = length < 2 ? 0 : (length - 2) / 2;
  if (!WriteCallerBytes(charsReturned, &chars, sizeof chars)) return ERROR_INVALID_PARAMETER;
  if (buffer == NULL) return ERROR_SUCCESS;
  // A longer string is cut to bufferChars - 1 characters and the terminator.
  WCHAR text[128];
  DWORD copy = chars < bufferChars ? chars : (bufferChars > 0 ? bufferChars - 1 : 0);
  memcpy(text, descriptor + 2, copy * sizeof(WCHAR));
  if (bufferChars > 0) text[copy] = 0;
  if (bufferChars > 0 && !WriteCallerBytes(buffer, text, (copy + 1) * sizeof(WCHAR))) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}
