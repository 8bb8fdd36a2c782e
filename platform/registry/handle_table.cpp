#include "handle_table.h"

namespace sim::registry_detail {
namespace {

// The handle's value, or 0 when it cannot be one of ours.
DWORD ValueOf(HKEY handle) {
  const auto bits = reinterpret_cast<std::uintptr_t>(handle);
  if (bits < HandleTable::kFirst || bits > HandleTable::kLast || bits % HandleTable::kStep != 0) return 0;
  return static_cast<DWORD>(bits);
}

}  // namespace

HKEY HandleTable::Add(KeyPtr key) {
  if (next_ == 0) return nullptr;
  const DWORD value = next_;
  keys_.emplace(value, std::move(key));
  next_ = value == kLast ? 0 : value + kStep;
  return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value));
}

KeyPtr HandleTable::Find(HKEY handle) const {
  const auto it = keys_.find(ValueOf(handle));
  return it == keys_.end() ? nullptr : it->second;
}

bool HandleTable::Remove(HKEY handle) { return keys_.erase(ValueOf(handle)) != 0; }

}  // namespace sim::registry_detail
