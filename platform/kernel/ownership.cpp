/*
 * Two maps under one lock record the process of each thread and of each handle, and the reverse
 * questions are answered by scanning a whole map.
 */
#include "ownership.h"

#include <algorithm>

#include "kernel.h"
#include "locks.h"

namespace sim {

void Ownership::AddThread(uint32_t process_id, uint32_t thread_id) {
  MutexLock lk(mu_);
  thread_process_[thread_id] = process_id;
}

uint32_t Ownership::ProcessOf(uint32_t thread_id) const {
  MutexLock lk(mu_);
  auto it = thread_process_.find(thread_id);
  return it == thread_process_.end() ? 0 : it->second;
}

uint32_t Ownership::CurrentProcess() const {
  SimThread* t = Kernel::CurrentThread();
  return t == nullptr ? 0 : ProcessOf(t->id);
}

// Also lists threads that have ended, since no method removes a thread's entry.
std::set<uint32_t> Ownership::ThreadsOf(uint32_t process_id) const {
  MutexLock lk(mu_);
  std::set<uint32_t> out;
  for (auto& [thread, process] : thread_process_) {
    if (process == process_id) out.insert(thread);
  }
  return out;
}

void Ownership::HandleCreated(uint32_t handle) {
  // CurrentProcess takes mu_ itself through ProcessOf, so it is asked before the lock is taken
  // here.
  uint32_t process = CurrentProcess();
  if (process == 0) return;
  MutexLock lk(mu_);
  handle_process_[handle] = process;
}

void Ownership::HandleClosed(uint32_t handle) {
  MutexLock lk(mu_);
  // Erasing a handle that was not recorded, such as one a driver's thread created, does nothing.
  handle_process_.erase(handle);
}

std::vector<uint32_t> Ownership::HandlesOf(uint32_t process_id) const {
  std::vector<uint32_t> out;
  {
    MutexLock lk(mu_);
    for (auto& [handle, process] : handle_process_) {
      if (process == process_id) out.push_back(handle);
    }
  }
  std::sort(out.begin(), out.end());  // handle values only grow: oldest first
  return out;
}

}  // namespace sim
