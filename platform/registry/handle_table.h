// The registry's open handles: 32-bit values mapped to the keys they were opened on. Not locked:
// the owning Registry serialises every access.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "key_tree.h"

namespace sim::registry_detail {

class HandleTable {
 public:
  // Handles live in [kFirst, kLast], a range apart from the predefined roots (0x8000000x).
  static constexpr DWORD kFirst = 0x40000004;
  static constexpr DWORD kLast = 0x7FFFFFFC;
  static constexpr DWORD kStep = 4;

  // A new handle on `key`; null once every handle value has been given out. Allocation failure
  // is the standard library's std::bad_alloc, which the API functions turn into an error code.
  HKEY Add(KeyPtr key);
  // The key behind `handle`, or null when it is not one of ours.
  KeyPtr Find(HKEY handle) const;
  bool Remove(HKEY handle);
  std::size_t size() const { return keys_.size(); }

 private:
  std::unordered_map<DWORD, KeyPtr> keys_;
  DWORD next_ = kFirst;  // values are never reused, so a stale handle cannot reach a newer key
};

}  // namespace sim::registry_detail
