// The test client driver (USBTEST.DLL) and what it shares with the tests: how it behaves when it
// is offered an interface, and what it saw. The tests load the library themselves, so its state
// outlives the stack's loads and unloads of it, and steer it through UsbTestState().
//
// For every behaviour, USBInstallDriver registers the identifier and its settings and
// USBUnInstallDriver removes both. USBDeviceAttach looks up the behaviour of the identifier it is
// offered under, records the offer, sends its requests, opens the first IN endpoint and keeps
// transfers outstanding on it (each with a completion routine that counts its runs and may issue
// the next transfer of its slot), sets
// *fAcceptControl, registers for removal, and returns, as the behaviour says. At removal the
// notification routine records the moment and releases its transfers and pipe.
#pragma once

#include <usbdi.h>

#define TEST_CLIENT_MAX_BEHAVIOURS 8
#define TEST_CLIENT_MAX_ATTACHES 16
#define TEST_CLIENT_MAX_TRANSFERS 8

typedef struct TestClientBehaviour {
  WCHAR id[32];
  USB_DRIVER_SETTINGS settings;
  BOOL result;                 // what USBDeviceAttach returns
  BOOL accept;                 // what it stores in *fAcceptControl
  BOOL register_notification;  // registers its notification routine before returning
  BOOL fault;                  // faults at the end of USBDeviceAttach (after everything else)
  DWORD attach_requests;       // GET_DESCRIPTOR(device) requests, without routine, during the call
  DWORD keep_transfers;        // interrupt transfers kept outstanding (at most 8)
  BOOL reissue;                // each routine closes its transfer and issues the next in its slot
} TestClientBehaviour;

// One slot of kept transfers: one outstanding at a time.
typedef struct TestClientTransfer {
  struct TestClientAttach* owner;
  USB_TRANSFER transfer;  // the slot's latest transfer; null when issuing it failed
  LONG issued;            // transfers issued in this slot
  LONG routine_runs;      // completion routine runs for them
  DWORD routine_thread;
  BYTE buffer[64];
} TestClientTransfer;

typedef struct TestClientAttach {
  WCHAR id[32];
  USB_HANDLE device;
  LPCUSB_FUNCS funcs;
  LPCUSB_INTERFACE interface_info;
  USB_DRIVER_SETTINGS settings;  // as the stack passed them
  BYTE interface_number;
  DWORD thread_id;
  DWORD time_ms;
  DWORD requests_ok;  // attach requests that ended with USB_NO_ERROR
  BOOL reissue;
  USB_PIPE pipe;
  DWORD transfers_issued;  // slots in use
  TestClientTransfer transfers[TEST_CLIENT_MAX_TRANSFERS];
  LONG notifications;
  DWORD notify_code;
  DWORD notify_thread;
  DWORD notify_time_ms;
  LONG routines_run_at_notify;  // routine runs of its transfers when the notification came
  LONG issued_at_notify;        // transfers it had issued by then
} TestClientAttach;

typedef struct TestClientState {
  TestClientBehaviour behaviours[TEST_CLIENT_MAX_BEHAVIOURS];
  DWORD behaviour_count;
  TestClientAttach attaches[TEST_CLIENT_MAX_ATTACHES];
  DWORD attach_count;
} TestClientState;

typedef TestClientState*(WINAPI* PFN_USB_TEST_STATE)(void);
