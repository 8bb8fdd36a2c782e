/*
 * Wraps malloc and free with a ledger of live blocks, ordered by address and guarded by one mutex.
 * Allocation enters a block with its size, call site and thread; freeing, size queries and range
 * checks look it up there, and the leak reports and bulk frees walk it.
 */
#include "heap.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "callsite.h"
#include "kernel.h"
#include "locks.h"

namespace sim {

Heap::~Heap() { Release(); }

void* Heap::Allocate(size_t bytes, bool zero, const void* site) {
  // A zero-byte request still yields a distinct live block, as on the platform.
  void* block = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (block == nullptr) return nullptr;
  SimThread* thread = Kernel::CurrentThread();
  uint32_t thread_id = thread != nullptr ? thread->id : 0;
  MutexLock lk(mu_);
  // Failed requests have returned by now, so they use up no sequence number; the first block gets
  // 1.
  live_.emplace(static_cast<const char*>(block), Block{bytes, site, ++allocations_, thread_id});
  live_bytes_ += bytes;
  return block;
}

bool Heap::Free(void* block) {
  {
    MutexLock lk(mu_);
    auto it = live_.find(static_cast<const char*>(block));
    if (it == live_.end()) return false;
    live_bytes_ -= it->second.bytes;
    // The entry goes before the memory does: once freed, the address may be handed out again, and
    // its new entry would collide with a stale one.
    live_.erase(it);
  }
  std::free(block);
  return true;
}

std::optional<size_t> Heap::SizeOf(void* block) {
  MutexLock lk(mu_);
  auto it = live_.find(static_cast<const char*>(block));
  if (it == live_.end()) return std::nullopt;
  return it->second.bytes;
}

bool Heap::Contains(const void* p, size_t bytes) const {
  const char* begin = static_cast<const char*>(p);
  MutexLock lk(mu_);
  auto it = live_.upper_bound(begin);
  if (it == live_.begin()) return false;
  --it;
  // In addresses, not pointer differences: on a 32-bit host two addresses may lie more than
  // PTRDIFF_MAX apart.
  const auto at = reinterpret_cast<uintptr_t>(begin), block = reinterpret_cast<uintptr_t>(it->first);
  // Testing the size first keeps the subtraction from wrapping. In a 16-byte block, 8 bytes at
  // offset 8 pass (8 <= 8), 9 do not (8 <= 7).
  return at >= block && bytes <= it->second.bytes && at - block <= it->second.bytes - bytes;
}

uint64_t Heap::allocations() const {
  MutexLock lk(mu_);
  return allocations_;
}

size_t Heap::live_count() const {
  MutexLock lk(mu_);
  return live_.size();
}

size_t Heap::live_bytes() const {
  MutexLock lk(mu_);
  return live_bytes_;
}

std::vector<Leak> Heap::Collect(const std::set<uint32_t>* thread_ids) const {
  // Copies are taken so that call sites are described without the lock.
  std::vector<Block> blocks;
  {
    MutexLock lk(mu_);
    for (auto& [ptr, b] : live_) {
      if (thread_ids == nullptr || thread_ids->count(b.thread_id) != 0) blocks.push_back(b);
    }
  }
  std::vector<Leak> leaks;
  for (auto& b : blocks) leaks.push_back(Leak{b.bytes, DescribeCaller(b.site), b.sequence});
  std::sort(leaks.begin(), leaks.end(), [](const Leak& a, const Leak& b) { return a.sequence < b.sequence; });
  return leaks;
}

std::vector<Leak> Heap::LiveBlocks() const { return Collect(nullptr); }

std::vector<Leak> Heap::LiveBlocksOf(const std::set<uint32_t>& thread_ids) const { return Collect(&thread_ids); }

size_t Heap::FreeBlocksOf(const std::set<uint32_t>& thread_ids) {
  // Free takes the lock and erases from the map, so the blocks are gathered first.
  std::vector<void*> gone;
  {
    MutexLock lk(mu_);
    for (auto& [ptr, b] : live_) {
      if (thread_ids.count(b.thread_id) != 0) gone.push_back(const_cast<char*>(ptr));
    }
  }
  for (void* p : gone) Free(p);
  return gone.size();
}

void Heap::Release() {
  MutexLock lk(mu_);
  for (auto& [ptr, b] : live_) std::free(const_cast<char*>(ptr));
  live_.clear();
  // The allocation count stays, so later sequence numbers continue.
  live_bytes_ = 0;
}

}  // namespace sim
