// The USB driver stack as a client driver sees it: the descriptors and information records the
// stack hands out, the function table it passes to USBDeviceAttach, the client driver's own entry
// points, and the usbd exports for registering client drivers. Our own declarations, written for
// this project; the simulated machine implements them in platform/usb.
//
// Rules every operation keeps:
//   - Handles (USB_HANDLE, USB_PIPE, USB_TRANSFER) are opaque; their values fit in 32 bits and are
//     never reused, so a stale handle fails (FALSE or null, last error ERROR_INVALID_HANDLE)
//     instead of reaching another object.
//   - A transfer issued with a completion routine returns at once; the routine runs exactly once
//     on a thread of the stack, when the transfer completes, is cancelled by CloseTransfer or
//     AbortPipeTransfers, or fails because the device went away. A transfer issued without a
//     routine returns only when it is complete. Either way the caller closes it with
//     CloseTransfer; when that returns, the routine has run and the stack no longer touches the
//     transfer's buffer.
//   - An operation the stack refuses returns null (or FALSE) and sets the thread's last error.
//     The outcome of an accepted transfer is its USB error code (GetTransferStatus).
//   - The records behind LPCUSB_DEVICE_INFO and LPCUSB_INTERFACE stay valid until the device's
//     removal notification (USB_CLOSE_DEVICE) has returned; the identifier string and settings
//     passed to USBDeviceAttach only during that call.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Standard descriptors (USB 2.0, 9.6), packed as they travel on the bus -------------------
#pragma pack(push, 1)

typedef struct _USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;             // 18
  UCHAR bDescriptorType;     // USB_DEVICE_DESCRIPTOR_TYPE
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;          // the device's release number
  UCHAR iManufacturer;       // string descriptor indexes; 0 when the device has no such string
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR, *LPUSB_DEVICE_DESCRIPTOR;
typedef const USB_DEVICE_DESCRIPTOR* LPCUSB_DEVICE_DESCRIPTOR;

typedef struct _USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;             // 9
  UCHAR bDescriptorType;     // USB_CONFIGURATION_DESCRIPTOR_TYPE
  USHORT wTotalLength;       // this descriptor and every one that belongs to the configuration
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;        // USB_CONFIG_* bits
  UCHAR MaxPower;            // in 2 mA units
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR, *LPUSB_CONFIGURATION_DESCRIPTOR;
typedef const USB_CONFIGURATION_DESCRIPTOR* LPCUSB_CONFIGURATION_DESCRIPTOR;

typedef struct _USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;             // 9
  UCHAR bDescriptorType;     // USB_INTERFACE_DESCRIPTOR_TYPE
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR, *LPUSB_INTERFACE_DESCRIPTOR;
typedef const USB_INTERFACE_DESCRIPTOR* LPCUSB_INTERFACE_DESCRIPTOR;

typedef struct _USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;             // 7
  UCHAR bDescriptorType;     // USB_ENDPOINT_DESCRIPTOR_TYPE
  UCHAR bEndpointAddress;    // number in bits 0-3, USB_ENDPOINT_DIRECTION_IN for IN endpoints
  UCHAR bmAttributes;        // transfer type in bits 0-1 (USB_ENDPOINT_TYPE_*)
  USHORT wMaxPacketSize;
  UCHAR bInterval;           // interrupt endpoints: polling interval in 1-ms frames
} USB_ENDPOINT_DESCRIPTOR, *PUSB_ENDPOINT_DESCRIPTOR, *LPUSB_ENDPOINT_DESCRIPTOR;
typedef const USB_ENDPOINT_DESCRIPTOR* LPCUSB_ENDPOINT_DESCRIPTOR;

// The setup packet of a control transfer (USB 2.0, 9.3), little-endian.
typedef struct _USB_DEVICE_REQUEST {
  UCHAR bmRequestType;       // USB_REQUEST_* direction, type and recipient bits
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;            // bytes of the data stage
} USB_DEVICE_REQUEST, *PUSB_DEVICE_REQUEST, *LPUSB_DEVICE_REQUEST;
typedef const USB_DEVICE_REQUEST* LPCUSB_DEVICE_REQUEST;

#pragma pack(pop)

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05

#define USB_ENDPOINT_DIRECTION_IN 0x80
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

#define USB_CONFIG_REMOTE_WAKEUP 0x20
#define USB_CONFIG_SELF_POWERED 0x40
#define USB_CONFIG_RESERVED_SET 0x80  // must be set in every configuration descriptor

// bmRequestType: direction (bit 7), type (bits 5-6), recipient (bits 0-4).
#define USB_REQUEST_HOST_TO_DEVICE 0x00
#define USB_REQUEST_DEVICE_TO_HOST 0x80
#define USB_REQUEST_STANDARD 0x00
#define USB_REQUEST_CLASS 0x20
#define USB_REQUEST_VENDOR 0x40
#define USB_REQUEST_FOR_DEVICE 0x00
#define USB_REQUEST_FOR_INTERFACE 0x01
#define USB_REQUEST_FOR_ENDPOINT 0x02

// Standard requests (USB 2.0, table 9-4).
#define USB_REQUEST_GET_STATUS 0x00
#define USB_REQUEST_CLEAR_FEATURE 0x01
#define USB_REQUEST_SET_FEATURE 0x03
#define USB_REQUEST_SET_ADDRESS 0x05
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define USB_REQUEST_SET_DESCRIPTOR 0x07
#define USB_REQUEST_GET_CONFIGURATION 0x08
#define USB_REQUEST_SET_CONFIGURATION 0x09
#define USB_REQUEST_GET_INTERFACE 0x0A
#define USB_REQUEST_SET_INTERFACE 0x0B

// Feature selectors (USB 2.0, table 9-6).
#define USB_FEATURE_ENDPOINT_STALL 0x00  // ENDPOINT_HALT
#define USB_FEATURE_REMOTE_WAKEUP 0x01   // DEVICE_REMOTE_WAKEUP

// ---- Handles ----------------------------------------------------------------------------------
typedef struct _USB_DEVICE_HANDLE_* USB_HANDLE;
typedef struct _USB_PIPE_HANDLE_* USB_PIPE;
typedef struct _USB_TRANSFER_HANDLE_* USB_TRANSFER;

// ---- Information records ----------------------------------------------------------------------
// Class-specific descriptors that a device sends after a descriptor (a HID descriptor after the
// interface descriptor, or after an endpoint descriptor) are kept as that record's extra bytes,
// exactly as the device sent them: lpbExtra points at the first of them and cbExtra counts them
// all; lpbExtra is null and cbExtra 0 when there are none.

typedef struct _USB_ENDPOINT {
  DWORD dwCount;                        // sizeof(USB_ENDPOINT)
  USB_ENDPOINT_DESCRIPTOR Descriptor;
  const BYTE* lpbExtra;
  DWORD cbExtra;
} USB_ENDPOINT, *PUSB_ENDPOINT, *LPUSB_ENDPOINT;
typedef const USB_ENDPOINT* LPCUSB_ENDPOINT;

typedef struct _USB_INTERFACE {
  DWORD dwCount;                        // sizeof(USB_INTERFACE)
  USB_INTERFACE_DESCRIPTOR Descriptor;  // bNumEndpoints: the endpoint records that follow it
  const BYTE* lpbExtra;
  DWORD cbExtra;
  LPCUSB_ENDPOINT lpEndpoints;          // Descriptor.bNumEndpoints records; null when none
} USB_INTERFACE, *PUSB_INTERFACE, *LPUSB_INTERFACE;
typedef const USB_INTERFACE* LPCUSB_INTERFACE;

typedef struct _USB_CONFIGURATION {
  DWORD dwCount;                        // sizeof(USB_CONFIGURATION)
  USB_CONFIGURATION_DESCRIPTOR Descriptor;
  const BYTE* lpbExtra;                 // descriptors before the first interface
  DWORD cbExtra;
  DWORD dwNumInterfaces;                // interface records, alternate settings included
  LPCUSB_INTERFACE lpInterfaces;        // in the order the device sent them; null when none
} USB_CONFIGURATION, *PUSB_CONFIGURATION, *LPUSB_CONFIGURATION;
typedef const USB_CONFIGURATION* LPCUSB_CONFIGURATION;

typedef struct _USB_DEVICE_INFO {
  DWORD dwCount;                        // sizeof(USB_DEVICE_INFO)
  USB_DEVICE_DESCRIPTOR Descriptor;
  DWORD dwNumConfigurations;            // configuration records: the stack reads only the first
  LPCUSB_CONFIGURATION lpConfigs;
  LPCUSB_CONFIGURATION lpActiveConfig;  // the one the stack set; points into lpConfigs
} USB_DEVICE_INFO, *PUSB_DEVICE_INFO, *LPUSB_DEVICE_INFO;
typedef const USB_DEVICE_INFO* LPCUSB_DEVICE_INFO;

// ---- Transfer flags ---------------------------------------------------------------------------
#define USB_OUT_TRANSFER 0x00000000
#define USB_IN_TRANSFER 0x00000080        // data from the device
#define USB_SHORT_TRANSFER_OK 0x00000200  // fewer bytes than asked for is a success
#define USB_SEND_TO_DEVICE 0x00001000     // recipient of a standard request: the device (default)
#define USB_SEND_TO_INTERFACE 0x00002000  // ... an interface
#define USB_SEND_TO_ENDPOINT 0x00004000   // ... an endpoint

// ---- USB error codes: the outcome of a transfer -----------------------------------------------
// The bus errors 1-13 are the transaction conditions a host controller reports (as in OHCI).
#define USB_NO_ERROR 0x00
#define USB_CRC_ERROR 0x01
#define USB_BIT_STUFFING_ERROR 0x02
#define USB_DATA_TOGGLE_MISMATCH_ERROR 0x03
#define USB_STALL_ERROR 0x04                // the device refused (STALL handshake)
#define USB_DEVICE_NOT_RESPONDING_ERROR 0x05  // no answer; also every transfer of a removed device
#define USB_PID_CHECK_FAILURE_ERROR 0x06
#define USB_UNEXPECTED_PID_ERROR 0x07
#define USB_DATA_OVERRUN_ERROR 0x08         // the device sent more than the transfer had room for
#define USB_DATA_UNDERRUN_ERROR 0x09        // a short answer without USB_SHORT_TRANSFER_OK
#define USB_BUFFER_OVERRUN_ERROR 0x0C       // the caller's buffer could not be written
#define USB_BUFFER_UNDERRUN_ERROR 0x0D      // the caller's buffer could not be read
#define USB_NOT_COMPLETE_ERROR 0x0F         // GetTransferStatus on a transfer still running
#define USB_CANCELED_ERROR 0x100            // cancelled by CloseTransfer or AbortPipeTransfers

// ---- Routines the stack calls -----------------------------------------------------------------
// Completion routine of a transfer; its result is ignored.
typedef DWORD(WINAPI* LPTRANSFER_NOTIFY_ROUTINE)(LPVOID lpvNotifyParameter);

// Device notification routine; dwCode USB_CLOSE_DEVICE (the only code sent) says the device is
// gone. The four info arguments are null. The result is ignored.
typedef BOOL(WINAPI* LPDEVICE_NOTIFY_ROUTINE)(LPVOID lpvNotifyParameter, DWORD dwCode, LPDWORD* dwInfo1,
                                              LPDWORD* dwInfo2, LPDWORD* dwInfo3, LPDWORD* dwInfo4);
#define USB_CLOSE_DEVICE 1

// ---- Driver registration ----------------------------------------------------------------------
// Which devices and interfaces a client driver wants. Within each group of three (device
// identity; device class; interface class) a field may be USB_NO_INFO only when the fields after
// it in the group are too; RegisterClientSettings refuses other combinations.
#define USB_NO_INFO 0xFFFFFFFF

typedef struct _USB_DRIVER_SETTINGS {
  DWORD dwCount;                        // sizeof(USB_DRIVER_SETTINGS): 40
  DWORD dwVendorId;
  DWORD dwProductId;
  DWORD dwReleaseNumber;
  DWORD dwDeviceClass;
  DWORD dwDeviceSubClass;
  DWORD dwDeviceProtocol;
  DWORD dwInterfaceClass;
  DWORD dwInterfaceSubClass;
  DWORD dwInterfaceProtocol;
} USB_DRIVER_SETTINGS, *PUSB_DRIVER_SETTINGS, *LPUSB_DRIVER_SETTINGS;
typedef const USB_DRIVER_SETTINGS* LPCUSB_DRIVER_SETTINGS;

// ---- The function table handed to USBDeviceAttach ---------------------------------------------
typedef struct _USB_FUNCS {
  DWORD dwCount;  // sizeof(USB_FUNCS)

  // The device's descriptors and active configuration; null once the device is gone.
  LPCUSB_DEVICE_INFO(WINAPI* GetDeviceInfo)(USB_HANDLE hDevice);

  // Adds (removes) a routine called with USB_CLOSE_DEVICE when the device goes away. A routine
  // registered while the removal is pending is still called.
  BOOL(WINAPI* RegisterNotificationRoutine)(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE lpNotifyRoutine,
                                            LPVOID lpvNotifyParameter);
  BOOL(WINAPI* UnRegisterNotificationRoutine)(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE lpNotifyRoutine,
                                              LPVOID lpvNotifyParameter);

  // A pipe to one interrupt endpoint of the active configuration (matched by address); one pipe
  // per endpoint at a time. Null: not such an endpoint (ERROR_INVALID_PARAMETER), not an
  // interrupt endpoint (ERROR_NOT_SUPPORTED), already open (ERROR_BUSY), device gone
  // (ERROR_DEVICE_NOT_CONNECTED).
  USB_PIPE(WINAPI* OpenPipe)(USB_HANDLE hDevice, LPCUSB_ENDPOINT_DESCRIPTOR lpEndpointDescriptor);
  // Cancels the pipe's transfers as AbortPipeTransfers does, then releases the pipe.
  BOOL(WINAPI* ClosePipe)(USB_PIPE hPipe);
  // Clears the pipe's halt; its queued transfers go on in the next frames.
  BOOL(WINAPI* ResetPipe)(USB_PIPE hPipe);
  // A transfer that ends with a USB error halts its pipe: the pipe carries nothing more until it
  // is reset.
  BOOL(WINAPI* IsPipeHalted)(USB_PIPE hPipe, LPBOOL lpbHalted);
  // Cancels every transfer of the pipe that is not complete (USB_CANCELED_ERROR) and returns when
  // their completion routines have run. dwFlags is ignored.
  BOOL(WINAPI* AbortPipeTransfers)(USB_PIPE hPipe, DWORD dwFlags);

  // dwFlags: USB_IN_TRANSFER for an IN endpoint (it must match the endpoint's direction),
  // USB_SHORT_TRANSFER_OK. The physical address is ignored: the simulated bus has no DMA.
  USB_TRANSFER(WINAPI* IssueInterruptTransfer)(USB_PIPE hPipe, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                               LPVOID lpvNotifyParameter, DWORD dwFlags, DWORD dwBufferSize,
                                               LPVOID lpvBuffer, ULONG uBufferPhysicalAddress);
  // Any control request on the default pipe; the data stage has lpControlHeader->wLength bytes,
  // in the direction of dwFlags' USB_IN_TRANSFER, which must agree with bmRequestType's bit 7
  // when there is a data stage.
  USB_TRANSFER(WINAPI* IssueVendorTransfer)(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                            LPVOID lpvNotifyParameter, DWORD dwFlags,
                                            LPCUSB_DEVICE_REQUEST lpControlHeader, LPVOID lpvBuffer,
                                            ULONG uBufferPhysicalAddress);
  // GET_DESCRIPTOR, SET_FEATURE and CLEAR_FEATURE to the recipient that dwFlags names
  // (USB_SEND_TO_*). GetDescriptor sends wLanguage as the request's index.
  USB_TRANSFER(WINAPI* GetDescriptor)(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                      LPVOID lpvNotifyParameter, DWORD dwFlags, UCHAR bType, UCHAR bIndex,
                                      WORD wLanguage, WORD wLength, LPVOID lpvBuffer);
  USB_TRANSFER(WINAPI* SetFeature)(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                   LPVOID lpvNotifyParameter, DWORD dwFlags, WORD wFeature, UCHAR bIndex);
  USB_TRANSFER(WINAPI* ClearFeature)(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                     LPVOID lpvNotifyParameter, DWORD dwFlags, WORD wFeature, UCHAR bIndex);

  // Bytes transferred so far and the USB error (USB_NOT_COMPLETE_ERROR while running); either
  // out-pointer may be null. FALSE only for a handle that is not a transfer's.
  BOOL(WINAPI* GetTransferStatus)(USB_TRANSFER hTransfer, LPDWORD lpdwBytesTransferred, LPDWORD lpdwError);
  BOOL(WINAPI* IsTransferComplete)(USB_TRANSFER hTransfer);
  // Cancels the transfer when it is not complete, waits for its completion routine, releases it.
  BOOL(WINAPI* CloseTransfer)(USB_TRANSFER hTransfer);
} USB_FUNCS, *PUSB_FUNCS, *LPUSB_FUNCS;
typedef const USB_FUNCS* LPCUSB_FUNCS;

// ---- Entry points a client driver library exports ---------------------------------------------
// Offered one interface of a plugged device, on the stack's attach thread. Setting
// *fAcceptControl claims the interface: no other driver is offered it. The library stays loaded
// until the device's removal when the call returns TRUE or registers a notification routine;
// otherwise it is unloaded right after the call.
BOOL WINAPI USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                            LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl, LPCUSB_DRIVER_SETTINGS lpDriverSettings,
                            DWORD dwUnused);
BOOL WINAPI USBInstallDriver(LPCWSTR szDriverLibFile);
BOOL WINAPI USBUnInstallDriver(void);

typedef BOOL(WINAPI* LPUSB_DEVICE_ATTACH)(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                          LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl,
                                          LPCUSB_DRIVER_SETTINGS lpDriverSettings, DWORD dwUnused);
typedef BOOL(WINAPI* LPUSB_INSTALL_DRIVER)(LPCWSTR szDriverLibFile);
typedef BOOL(WINAPI* LPUSB_UNINSTALL_DRIVER)(void);

// ---- usbd exports -----------------------------------------------------------------------------
// Registrations live in the registry (HKEY_LOCAL_MACHINE\Drivers\USB), so they persist as the
// registry does. An identifier names one client driver: 1 to 64 characters, no '\'.
BOOL WINAPI RegisterClientDriverID(LPCWSTR szUniqueDriverId);
// Forgets the identifier and every settings record registered under it.
BOOL WINAPI UnRegisterClientDriverID(LPCWSTR szUniqueDriverId);
// The identifier must be registered; registering the same settings again replaces the library.
BOOL WINAPI RegisterClientSettings(LPCWSTR lpszDriverLibFile, LPCWSTR lpszUniqueDriverId, LPCWSTR szReserved,
                                   LPCUSB_DRIVER_SETTINGS lpDriverSettings);
BOOL WINAPI UnRegisterClientSettings(LPCWSTR lpszUniqueDriverId, LPCWSTR szReserved,
                                     LPCUSB_DRIVER_SETTINGS lpDriverSettings);

#ifdef __cplusplus
}  // extern "C"

C_ASSERT(sizeof(USB_DEVICE_DESCRIPTOR) == 18);  // device descriptor is 18 bytes on the bus
C_ASSERT(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);  // configuration descriptor is 9 bytes on the bus
C_ASSERT(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);  // interface descriptor is 9 bytes on the bus
C_ASSERT(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);  // endpoint descriptor is 7 bytes on the bus
C_ASSERT(sizeof(USB_DEVICE_REQUEST) == 8);  // setup packet is 8 bytes on the bus
C_ASSERT(sizeof(USB_DRIVER_SETTINGS) == 40);  // driver settings record is 40 bytes
#endif
