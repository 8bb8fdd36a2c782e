// The platform's host locks, as clang's thread-safety analysis sees them (kr_thread_safety.h):
// a Mutex is a capability, and MutexLock and UniqueMutexLock hold one for a scope. Fields say
// which mutex guards them (KR_GUARDED_BY) and functions which they need held (KR_REQUIRES), so
// the clang build refuses an access without the lock. In builds with assertions a Mutex also
// knows which host thread holds it, for the rules a comment states and the analysis cannot
// check ("never held while a client's code runs": AssertNotHeld).
#pragma once

#include <kr_thread_safety.h>

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace sim {

class KR_CAPABILITY("mutex") Mutex {
 public:
  void lock() KR_ACQUIRE() {
    mu_.lock();
    Own();
  }
  void unlock() KR_RELEASE() {
    Disown();
    mu_.unlock();
  }
  bool try_lock() KR_TRY_ACQUIRE(true) {
    if (!mu_.try_lock()) return false;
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
  // For a condition variable's wait, which releases and takes the mutex itself.
  std::mutex& native() { return mu_; }

 private:
  void Own() {
#ifndef NDEBUG
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
  }
  void Disown() {
#ifndef NDEBUG
    owner_.store(std::thread::id(), std::memory_order_relaxed);
#endif
  }

  std::mutex mu_;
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

// Holds a mutex, which it may give up and take again, and which a condition variable may wait on
// (std::condition_variable_any takes it as it is).
class KR_SCOPED_CAPABILITY UniqueMutexLock {
 public:
  explicit UniqueMutexLock(Mutex& mu) KR_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~UniqueMutexLock() KR_RELEASE() {
    if (held_) mu_.unlock();
  }
  UniqueMutexLock(const UniqueMutexLock&) = delete;
  UniqueMutexLock& operator=(const UniqueMutexLock&) = delete;
  void lock() KR_ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  void unlock() KR_RELEASE() {
    held_ = false;
    mu_.unlock();
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

}  // namespace sim
