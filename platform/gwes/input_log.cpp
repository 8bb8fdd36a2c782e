/*
 * Stamps pointer and key events with the machine's time, thread and sequence number and keeps them
 * when the machine keeps logs; pointer events are also counted and passed to a hook.
 */
#include "input_log.h"
#include "kernel/locks.h"

namespace sim {

void InputLog::RecordPointer(DWORD flags, DWORD x, DWORD y, DWORD data) {
  SimThread& self = Kernel::Self();
  Kernel& k = machine_.kernel();
  PointerEvent e{flags, x, y, data, k.NowUs(), self.id, self.name, k.NextSequence(), self.usb_port};
  std::function<void(const PointerEvent&)> hook;
  {
    MutexLock lk(mu_);
    ++pointer_count_;
    if (machine_.options().keep_logs) pointer_.push_back(e);
    // Copied under the lock and called after it, so the hook may read this log or replace itself
    // without deadlock.
    hook = pointer_hook_;
  }
  if (hook) hook(e);
}

void InputLog::RecordKey(BYTE vk, BYTE scan, DWORD flags) {
  Kernel& k = machine_.kernel();
  KeyEvent e{vk, scan, flags, k.NowUs(), Kernel::Self().id, k.NextSequence()};
  MutexLock lk(mu_);
  if (machine_.options().keep_logs) keys_.push_back(e);
}

void InputLog::SetPointerHook(std::function<void(const PointerEvent&)> hook) {
  MutexLock lk(mu_);
  pointer_hook_ = std::move(hook);
}

std::vector<PointerEvent> InputLog::Pointer() const {
  MutexLock lk(mu_);
  return pointer_;
}

std::vector<KeyEvent> InputLog::Keys() const {
  MutexLock lk(mu_);
  return keys_;
}

size_t InputLog::pointer_count() const {
  MutexLock lk(mu_);
  return pointer_count_;
}

}  // namespace sim
