// What the kernel tells ThreadSanitizer about the synchronisation it gives simulated threads.
//
// In virtual time the simulated threads are contexts on one host thread, and the kernel's own
// lock would make ThreadSanitizer see every thread ordered after every other one, hiding every
// race between them. So there the kernel's lock is invisible to it (Kernel::mutex_type) and the
// kernel says instead what really orders two threads: setting an event before a wait that it
// satisfies, leaving a critical section before the next enter, creating a thread before it runs,
// a thread's end before a wait for it. Without ThreadSanitizer these are empty.
#pragma once

#include "sanitizers.h"

#if defined(KR_TSAN)
#define KR_RACE_ANNOTATIONS 1
#include <sanitizer/tsan_interface.h>
extern "C" {
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace sim::race {

#ifdef KR_RACE_ANNOTATIONS
inline void Release(const void* sync) { __tsan_release(const_cast<void*>(sync)); }
inline void Acquire(const void* sync) { __tsan_acquire(const_cast<void*>(sync)); }
inline void IgnoreSyncBegin() { AnnotateIgnoreSyncBegin(__FILE__, __LINE__); }
inline void IgnoreSyncEnd() { AnnotateIgnoreSyncEnd(__FILE__, __LINE__); }
// Accesses the kernel makes on behalf of every thread (its own records, the current-thread
// pointer) are not the simulated threads' accesses.
inline void IgnoreAccessesBegin() {
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
}
inline void IgnoreAccessesEnd() {
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}
#else
inline void Release(const void*) {}
inline void Acquire(const void*) {}
inline void IgnoreSyncBegin() {}
inline void IgnoreSyncEnd() {}
inline void IgnoreAccessesBegin() {}
inline void IgnoreAccessesEnd() {}
#endif

}  // namespace sim::race
