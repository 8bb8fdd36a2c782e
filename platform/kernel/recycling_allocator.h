// An allocator that keeps what it frees for the next allocation of the same kind, so that
// records made and dropped once per event (a USB transfer per report) cost the host heap
// nothing once a run has warmed up.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>
#include "locks.h"

namespace sim {

namespace recycling_detail {

// The blocks of one size and alignment, kept for reuse; any thread may take and give.
template <size_t Size, size_t Align>
class FreeBlocks {
 public:
  static FreeBlocks& Instance() {
    static FreeBlocks* blocks = new FreeBlocks;  // outlives every record that uses it
    return *blocks;
  }
  void* Take() {
    {
      MutexLock lk(mu_);
      if (!free_.empty()) {
        void* p = free_.back();
        free_.pop_back();
        return p;
      }
    }
    return ::operator new(Size, std::align_val_t{Align});
  }
  void Give(void* p) {
    MutexLock lk(mu_);
    if (free_.size() < kKept) {
      free_.push_back(p);
      return;
    }
    ::operator delete(p, std::align_val_t{Align});
  }

 private:
  static constexpr size_t kKept = 4096;
  Mutex mu_;
  std::vector<void*> free_ KR_GUARDED_BY(mu_);
};

}  // namespace recycling_detail

template <class T>
struct Recycling {
  using value_type = T;
  Recycling() = default;
  template <class U>
  Recycling(const Recycling<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
    return static_cast<T*>(recycling_detail::FreeBlocks<sizeof(T), alignof(T)>::Instance().Take());
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n != 1) {
      ::operator delete(p, std::align_val_t{alignof(T)});
      return;
    }
    recycling_detail::FreeBlocks<sizeof(T), alignof(T)>::Instance().Give(p);
  }
  template <class U>
  bool operator==(const Recycling<U>&) const noexcept {
    return true;
  }
};

}  // namespace sim
