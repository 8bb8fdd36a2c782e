// The local items that name the usages of the next main item (HID 1.11, 6.2.2.8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "global_items.h"
#include "kr/result.h"
#include "hidparse/item.h"

namespace kr::hidparse {

// A run of usages on one page, as 32-bit values: page in the high half, usage ID in the low.
// A single Usage is a run of one.
struct UsageRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;

  std::uint64_t count() const { return std::uint64_t{last} - first + 1; }
};

class LocalItems {
 public:
  ParseStep Apply(const Item& item);

  // The usages for the main item at main_offset. A usage written without its page (one or two
  // data bytes) takes usage_page, the page in force at the main item; four data bytes carry
  // their own page in the high half (HID 1.11, 6.2.2.8).
  kr::Result<std::vector<UsageRange>, ParseError> Resolve(std::uint16_t usage_page, std::size_t main_offset) const;

  // Local items last only until the next main item (HID 1.11, 6.2.2.8).
  void Clear();

 private:
  struct RawUsage {
    std::uint32_t value = 0;
    bool has_page = false;  // written with four data bytes
  };
  struct Entry {
    RawUsage first;
    RawUsage last;
  };

  void Add(const Entry& entry);
  void AddRangeIfComplete();
  ParseStep ApplyDelimiter(const Item& item);
  static std::uint32_t Complete(RawUsage usage, std::uint16_t usage_page);

  std::vector<Entry> entries_;  // one per usage item or range, so bounded by the item count
  std::optional<RawUsage> minimum_;
  std::optional<RawUsage> maximum_;
  bool delimiter_open_ = false;
  bool set_has_usage_ = false;  // the open delimited set already has its first usage
};

}  // namespace kr::hidparse
