// Real time: how a blocked simulated thread (a host thread) is told that it may go on. A count
// of wakes not yet taken, over a futex: a wake costs no system call unless the thread has gone
// to sleep, and a thread about to sleep first spins a few microseconds when another processor
// can run its waker meanwhile, since most waits of the machine's threads are that short (a
// report handed from thread to thread) and a sleep and its wake-up cost tens of microseconds.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

namespace sim {

class WakeCounter {
 public:
  using Clock = std::chrono::steady_clock;

  // One wake; wakes the thread if it sleeps.
  void Release() {
    count_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
  }

  // Takes a wake, waiting for it as long as it takes.
  void Acquire() { AcquireUntil(nullptr); }
  // Takes a wake if one comes by `deadline`; false when none did.
  bool TryAcquireUntil(Clock::time_point deadline) { return AcquireUntil(&deadline); }

  // Whether waits spin before they sleep: only where another processor can run the waker.
  static void SetSpinning(bool spin) { spin_.store(spin, std::memory_order_relaxed); }

 private:
  static constexpr int kSpins = 4000;  // a few microseconds

  bool TryTake() {
    uint32_t c = count_.load(std::memory_order_acquire);
    while (c > 0) {
      if (count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire)) return true;
    }
    return false;
  }

  bool AcquireUntil(const Clock::time_point* deadline) {
    if (TryTake()) return true;
    if (spin_.load(std::memory_order_relaxed)) {
      for (int i = 0; i < kSpins; ++i) {
        __builtin_ia32_pause();
        if (count_.load(std::memory_order_relaxed) != 0 && TryTake()) return true;
      }
    }
    for (;;) {
      if (TryTake()) return true;
      timespec left{};
      if (deadline != nullptr) {
        const auto rest = *deadline - Clock::now();
        if (rest <= Clock::duration::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
        left.tv_sec = static_cast<time_t>(ns / 1000000000);
        left.tv_nsec = static_cast<long>(ns % 1000000000);
      }
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      // Sleeps only while the count is still 0: a Release between the look and the sleep wakes it.
      if (count_.load(std::memory_order_seq_cst) == 0) Futex(FUTEX_WAIT_PRIVATE, 0, deadline != nullptr ? &left : nullptr);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }

  long Futex(int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), op, value, timeout, nullptr, 0);
  }

  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> sleepers_{0};
  static inline std::atomic<bool> spin_{false};
};

}  // namespace sim
