#include "input_log.h"

namespace sim {

void InputLog::RecordPointer(DWORD flags, DWORD x, DWORD y, DWORD data) {
  SimThread& self = Kernel::Self();
  PointerEvent e{flags, x, y, data, machine_.kernel().NowUs(), self.id, self.name};
  std::lock_guard lk(mu_);
  pointer_.push_back(std::move(e));
}

void InputLog::RecordKey(BYTE vk, BYTE scan, DWORD flags) {
  KeyEvent e{vk, scan, flags, machine_.kernel().NowUs(), Kernel::Self().id};
  std::lock_guard lk(mu_);
  keys_.push_back(e);
}

std::vector<PointerEvent> InputLog::Pointer() const {
  std::lock_guard lk(mu_);
  return pointer_;
}

std::vector<KeyEvent> InputLog::Keys() const {
  std::lock_guard lk(mu_);
  return keys_;
}

size_t InputLog::pointer_count() const {
  std::lock_guard lk(mu_);
  return pointer_.size();
}

}  // namespace sim
