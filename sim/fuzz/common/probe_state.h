// The probe HID client KRPROBE.DLL (probe_client.cpp) and what it shares with the session that
// runs it: how it behaves, and a record of every HIDDeviceAttach call and the removal
// notifications that followed it.
//
// The session loads the library itself before the device is plugged, so that the state outlives
// the class driver's loads and unloads, and reads it through the exported KrProbeState.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "hid_client.h"

namespace krfuzz {

struct ProbeBehaviour {
  BOOL attach_result = TRUE;  // what HIDDeviceAttach returns
  DWORD queue_slots = 0;      // SetReportQueueSize inside HIDDeviceAttach, when not 0
  // A reader thread: ReadInputReport into read_buffer bytes until a read fails with something
  // else than a timeout; HIDDeviceNotifications waits for it.
  bool reader = true;
  DWORD read_buffer = 64;
  DWORD read_timeout = 50;
};

// One HIDDeviceAttach call and what followed it.
struct ProbeCollection {
  CollectionIds ids{};
  BOOL attach_result = FALSE;
  const HidClientTable* table = nullptr;
  HidClient* handle = nullptr;
  DWORD read_buffer = 0;
  DWORD read_timeout = 0;
  int notifications = 0;  // HIDDeviceNotifications calls with this record as context
  DWORD last_code = 0;
  DWORD reads_ok = 0;
  DWORD reads_failed = 0;
  HANDLE reader = nullptr;
};

struct ProbeState {
  std::mutex mu;  // guards everything below; never held across a scheduling point
  ProbeBehaviour behaviour;
  std::deque<ProbeCollection> collections;  // stable addresses: a record is a client context
  int stray_notifications = 0;              // a context that is no record of an attach
};

typedef ProbeState* (*PFN_KR_PROBE_STATE)(void);

inline constexpr char16_t kProbeLibrary[] = u"KRPROBE.DLL";

}  // namespace krfuzz
