// A HID client library for KRCLASS's tests; see test_client.h.
#include "test_client.h"

#include <windows.h>

#include "kernel/kernel.h"
#include "kernel/machine.h"
#include "kr_export.h"
#include "usb/usb_bus.h"

namespace hidtest {
namespace {

// The one record shared by the exported entry points, the reader and getter threads, and whoever
// calls HidTestClientState; its lists and counters are changed under mu.
ClientState g_state;

// Read through a volatile so that the compiler cannot see the null and drop the store.
int* volatile g_nowhere = nullptr;

// The null store has to reach the processor as a real fault, so the undefined-behaviour check is
// turned off here.
__attribute__((no_sanitize("undefined"), noinline)) void Fault() { *g_nowhere = 1; }

#if !defined(HID_TEST_NO_ATTACH)
int64_t NowUs() { return sim::Machine::Current().kernel().NowUs(); }

// An exact usage match wins wherever it stands in the list; otherwise the first entry with page 0
// and usage 0 serves, then a default one. Returned by value, so the caller can use it without the
// lock.
ClientBehaviour BehaviourFor(const CollectionIds& ids) {
  sim::MutexLock lk(g_state.mu);
  const ClientBehaviour* fallback = nullptr;
  for (const ClientBehaviour& b : g_state.behaviours) {
    if (b.usage_page == ids.UsagePage && b.usage == ids.Usage) return b;
    if (b.usage_page == 0 && b.usage == 0 && fallback == nullptr) fallback = &b;
  }
  return fallback != nullptr ? *fallback : ClientBehaviour{};
}

DWORD WINAPI ReaderProc(LPVOID parameter) {
  auto* c = static_cast<ClientCollection*>(parameter);
  // The extra byte keeps the buffer non-empty when read_buffer is 0.
  std::vector<BYTE> buffer(c->behaviour.read_buffer + 1);
  for (;;) {
    DWORD got = 0;
    // Called without mu: the read may block, and the notification needs that lock meanwhile.
    DWORD result = sim::CallGuest(c->table->ReadInputReport, c->handle, buffer.data(), c->behaviour.read_buffer,
                                  &got, HANDLE{nullptr}, c->behaviour.read_timeout);
    {
      sim::MutexLock lk(g_state.mu);
      ReadRecord r{result, {}, NowUs(), g_state.Seq()};
      if (result == ERROR_SUCCESS) r.bytes.assign(buffer.begin(), buffer.begin() + got);
      c->reads.push_back(std::move(r));
    }
    // A timeout is recorded and read again; any other error ends the thread, and a reader has no
    // other way out.
    if (result != ERROR_SUCCESS && result != ERROR_TIMEOUT) return 0;
    if (result == ERROR_SUCCESS && c->behaviour.read_pause_ms != 0) Sleep(c->behaviour.read_pause_ms);
  }
}

DWORD WINAPI GetterProc(LPVOID parameter) {
  auto* c = static_cast<ClientCollection*>(parameter);
  std::vector<BYTE> buffer(c->behaviour.get_size);
  while (!c->stop) {
    buffer[0] = c->behaviour.get_id;
    DWORD got = 0;
    DWORD result = sim::CallGuest(c->table->GetDeviceReport, c->handle, c->behaviour.get_type, buffer.data(),
                                  c->behaviour.get_size, &got, c->behaviour.get_timeout);
    {
      sim::MutexLock lk(g_state.mu);
      c->gets.push_back(result);
    }
    // Errors do not end this loop, only stop does; the pause keeps a call that fails at once from
    // spinning.
    if (result != ERROR_SUCCESS) Sleep(1);
  }
  return 0;
}
#endif

// Waits without limit, so the caller must not hold mu: the thread may still need it to record its
// last result.
void StopThread(HANDLE* thread) {
  if (*thread == nullptr) return;
  WaitForSingleObject(*thread, INFINITE);
  CloseHandle(*thread);
  *thread = nullptr;
}

}  // namespace
}  // namespace hidtest

using hidtest::ClientCollection;
using hidtest::g_state;

KR_EXPORT hidtest::ClientState* HidTestClientState() { return &g_state; }

#if !defined(HID_TEST_NO_ATTACH)
KR_EXPORT BOOL HIDDeviceAttach(HidClient* handle, const HidClientTable* table, const CollectionIds* ids,
                               PVOID preparsedData, PVOID* contextSlot, DWORD reserved) {
  hidtest::ClientBehaviour b = hidtest::BehaviourFor(*ids);
  ClientCollection* c = nullptr;
  {
    sim::MutexLock lk(g_state.mu);
    // The context slot and both threads keep this address, so it must stay valid while further
    // collections are added.
    c = &g_state.collections.emplace_back();
    c->behaviour = b;
    c->handle = handle;
    c->table = table;
    c->ids = *ids;
    c->preparsed = preparsedData;
    c->context_slot = contextSlot;
    c->reserved = reserved;
    c->attach_thread = GetCurrentThreadId();
    c->attach_seq = g_state.Seq();
  }
  if (b.fault_in_attach) hidtest::Fault();
  if (b.queue_slots != 0) c->queue_result = sim::CallGuest(table->SetReportQueueSize, handle, b.queue_slots);
  // A refusing client keeps its record but sets no context and starts no threads.
  if (b.attach_result != 1) return b.attach_result;
  *contextSlot = c;
  if (b.reader) c->reader_thread = CreateThread(nullptr, 0, hidtest::ReaderProc, c, 0, nullptr);
  if (b.getter) c->getter_thread = CreateThread(nullptr, 0, hidtest::GetterProc, c, 0, nullptr);
  return b.attach_result;
}
#endif

KR_EXPORT BOOL HIDDeviceNotifications(DWORD code, DWORD_PTR parameter, PVOID context) {
  auto* c = static_cast<ClientCollection*>(context);
  sim::UsbBus& bus = sim::Machine::Current().Get<sim::UsbBus>();
  {
    sim::MutexLock lk(g_state.mu);
    bool known = false;
    // Compares addresses only, so an unknown context is counted without being dereferenced.
    for (const ClientCollection& record : g_state.collections) known = known || &record == c;
    if (!known) {
      ++g_state.stray_notifications;
      return FALSE;
    }
  }
  {
    sim::MutexLock lk(g_state.mu);
    ++c->notifications;
    c->code = code;
    c->parameter = parameter;
    c->context = context;
    c->notify_thread = GetCurrentThreadId();
    c->notify_seq = g_state.Seq();
    // Counted before the threads are joined, so reads that end during the notification can be told
    // from earlier ones.
    c->reads_at_notify = c->reads.size();
    c->open_pipes_at_notify = bus.OpenPipeCount();
    c->open_transfers_at_notify = bus.OpenTransferCount();
  }
  // Ends the getter only; the reader leaves when its pending read fails.
  c->stop = true;
  hidtest::StopThread(&c->reader_thread);
  hidtest::StopThread(&c->getter_thread);
  {
    sim::MutexLock lk(g_state.mu);
    c->notify_return_seq = g_state.Seq();
  }
  // Faults only after both threads have ended and the record is complete.
  if (c->behaviour.fault_in_notify) hidtest::Fault();
  return TRUE;
}
