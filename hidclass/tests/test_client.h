// The HID client libraries of KRCLASS's tests (HIDTCLA.DLL, HIDTCLB.DLL: one source, two
// modules, each with its own state; HIDTCLN.DLL exports no HIDDeviceAttach), and what they share
// with the tests.
//
// A test loads the library itself, so that its state outlives the class driver's loads and
// unloads, and steers it through ClientState: a behaviour per collection (chosen by usage page
// and usage), and a record of every HIDDeviceAttach call and of what followed it. Every record
// carries sequence numbers from one counter, so tests can order what happened on different
// threads.
//
// A well-behaved client by default: it takes the collection and, in HIDDeviceNotifications,
// stops its threads and waits for them before it returns (the handle dies when it returns).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "hid_client.h"
#include "kernel/locks.h"

namespace hidtest {

struct ClientBehaviour {
  DWORD usage_page = 0;  // with usage: the collections it is for; 0, 0: every other collection
  DWORD usage = 0;
  BOOL attach_result = 1;        // what HIDDeviceAttach returns
  bool fault_in_attach = false;  // faults inside HIDDeviceAttach instead of returning
  bool fault_in_notify = false;  // faults at the end of HIDDeviceNotifications (threads stopped)
  DWORD queue_slots = 0;         // SetReportQueueSize from inside HIDDeviceAttach, when not 0
  // A reader thread: ReadInputReport into a buffer of read_buffer bytes until a read fails with
  // something else than 1460, pausing read_pause_ms after each report.
  bool reader = false;
  DWORD read_buffer = 64;
  DWORD read_pause_ms = 0;
  DWORD read_timeout = INFINITE;
  // A getter thread: GetDeviceReport(get_type, ID get_id, get_size bytes, get_timeout) over and
  // over until HIDDeviceNotifications stops it; 1 ms pause after a failure.
  bool getter = false;
  DWORD get_type = HID_REPORT_TYPE_FEATURE;
  BYTE get_id = 0;
  DWORD get_size = 38;
  DWORD get_timeout = INFINITE;
};

struct ReadRecord {
  DWORD result = 0;
  std::vector<BYTE> bytes;  // what *bytesReturned said was copied
  int64_t time_us = 0;
  uint64_t seq = 0;
};

// One HIDDeviceAttach call and what followed it.
struct ClientCollection {
  ClientBehaviour behaviour;
  HidClient* handle = nullptr;
  const HidClientTable* table = nullptr;
  CollectionIds ids{};
  PVOID preparsed = nullptr;
  PVOID* context_slot = nullptr;
  DWORD reserved = 0;
  DWORD attach_thread = 0;
  uint64_t attach_seq = 0;
  DWORD queue_result = ~0u;  // SetReportQueueSize inside HIDDeviceAttach
  std::vector<ReadRecord> reads;  // the reader thread's
  std::vector<DWORD> gets;        // the getter thread's results
  // HIDDeviceNotifications
  int notifications = 0;
  DWORD code = 0;
  DWORD_PTR parameter = ~DWORD_PTR{0};
  PVOID context = nullptr;
  DWORD notify_thread = 0;
  uint64_t notify_seq = 0;         // when it was entered
  uint64_t notify_return_seq = 0;  // when it returned (its threads had ended)
  size_t reads_at_notify = 0;
  size_t open_pipes_at_notify = 0;      // on the whole bus
  size_t open_transfers_at_notify = 0;  // on the whole bus
  // Threads.
  HANDLE reader_thread = nullptr;
  HANDLE getter_thread = nullptr;
  std::atomic<bool> stop{false};
};

struct ClientState {
  sim::Mutex mu;  // never held across a scheduling point
  std::vector<ClientBehaviour> behaviours KR_GUARDED_BY(mu);
  std::deque<ClientCollection> collections KR_GUARDED_BY(mu);  // stable addresses: a record is a client context
  int stray_notifications KR_GUARDED_BY(mu) = 0;  // HIDDeviceNotifications with a context that is no record
  std::atomic<uint64_t> next_seq{1};
  uint64_t Seq() { return next_seq++; }
};

typedef ClientState* (*PFN_HID_TEST_CLIENT_STATE)(void);

}  // namespace hidtest
