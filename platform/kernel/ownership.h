// Which process each simulated thread belongs to, and which kernel handles a process's threads
// opened and have not closed: what a program leaves behind at its end is found here.
//
// Threads and handles of drivers and of the machine itself belong to no process (process 0).
// A thread joins a process when the process starts it (its main thread) or when one of the
// process's threads creates it. The ledger is a leaf: it calls nothing while it holds its lock,
// so the kernel may consult it while it holds its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>
#include "locks.h"

namespace sim {

class Ownership {
 public:
  void AddThread(uint32_t process_id, uint32_t thread_id);
  uint32_t ProcessOf(uint32_t thread_id) const;  // 0: no process
  uint32_t CurrentProcess() const;               // of the calling simulated thread
  std::set<uint32_t> ThreadsOf(uint32_t process_id) const;

  // A handle was created on the calling thread (recorded when that thread belongs to a process).
  void HandleCreated(uint32_t handle);
  void HandleClosed(uint32_t handle);
  // The handles that the process's threads created and nobody has closed, oldest first.
  std::vector<uint32_t> HandlesOf(uint32_t process_id) const;

 private:
  mutable Mutex mu_;
  std::unordered_map<uint32_t, uint32_t> thread_process_ KR_GUARDED_BY(mu_);  // thread id -> process id
  std::unordered_map<uint32_t, uint32_t> handle_process_ KR_GUARDED_BY(mu_);  // handle value -> process id
};

}  // namespace sim
