// The report queue of one top-level collection: a ring of fixed-size slots in one data block,
// filled by the interface's interrupt thread and emptied by the collection's client. The queue
// owns its fields: they are read and written only by these functions, each under the queue's
// lock, and the ring's invariants are checked after every change (in builds with assertions).
#pragma once

#include <windows.h>

#include <kr_thread_safety.h>

typedef struct ReportEntry {
  PBYTE Buffer;  // into the queue's data block
  DWORD Length;
} ReportEntry;

typedef struct ReportQueue {
  BOOL Initialized;  // storage and both events exist
  ReportEntry* Ring KR_GUARDED_BY(Lock);
  DWORD Capacity KR_GUARDED_BY(Lock);
  DWORD Head KR_GUARDED_BY(Lock);      // the oldest report
  DWORD Tail KR_GUARDED_BY(Lock);      // where the next one goes
  DWORD Count KR_GUARDED_BY(Lock);     // invariants: Count <= Capacity, Tail = (Head + Count) mod Capacity
  PBYTE Data KR_GUARDED_BY(Lock);      // Capacity x SlotSize bytes
  DWORD SlotSize KR_GUARDED_BY(Lock);  // the collection's input report length, report ID byte included
  BOOL Accepting KR_GUARDED_BY(Lock);  // reports are queued only once the client has taken the collection
  CRITICAL_SECTION Lock;
  HANDLE NotEmpty;  // manual reset: signalled exactly while Count > 0
  HANDLE Removed;   // manual reset: signalled once, when the device goes
  BOOL LockCreated;
} ReportQueue;

void QueueCreate(ReportQueue* q);  // all fields zero, the lock created
BOOL QueueInit(ReportQueue* q, DWORD capacity, DWORD slotSize);  // returns Initialized
DWORD QueueCapacity(ReportQueue* q);
// New storage of newCapacity slots; the queued reports are discarded. On failure the platform's
// error code, and the queue stays as it was.
DWORD QueueResize(ReportQueue* q, DWORD newCapacity);
BOOL QueueSetAccepting(ReportQueue* q, BOOL accepting);  // returns the previous value
// Queues the report while the queue accepts and has room (a full queue drops the newest);
// TRUE when it was queued. A device without report IDs (reportId 0) gets a 0 byte in front.
BOOL QueueOffer(ReportQueue* q, const BYTE* report, DWORD length, BYTE reportId);
void QueueSignalRemoved(ReportQueue* q);  // nothing for a queue that was never initialized
void QueueDestroy(ReportQueue* q);        // also for a queue created or initialized only in part
DWORD QueueRead(ReportQueue* q, PBYTE buffer, DWORD bufferSize, PDWORD bytesReturned, HANDLE cancelEvent,
                DWORD timeout);
