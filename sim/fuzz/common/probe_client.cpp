// KRPROBE.DLL: a plain HID client for the fuzz sessions; see probe_state.h.
#include <windows.h>

#include <string.h>

#include "probe_ops.h"

namespace {

// The one record shared by the class driver's calls, the reader threads and the session. Records
// are handed out in order and not given back, so the address of an entry in `collections` stays
// valid as the context of its collection.
ProbeState g_state;

DWORD WINAPI ReaderProc(LPVOID parameter) {
  ProbeCollection* c = static_cast<ProbeCollection*>(parameter);
  // Runs before the first read, on this thread. `c->behaviour` needs no lock here, as
  // HIDDeviceAttach filled it in before it created the thread.
  if (OpsOnReader(c->behaviour)) CallOps(c, c->behaviour);
  BYTE buffer[1024 + kGuardBytes];
  const DWORD size = c->read_buffer < 1024 ? c->read_buffer : 1024;
  // Guard bytes start at `size`, not at 1024: with a read_buffer of 9, the 1031 bytes after the
  // ninth are all checked.
  memset(buffer, kGuard, sizeof buffer);
  for (;;) {
    DWORD got = kUnwritten;
    DWORD result = c->table->ReadInputReport(c->handle, buffer, size, &got, nullptr, c->read_timeout);
    if (!Untouched(buffer, size, sizeof buffer)) {
      Violation("ReadInputReport wrote past the buffer", size, result);
      // Restores the guard, so that one overrun is not charged to every later read as well.
      memset(buffer + size, kGuard, sizeof buffer - size);
    }
    // Also catches a success that left the count unwritten, since kUnwritten is far above 1024.
    if (result == ERROR_SUCCESS && got > size) {
      Violation("ReadInputReport counted more bytes than the buffer holds", size, got);
    }
    EnterCriticalSection(&g_state.lock);
    if (result == ERROR_SUCCESS) {
      // A timeout counts as neither and the loop reads again; any other failure ends the thread,
      // which is what HIDDeviceNotifications waits for.
      ++c->reads_ok;
    } else if (result != ERROR_TIMEOUT) {
      ++c->reads_failed;
      LeaveCriticalSection(&g_state.lock);
      return 0;
    }
    LeaveCriticalSection(&g_state.lock);
  }
}

// Finds a context by comparing addresses, so a stray or null one is never dereferenced. The caller
// holds the lock.
ProbeCollection* Record(PVOID context) {
  for (DWORD i = 0; i < g_state.count; ++i) {
    if (&g_state.collections[i] == context) return &g_state.collections[i];
  }
  return nullptr;
}

}  // namespace

void Violation(const char* what, DWORD argument, DWORD result) {
  EnterCriticalSection(&g_state.lock);
  // A ninth breach only raises the count, so the count can exceed the number of records kept.
  if (g_state.violation_count < KR_PROBE_VIOLATIONS) {
    ProbeViolation& v = g_state.violations[g_state.violation_count];
    v.what = what;
    v.argument = argument;
    v.result = result;
  }
  ++g_state.violation_count;
  LeaveCriticalSection(&g_state.lock);
}

PBYTE GuardedBuffer(DWORD bytes) {
  PBYTE b = static_cast<PBYTE>(LocalAlloc(0, bytes + kGuardBytes));
  if (b != nullptr) memset(b, kGuard, bytes + kGuardBytes);
  return b;
}

BOOL Untouched(const BYTE* b, DWORD from, DWORD to) {
  for (DWORD i = from; i < to; ++i) {
    if (b[i] != kGuard) return FALSE;
  }
  return TRUE;
}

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
  // A copy taken under the lock: the whole attach, and the reader after it, act on one behaviour
  // even if the session changes it meanwhile.
  const ProbeBehaviour b = g_state.behaviour;
  ProbeCollection* c = &g_state.collections[g_state.count++];
  c->ids = *ids;
  c->table = table;
  c->handle = handle;
  c->read_buffer = b.read_buffer;
  c->read_timeout = b.read_timeout;
  c->behaviour = b;
  // Released before the table is called, so that other threads are not held up for as long as
  // those calls last.
  LeaveCriticalSection(&g_state.lock);
  if (b.queue_slots != 0) table->SetReportQueueSize(handle, b.queue_slots);
  if (!OpsOnReader(b)) CallOps(c, b);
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
  // Taken out of the record under the lock, so that a second notification is still counted but
  // does not wait on a closed handle.
  HANDLE reader = c->reader;
  c->reader = nullptr;
  // Must come before the wait: the reader takes this lock after each read, and waiting with it
  // held would deadlock.
  LeaveCriticalSection(&g_state.lock);
  // The handle dies when this returns: the reader must have ended.
  if (reader != nullptr) {
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
  }
  return TRUE;
}
