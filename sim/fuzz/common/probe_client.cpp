// KRPROBE.DLL: a plain HID client for the fuzz sessions; see probe_state.h.
#include <windows.h>

#include "kr_export.h"
#include "probe_state.h"

namespace krfuzz {
namespace {

ProbeState g_state;

DWORD WINAPI ReaderProc(LPVOID parameter) {
  auto* c = static_cast<ProbeCollection*>(parameter);
  BYTE buffer[1024];
  const DWORD size = c->read_buffer < sizeof buffer ? c->read_buffer : sizeof buffer;
  for (;;) {
    DWORD got = 0;
    DWORD result = c->table->ReadInputReport(c->handle, buffer, size, &got, nullptr, c->read_timeout);
    std::lock_guard lk(g_state.mu);
    if (result == ERROR_SUCCESS) {
      ++c->reads_ok;
    } else if (result != ERROR_TIMEOUT) {
      ++c->reads_failed;
      return 0;
    }
  }
}

}  // namespace
}  // namespace krfuzz

using krfuzz::g_state;
using krfuzz::ProbeCollection;

KR_EXPORT krfuzz::ProbeState* KrProbeState() { return &g_state; }

KR_EXPORT BOOL HIDDeviceAttach(HidClient* handle, const HidClientTable* table, const CollectionIds* ids, PVOID,
                               PVOID* contextSlot, DWORD) {
  ProbeCollection* c = nullptr;
  krfuzz::ProbeBehaviour b;
  {
    std::lock_guard lk(g_state.mu);
    b = g_state.behaviour;
    c = &g_state.collections.emplace_back();
    c->ids = *ids;
    c->table = table;
    c->handle = handle;
    c->read_buffer = b.read_buffer;
    c->read_timeout = b.read_timeout;
  }
  if (b.queue_slots != 0) table->SetReportQueueSize(handle, b.queue_slots);
  if (b.attach_result == TRUE) {
    *contextSlot = c;
    if (b.reader) c->reader = CreateThread(nullptr, 0, krfuzz::ReaderProc, c, 0, nullptr);
  }
  std::lock_guard lk(g_state.mu);
  c->attach_result = b.attach_result;
  return b.attach_result;
}

KR_EXPORT BOOL HIDDeviceNotifications(DWORD code, DWORD_PTR, PVOID context) {
  auto* c = static_cast<ProbeCollection*>(context);
  {
    std::lock_guard lk(g_state.mu);
    bool known = false;
    for (const ProbeCollection& record : g_state.collections) known = known || &record == c;
    if (!known) {
      ++g_state.stray_notifications;
      return FALSE;
    }
    ++c->notifications;
    c->last_code = code;
  }
  // The handle dies when this returns: the reader must have ended.
  if (c->reader != nullptr) {
    WaitForSingleObject(c->reader, INFINITE);
    CloseHandle(c->reader);
    c->reader = nullptr;
  }
  return TRUE;
}
