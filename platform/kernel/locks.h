// The platform's host locks, as clang's thread-safety analysis sees them (kr_thread_safety.h):
// a Mutex is a capability, and MutexLock and UniqueMutexLock hold one for a scope. Fields say
// which mutex guards them (KR_GUARDED_BY) and functions which they need held (KR_REQUIRES), so
// the clang build refuses an access without the lock. In builds with assertions a Mutex also
// knows which host thread holds it, for the rules a comment states and the analysis cannot
// check ("never held while a client's code runs": AssertNotHeld).
//
// A Mutex of a machine's service in virtual time is made for one host thread (Mutex(true)): that
// thread runs every simulated thread, one at a time, and no simulated thread keeps a Mutex across
// a scheduling point, so nobody else can hold it; it takes no host lock and only tells
// ThreadSanitizer, which sees the contexts as threads of their own, the order it gives them.
#pragma once

#include <kr_thread_safety.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "race_annotations.h"

namespace sim {

#ifndef NDEBUG
// How many Mutexes the host thread holds. No simulated thread may keep one across a scheduling
// point: in virtual time the next context runs on the same host thread and would find it taken.
// (Atomic for ThreadSanitizer, which sees the contexts that share a host thread as threads.)
inline thread_local std::atomic<int> tls_mutexes_held{0};
#endif

// Checks that the calling host thread holds no Mutex where a rule says so (builds with
// assertions): at every scheduling point, and wherever the machine calls the target's code.
inline void AssertNoMutexHeld(const char* where = "a platform lock is held across a scheduling point") {
#ifndef NDEBUG
  if (tls_mutexes_held.load(std::memory_order_relaxed) != 0) {
    std::fprintf(stderr, "sim: %s\n", where);
    std::abort();
  }
#else
  (void)where;
#endif
}

class KR_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  // For one host thread (see above) when `one_host_thread`.
  explicit Mutex(bool one_host_thread) : one_host_thread_(one_host_thread) {}
  void lock() KR_ACQUIRE() {
    if (one_host_thread_) {
      race::Acquire(this);
    } else {
      mu_.lock();
    }
    Own();
  }
  void unlock() KR_RELEASE() {
    Disown();
    if (one_host_thread_) {
      race::Release(this);
    } else {
      mu_.unlock();
    }
  }
  bool try_lock() KR_TRY_ACQUIRE(true) {
    if (one_host_thread_) {
      race::Acquire(this);
    } else if (!mu_.try_lock()) {
      return false;
    }
    Own();
    return true;
  }
  // Tells the analysis that the calling thread holds it, and checks that it does.
  void AssertHeld() const KR_ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
    assert(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id());
#endif
  }
  void AssertNotHeld() const {
#ifndef NDEBUG
    assert(owner_.load(std::memory_order_relaxed) != std::this_thread::get_id());
#endif
  }
  // For a condition variable's wait, which releases and takes the mutex itself (never one of one
  // host thread: nothing could wake it).
  std::mutex& native() {
    assert(!one_host_thread_);
    return mu_;
  }

 private:
  void Own() {
#ifndef NDEBUG
    assert((!one_host_thread_ || owner_.load(std::memory_order_relaxed) == std::thread::id()) &&
           "a Mutex of one host thread taken twice");
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    tls_mutexes_held.fetch_add(1, std::memory_order_relaxed);
#endif
  }
  void Disown() {
#ifndef NDEBUG
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    tls_mutexes_held.fetch_sub(1, std::memory_order_relaxed);
#endif
  }

  std::mutex mu_;
  const bool one_host_thread_ = false;
#ifndef NDEBUG
  std::atomic<std::thread::id> owner_{};
#endif
};

// Holds a mutex from construction to destruction.
class KR_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) KR_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() KR_RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

// Holds a lock, which it may give up and take again, and which a condition variable may wait on
// (std::condition_variable_any takes it as it is). For any lock with lock() and unlock().
template <typename M>
class KR_SCOPED_CAPABILITY BasicUniqueLock {
 public:
  explicit BasicUniqueLock(M& mu) KR_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~BasicUniqueLock() KR_RELEASE() {
    if (held_) mu_.unlock();
  }
  BasicUniqueLock(const BasicUniqueLock&) = delete;
  BasicUniqueLock& operator=(const BasicUniqueLock&) = delete;
  void lock() KR_ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  void unlock() KR_RELEASE() {
    held_ = false;
    mu_.unlock();
  }

 private:
  M& mu_;
  bool held_ = true;
};

using UniqueMutexLock = BasicUniqueLock<Mutex>;

// Gives a held mutex up for a scope (a wait, a call out of the service) and takes it back at
// the scope's end, an exception's included, so the holder above finds it held as it left it.
class KR_SCOPED_CAPABILITY MutexUnlock {
 public:
  explicit MutexUnlock(Mutex& mu) KR_RELEASE(mu) : mu_(mu) { mu_.unlock(); }
  // (Its end gives up the scoped capability, which takes the mutex back: clang models a scoped
  // release that way.)
  ~MutexUnlock() KR_RELEASE() { mu_.lock(); }
  MutexUnlock(const MutexUnlock&) = delete;
  MutexUnlock& operator=(const MutexUnlock&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace sim
