// The kernel's handle values and the objects behind them. Values are never reused, so a stale
// handle cannot reach a new object. Every wait and every SetEvent looks its handles up, mostly
// the same few, so the objects last found sit in a small direct-mapped cache in front of the map.
// Not thread-safe: the kernel's lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace sim {

class KernelObject;

class HandleTable {
 public:
  void Add(uint32_t value, std::shared_ptr<KernelObject> object) {
    map_.emplace(value, std::move(object));
  }
  // The object behind a value, kept alive by the table only; null if there is none.
  KernelObject* Find(uint32_t value) {
    Slot& slot = SlotOf(value);
    if (slot.value == value && value != 0) return slot.object;
    auto it = map_.find(value);
    if (it == map_.end()) return nullptr;
    slot = {value, it->second.get()};
    return slot.object;
  }
  // The same, shared with the caller.
  std::shared_ptr<KernelObject> Share(uint32_t value) const {
    auto it = map_.find(value);
    return it == map_.end() ? nullptr : it->second;
  }
  // Takes the value out of the table; null if it named nothing.
  std::shared_ptr<KernelObject> Remove(uint32_t value) {
    auto it = map_.find(value);
    if (it == map_.end()) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    map_.erase(it);
    if (Slot& slot = SlotOf(value); slot.value == value) slot = {};
    return object;
  }

 private:
  struct Slot {
    uint32_t value = 0;  // 0: empty (no handle has the value 0)
    KernelObject* object = nullptr;
  };
  static constexpr size_t kSlots = 256;
  // Values go up in steps of 4: consecutive handles take consecutive slots.
  Slot& SlotOf(uint32_t value) { return cache_[(value >> 2) % kSlots]; }

  std::array<Slot, kSlots> cache_{};
  std::unordered_map<uint32_t, std::shared_ptr<KernelObject>> map_;
};

}  // namespace sim
