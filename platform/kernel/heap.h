// The machine's local heap: every LocalAlloc is accounted with its call site and the thread that
// made it, so that a machine can report what is still allocated when it shuts down (and a program
// what it left at its end), and tests can count allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <map>
#include <vector>
#include "locks.h"

namespace sim {

struct Leak {
  size_t bytes;
  std::string site;  // where it was allocated
  uint64_t sequence;  // the how-manieth allocation of the machine it was
  std::string what = {};  // a leftover other than a heap block (a program's open handle, ...), in full
};

class Heap {
 public:
  explicit Heap(bool one_host_thread = false) : mu_(one_host_thread) {}
  ~Heap();
  // Returns null when the block cannot be had; the caller sets the platform's error.
  void* Allocate(size_t bytes, bool zero, const void* site);
  // False when the block is not a live block of this heap.
  bool Free(void* block);
  // Empty for a block that is not live.
  std::optional<size_t> SizeOf(void* block);
  // Whether [p, p + bytes) lies inside one live block.
  bool Contains(const void* p, size_t bytes) const;

  uint64_t allocations() const;  // every successful allocation so far
  size_t live_count() const;
  size_t live_bytes() const;
  std::vector<Leak> LiveBlocks() const;
  // The live blocks that these simulated threads allocated (a program's, at its end).
  std::vector<Leak> LiveBlocksOf(const std::set<uint32_t>& thread_ids) const;
  // Frees the live blocks that these threads allocated; returns how many.
  size_t FreeBlocksOf(const std::set<uint32_t>& thread_ids);
  // Frees every live block (after the report at shutdown).
  void Release();

 private:
  struct Block {
    size_t bytes;
    const void* site;
    uint64_t sequence;
    uint32_t thread_id;  // the simulated thread that allocated it; 0 for a host thread
  };
  std::vector<Leak> Collect(const std::set<uint32_t>* thread_ids) const;  // null: every block

  mutable Mutex mu_;
  std::map<const char*, Block> live_ KR_GUARDED_BY(mu_);  // by address, so that an address finds its block
  size_t live_bytes_ KR_GUARDED_BY(mu_) = 0;
  uint64_t allocations_ KR_GUARDED_BY(mu_) = 0;
};

}  // namespace sim
