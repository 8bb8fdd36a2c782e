// Three faults the lock analysis must refuse, one of each kind of lock the tree annotates: a
// deliverable's field read without its critical section, a platform field written without its
// mutex, and a helper that needs a lock called without it.
#include <windows.h>

#include "kernel/locks.h"

struct Queue {
  CRITICAL_SECTION Lock;
  DWORD Count KR_GUARDED_BY(Lock);
};

DWORD PeekCount(Queue* q) { return q->Count; }

struct Service {
  sim::Mutex mu;
  int state KR_GUARDED_BY(mu) = 0;
  void Bump() KR_REQUIRES(mu) { ++state; }
  void Reset() { state = 0; }
  void BumpUnlocked() { Bump(); }
};
