// The report queue of one collection: a ring of fixed-size slots in one data block.
#include "report_queue.h"

#include <windows.h>

#include <assert.h>
#include <string.h>

#include "guarded.h"

namespace {

// The ring's invariants, after every change.
void CheckRing(const ReportQueue* q) KR_REQUIRES(q->Lock) {
  assert(q->Count <= q->Capacity);
  assert(q->Capacity == 0 || q->Head < q->Capacity);
  assert(q->Capacity == 0 || q->Tail == (q->Head + q->Count) % q->Capacity);
  (void)q;
}

// New storage, or nothing changes. A slot count whose storage size would not fit in 32 bits is
// refused like a failed allocation.
DWORD Resize(ReportQueue* q, DWORD newCapacity) KR_REQUIRES(q->Lock) {
  ULONGLONG ring_bytes = static_cast<ULONGLONG>(newCapacity) * sizeof(ReportEntry);
  ULONGLONG data_bytes = static_cast<ULONGLONG>(newCapacity) * q->SlotSize;
  if (ring_bytes > 0xFFFFFFFFull || data_bytes > 0xFFFFFFFFull) return ERROR_NOT_ENOUGH_MEMORY;
  ReportEntry* ring = static_cast<ReportEntry*>(LocalAlloc(LPTR, static_cast<SIZE_T>(ring_bytes)));
  if (ring == NULL) return GetLastError();
  PBYTE data = static_cast<PBYTE>(LocalAlloc(LPTR, static_cast<SIZE_T>(data_bytes)));
  if (data == NULL) {
    DWORD error = GetLastError();
    LocalFree(ring);
    return error;
  }
  for (DWORD i = 0; i < newCapacity; ++i) ring[i].Buffer = data + static_cast<SIZE_T>(i) * q->SlotSize;
  if (q->Ring != NULL) LocalFree(q->Ring);
  if (q->Data != NULL) LocalFree(q->Data);
  q->Ring = ring;
  q->Data = data;
  q->Capacity = newCapacity;
  q->Head = q->Tail = q->Count = 0;
  if (q->NotEmpty != NULL) ResetEvent(q->NotEmpty);
  CheckRing(q);
  return ERROR_SUCCESS;
}

// A device without report IDs gets a 0 byte in front. A report longer than a slot is cut to it,
// whatever slot size the parser gave: a slot without room for the ID byte takes no report.
BOOL Enqueue(ReportQueue* q, const BYTE* report, DWORD length, BYTE reportId) KR_REQUIRES(q->Lock) {
  DWORD offset = reportId == 0 ? 1 : 0;
  if (q->SlotSize == 0) return FALSE;
  DWORD room = q->SlotSize - offset;
  if (length > room) length = room;
  ReportEntry& e = q->Ring[q->Tail];
  if (offset == 1) e.Buffer[0] = 0;
  memcpy(e.Buffer + offset, report, length);
  e.Length = length + offset;
  q->Tail = (q->Tail + 1) % q->Capacity;
  ++q->Count;
  SetEvent(q->NotEmpty);
  CheckRing(q);
  return TRUE;
}

// The head report into the caller's buffer. A report longer than the buffer is cut to it: the
// copied length is reported and the report leaves the queue all the same.
DWORD TakeHead(ReportQueue* q, PBYTE buffer, DWORD bufferSize, PDWORD bytesReturned) KR_REQUIRES(q->Lock) {
  const ReportEntry& e = q->Ring[q->Head];
  DWORD length = e.Length < bufferSize ? e.Length : bufferSize;
  if (!WriteCallerBytes(buffer, e.Buffer, length) || !WriteCallerBytes(bytesReturned, &length, sizeof length)) {
    return ERROR_INVALID_PARAMETER;
  }
  q->Head = (q->Head + 1) % q->Capacity;
  if (--q->Count == 0) ResetEvent(q->NotEmpty);
  CheckRing(q);
  return ERROR_SUCCESS;
}

DWORD Remaining(DWORD timeout, DWORD start) {
  if (timeout == INFINITE) return INFINITE;
  DWORD spent = GetTickCount() - start;
  return spent >= timeout ? 0 : timeout - spent;
}

}  // namespace

void QueueCreate(ReportQueue* q) {
  memset(q, 0, sizeof *q);
  InitializeCriticalSection(&q->Lock);
  q->LockCreated = TRUE;
}

BOOL QueueInit(ReportQueue* q, DWORD capacity, DWORD slotSize) {
  EnterCriticalSection(&q->Lock);
  q->SlotSize = slotSize;
  BOOL ok = Resize(q, capacity) == ERROR_SUCCESS;
  if (ok) q->NotEmpty = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (ok && q->NotEmpty != NULL) q->Removed = CreateEventW(NULL, TRUE, FALSE, NULL);
  q->Initialized = ok && q->NotEmpty != NULL && q->Removed != NULL;
  BOOL initialized = q->Initialized;
  LeaveCriticalSection(&q->Lock);
  return initialized;
}

DWORD QueueCapacity(ReportQueue* q) {
  EnterCriticalSection(&q->Lock);
  DWORD capacity = q->Capacity;
  LeaveCriticalSection(&q->Lock);
  return capacity;
}

DWORD QueueResize(ReportQueue* q, DWORD newCapacity) {
  EnterCriticalSection(&q->Lock);
  DWORD result = Resize(q, newCapacity);
  LeaveCriticalSection(&q->Lock);
  return result;
}

BOOL QueueSetAccepting(ReportQueue* q, BOOL accepting) {
  EnterCriticalSection(&q->Lock);
  BOOL previous = q->Accepting;
  q->Accepting = accepting;
  LeaveCriticalSection(&q->Lock);
  return previous;
}

BOOL QueueOffer(ReportQueue* q, const BYTE* report, DWORD length, BYTE reportId) {
  EnterCriticalSection(&q->Lock);
  BOOL queued = q->Accepting && q->Count < q->Capacity && Enqueue(q, report, length, reportId);
  LeaveCriticalSection(&q->Lock);
  return queued;
}

void QueueSignalRemoved(ReportQueue* q) {
  if (!q->LockCreated) return;
  EnterCriticalSection(&q->Lock);
  if (q->Initialized) SetEvent(q->Removed);
  LeaveCriticalSection(&q->Lock);
}

// Nobody else reaches the queue any more (nor yet, for one that failed to be set up).
void QueueDestroy(ReportQueue* q) KR_NO_THREAD_SAFETY_ANALYSIS {
  if (q->Ring != NULL) LocalFree(q->Ring);
  if (q->Data != NULL) LocalFree(q->Data);
  if (q->NotEmpty != NULL) CloseHandle(q->NotEmpty);
  if (q->Removed != NULL) CloseHandle(q->Removed);
  if (q->LockCreated) DeleteCriticalSection(&q->Lock);
  memset(q, 0, sizeof *q);
}

// Queued reports come before the removal, the removal before the cancel event. A reader that
// wakes to find the queue emptied meanwhile (by another reader or a resize) waits again for the
// time that is left. The events are only waited for, never changed, outside the lock.
DWORD QueueRead(ReportQueue* q, PBYTE buffer, DWORD bufferSize, PDWORD bytesReturned, HANDLE cancelEvent,
                DWORD timeout) {
  HANDLE waits[3] = {q->NotEmpty, q->Removed, cancelEvent};
  DWORD count = cancelEvent != NULL ? 3 : 2;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD w = WaitForMultipleObjects(count, waits, FALSE, Remaining(timeout, start));
    EnterCriticalSection(&q->Lock);
    DWORD result;
    if (q->Count > 0) {
      result = TakeHead(q, buffer, bufferSize, bytesReturned);
    } else if (w == WAIT_OBJECT_0 + 1) {
      result = ERROR_DEVICE_REMOVED;
    } else if (w == WAIT_OBJECT_0 + 2) {
      result = ERROR_CANCELLED;
    } else if (w == WAIT_TIMEOUT) {
      result = ERROR_TIMEOUT;
    } else if (w == WAIT_FAILED) {
      result = ERROR_GEN_FAILURE;
    } else {
      LeaveCriticalSection(&q->Lock);
      continue;
    }
    LeaveCriticalSection(&q->Lock);
    return result;
  }
}
