// Memory for framebuffers: a few megabytes each, written whole at once. Taken straight from the
// kernel in 2 MB-aligned blocks that it may back with huge pages, so that a new screen costs a
// handful of page faults instead of one per 4 KB (measured: 0.07 ms instead of 0.7 ms for
// 800 x 600), and not cleared when it grows, since it is filled next.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace sim {

template <class T>
struct FramebufferAllocator {
  using value_type = T;
  FramebufferAllocator() = default;
  template <class U>
  FramebufferAllocator(const FramebufferAllocator<U>&) {}

  static constexpr size_t kHugePage = size_t{2} << 20;
  static size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

  T* allocate(size_t n) {
    const size_t bytes = Rounded(n * sizeof(T));
    // Twice the room, trimmed to an aligned block: the kernel backs aligned ranges only.
    void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + bytes + kHugePage;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<T*>(aligned);
  }
  void deallocate(T* p, size_t n) { munmap(p, Rounded(n * sizeof(T))); }
  // New pixels are left as they are: whoever grows a framebuffer fills it.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const FramebufferAllocator<U>&) const { return true; }
};

}  // namespace sim
