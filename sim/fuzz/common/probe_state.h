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
#define KR_PROBE_LENGTHS 8
#define KR_PROBE_QUEUE_SIZES 4
#define KR_PROBE_VIOLATIONS 8

// ProbeBehaviour.ops: the calls of the client table the probe makes once per collection, with
// the arguments of the behaviour, checking each result against hid_client.h.
#define PROBE_OP_STRINGS 0x01      // GetDeviceString: every kind, bad kinds and indexes, lengths
#define PROBE_OP_QUEUE 0x02        // GetReportQueueSize and SetReportQueueSize with odd sizes
#define PROBE_OP_REPORTS 0x04      // GetDeviceReport and SetDeviceReport of every type
#define PROBE_OP_BAD_HANDLES 0x08  // every operation with a null and a foreign handle
#define PROBE_OP_ON_READER 0x10    // the calls run on the reader thread, before its reads

typedef struct ProbeBehaviour {
  BOOL attach_result;  // what HIDDeviceAttach returns
  DWORD queue_slots;   // SetReportQueueSize inside HIDDeviceAttach, when not 0
  // A reader thread: ReadInputReport into read_buffer bytes (at most 1024) until a read fails
  // with something else than a timeout; HIDDeviceNotifications waits for it.
  BOOL reader;
  DWORD read_buffer;
  DWORD read_timeout;
  DWORD ops;           // PROBE_OP_*
  DWORD string_index;  // of HID_STRING_INDEXED
  BYTE report_id;      // byte 0 of the report buffers
  DWORD op_timeout;    // of the report calls, in ms (HID_NO_TIMEOUT: none)
  DWORD length_count;  // buffer lengths: characters for strings, bytes for reports
  DWORD lengths[KR_PROBE_LENGTHS];
  DWORD queue_size_count;
  DWORD queue_sizes[KR_PROBE_QUEUE_SIZES];
} ProbeBehaviour;

// A result of the client table that breaks its contract.
typedef struct ProbeViolation {
  const char* what;  // a string literal of the probe: the call and the check that failed
  DWORD argument;    // the length, kind, or size the call had
  DWORD result;      // what the call returned
} ProbeViolation;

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
  DWORD op_calls;  // client-table calls made for PROBE_OP_*
  ProbeBehaviour behaviour;  // as it was at the attach
  HANDLE reader;
} ProbeCollection;

typedef struct ProbeState {
  CRITICAL_SECTION lock;  // guards everything below
  ProbeBehaviour behaviour;
  DWORD count;     // records in use
  DWORD overflow;  // attaches refused because every record was in use
  DWORD stray_notifications;  // a context that is no record of an attach
  DWORD violation_count;      // all of them; the first KR_PROBE_VIOLATIONS are kept
  ProbeViolation violations[KR_PROBE_VIOLATIONS];
  ProbeCollection collections[KR_PROBE_COLLECTIONS];
} ProbeState;

typedef ProbeState* (*PFN_KR_PROBE_STATE)(void);

#define KR_PROBE_LIBRARY TEXT("KRPROBE.DLL")
