// KRCLASS's records: one HidInterface per claimed USB interface, one HidDevice per parsed report
// descriptor, one HidClient and ReportQueue per top-level collection; and the operations the
// class driver's files share.
#pragma once

#include <devload.h>
#include <hidparse.h>
#include <usbdi.h>
#include <windows.h>

#include "guarded.h"
#include "hid_client.h"
#include "report_queue.h"

#define HID_INTERFACE_SIGNATURE 0x4B527568  // "huRK" in memory order
#define HID_DEVICE_SIGNATURE 0x44646948     // "HidD"
#define HID_CLIENT_SIGNATURE 0x43646948     // "HidC"

// HidInterface flags.
#define HIF_CLOSING 0x02        // set once, by the teardown
#define HIF_DEVICE_BUILT 0x04   // the HidDevice is complete
#define HIF_REMOTE_WAKEUP 0x08  // the device's configuration offers remote wakeup

#define USB_ERROR_UNREADABLE 257  // the outcome of a transfer could not be read

struct HidDevice;

struct HidClient {
  DWORD Signature;       // HID_CLIENT_SIGNATURE, checked by every operation
  HMODULE ClientModule;  // null while the collection has no client
  PVOID ClientContext;   // what the client stored through HIDDeviceAttach
  HidDevice* Device;
  PHIDP_PREPARSED_DATA PreparsedData;  // owned by the device's description
  ReportQueue* Queue;
};

typedef struct HidDevice {
  DWORD Signature;  // HID_DEVICE_SIGNATURE
  struct HidInterface* Interface;
  HIDP_DEVICE_DESC Description;
  BOOL DescriptionFilled;  // the parser succeeded: the description must be released
  ReportQueue* Queues;     // one per collection, in collection order; created ones have LockCreated
  HidClient* Clients;      // one per collection, in collection order
} HidDevice;

typedef struct HidInterface {
  DWORD Signature;  // HID_INTERFACE_SIGNATURE
  CRITICAL_SECTION Lock;  // guards Flags
  USB_HANDLE UsbDevice;
  HANDLE Instance;  // the stream instance activated for the interface, or null
  LPCUSB_FUNCS Funcs;
  LPCUSB_INTERFACE Info;
  USB_PIPE InterruptPipe;
  BYTE InterruptEndpoint;  // address, direction bit included
  HANDLE InterruptThread;
  volatile LONG Flags;  // HIF_*; written under Lock, HIF_CLOSING read by the thread without it
  BOOL RequestsToInterface;  // the HID descriptor follows the interface (not the first endpoint)
  HidDevice* Device;
  DWORD MaxInputLength;  // largest input report over all report IDs, ID byte included; 0: none
} HidInterface;

// Flags change only under Lock, and the interrupt thread reads them without it: every access
// is an interlocked one, so that no reader sees a torn or stale update.
inline LONG ReadInterfaceFlags(HidInterface* hif) { return InterlockedCompareExchange(&hif->Flags, 0, 0); }

inline void SetInterfaceFlag(HidInterface* hif, LONG flag) {
  EnterCriticalSection(&hif->Lock);
  InterlockedExchange(&hif->Flags, ReadInterfaceFlags(hif) | flag);
  LeaveCriticalSection(&hif->Lock);
}

// ---- Process-wide state ----
extern BYTE g_InterruptTransferCount;  // 1 to 64; set by every setup (device_setup.cpp)
extern const HidClientTable g_ClientTable;

// ---- Stream side (stream.cpp), from the library's load to its unload ----
void InitializeStreamSide(void);
void DeleteStreamSide(void);

// ---- Completion routine (completion.cpp) ----
DWORD WINAPI HidTransferComplete(LPVOID event);

// ---- Control requests (control_requests.cpp) ----
DWORD IssueRequest(LPCUSB_FUNCS funcs, USB_HANDLE device, HANDLE event, DWORD flags, USB_DEVICE_REQUEST* setup,
                   PVOID data, PDWORD transferred, DWORD timeout, PDWORD usbError);
USB_DEVICE_REQUEST ClassRequest(const HidInterface* hif, BYTE requestType, BYTE request, WORD value, WORD length);
DWORD SendSetIdle(HidInterface* hif, DWORD duration, BYTE reportId);
DWORD SendSetProtocol(HidInterface* hif);
BOOL ReadReportDescriptor(HidInterface* hif, PBYTE buffer, DWORD length);
void EnableRemoteWakeup(HidInterface* hif);
void ClearEndpointHalt(HidInterface* hif);
DWORD ReadStringDescriptor(HidInterface* hif, DWORD kind, DWORD index, LPWSTR buffer, DWORD bufferChars,
                           PDWORD charsReturned);
DWORD DeviceReportRequest(HidInterface* hif, BOOL get, DWORD reportType, PBYTE buffer, DWORD bufferSize,
                          PDWORD bytesReturned, DWORD timeout);

// ---- Clients (client_loading.cpp) ----
void LoadClients(HidDevice* device, const CollectionIds* base);

// ---- Teardown (removal.cpp) ----
void TearDownInterface(HidInterface* hif);
void TearDownDevice(HidDevice* device);
BOOL WINAPI HidRemovalNotification(LPVOID parameter, DWORD code, LPDWORD*, LPDWORD*, LPDWORD*, LPDWORD*);

// ---- Setup (setup/) ----
BOOL SetUpInterface(HidInterface* hif);
BOOL StartInterruptThread(HidInterface* hif);
