// KRPROBE.DLL: a plain HID client for the fuzz sessions; see probe_state.h.
#include <windows.h>

#include "kr_export.h"
#include "probe_state.h"

namespace {

ProbeState g_state;

DWORD WINAPI ReaderProc(LPVOID parameter) {
  ProbeCollection* c = static_cast<ProbeCollection*>(parameter);
  BYTE buffer[1024];
  const DWORD size = c->read_buffer < sizeof buffer ? c->read_buffer : sizeof buffer;
  for (;;) {
    DWORD got = 0;
    DWORD result = c->table->ReadInputReport(c->handle, buffer, size, &got, nullptr, c->read_timeout);
    EnterCriticalSection(&g_state.lock);
    if (result == ERROR_SUCCESS) {
      ++c->reads_ok;
    } else if (result != ERROR_TIMEOUT) {
      ++c->reads_failed;
      LeaveCriticalSection(&g_state.lock);
      return 0;
    }
    LeaveCriticalSection(&g_state.lock);
  }
}

ProbeCollection* Record(PVOID context) {
  for (DWORD i = 0; i < g_state.count; ++i) {
    if (&g_state.collections[i] == context) return &g_state.collections[i];
  }
  return nullptr;
}

}  // namespace

KR_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_state.lock);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&g_state.lock);
  return TRUE;
}

KR_EXPORT ProbeState* KrProbeState() { return &g_state; }

KR_EXPORT BOOL HIDDeviceAttach(HidClient* handle, const HidClientTable* table, const CollectionIds* ids, PVOID,
                               PVOID* contextSlot, DWORD) {
  EnterCriticalSection(&g_state.lock);
  if (g_state.count == KR_PROBE_COLLECTIONS) {
    ++g_state.overflow;
    LeaveCriticalSection(&g_state.lock);
    return FALSE;
  }
  const ProbeBehaviour b = g_state.behaviour;
  ProbeCollection* c = &g_state.collections[g_state.count++];
  c->ids = *ids;
  c->table = table;
  c->handle = handle;
  c->read_buffer = b.read_buffer;
  c->read_timeout = b.read_timeout;
  LeaveCriticalSection(&g_state.lock);
  if (b.queue_slots != 0) table->SetReportQueueSize(handle, b.queue_slots);
  HANDLE reader = nullptr;
  if (b.attach_result == TRUE) {
    *contextSlot = c;
    if (b.reader) reader = CreateThread(nullptr, 0, ReaderProc, c, 0, nullptr);
  }
  EnterCriticalSection(&g_state.lock);
  c->reader = reader;
  c->attach_result = b.attach_result;
  LeaveCriticalSection(&g_state.lock);
  return b.attach_result;
}

KR_EXPORT BOOL HIDDeviceNotifications(DWORD code, DWORD_PTR, PVOID context) {
  EnterCriticalSection(&g_state.lock);
  ProbeCollection* c = Record(context);
  if (c == nullptr) {
    ++g_state.stray_notifications;
    LeaveCriticalSection(&g_state.lock);
    return FALSE;
  }
  ++c->notifications;
  c->last_code = code;
  HANDLE reader = c->reader;
  c->reader = nullptr;
  LeaveCriticalSection(&g_state.lock);
  // The handle dies when this returns: the reader must have ended.
  if (reader != nullptr) {
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
  }
  return TRUE;
}
