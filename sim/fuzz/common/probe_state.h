// The probe HID client KRPROBE.DLL (probe_client.cpp) and what it shares with the session that
// runs it: how it behaves, and a record of every HIDDeviceAttach call and of the removal
// notifications that followed it.
//
// The module is built like target code (plain records, the CE API only), so that the loader
// resets it in place like the drivers instead of unmapping it. The session loads the library
// itself before the device is plugged, so that the state outlives the class driver's loads and
// unloads, and reads it, under its lock, through the exported KrProbeState.
#pragma once

#include <windows.h>

#include "hid_client.h"

#define KR_PROBE_COLLECTIONS 64

typedef struct ProbeBehaviour {
  BOOL attach_result;  // what HIDDeviceAttach returns
  DWORD queue_slots;   // SetReportQueueSize inside HIDDeviceAttach, when not 0
  // A reader thread: ReadInputReport into read_buffer bytes (at most 1024) until a read fails
  // with something else than a timeout; HIDDeviceNotifications waits for it.
  BOOL reader;
  DWORD read_buffer;
  DWORD read_timeout;
} ProbeBehaviour;

// One HIDDeviceAttach call and what followed it.
typedef struct ProbeCollection {
  CollectionIds ids;
  BOOL attach_result;
  const HidClientTable* table;
  HidClient* handle;
  DWORD read_buffer;
  DWORD read_timeout;
  DWORD notifications;  // HIDDeviceNotifications calls with this record as context
  DWORD last_code;
  DWORD reads_ok;
  DWORD reads_failed;
  HANDLE reader;
} ProbeCollection;

typedef struct ProbeState {
  CRITICAL_SECTION lock;  // guards everything below
  ProbeBehaviour behaviour;
  DWORD count;     // records in use
  DWORD overflow;  // attaches refused because every record was in use
  DWORD stray_notifications;  // a context that is no record of an attach
  ProbeCollection collections[KR_PROBE_COLLECTIONS];
} ProbeState;

typedef ProbeState* (*PFN_KR_PROBE_STATE)(void);

#define KR_PROBE_LIBRARY TEXT("KRPROBE.DLL")
