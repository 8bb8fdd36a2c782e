// The global item state table and its stack (HID 1.11, 6.2.2.7).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hidparse/item.h"
#include "hidparse/status.h"

namespace kr::hidparse {


// Only what report layout and the power check need; Physical Minimum/Maximum, Unit Exponent
// and Unit are accepted but change neither.
struct GlobalState {
  std::uint16_t usage_page = 0;
  std::int32_t logical_minimum = 0;
  std::int32_t logical_maximum = 0;
  std::uint32_t logical_maximum_raw = 0;  // as written, for the unsigned reading below
  std::uint32_t report_size = 0;          // bits per element
  std::uint32_t report_count = 0;         // elements per field
  std::uint8_t report_id = 0;             // 0: no Report ID item seen yet

  // Many descriptors write e.g. "15 00 25 ff" meaning 0..255, not 0..-1: when the signed
  // maximum lies below the minimum, the maximum is read as unsigned.
  std::int64_t EffectiveLogicalMaximum() const;
};

class GlobalItems {
 public:
  ParseStep Apply(const Item& item);
  const GlobalState& current() const { return current_; }
  bool report_id_seen() const { return report_id_seen_; }

 private:
  ParseStep SetUsagePage(const Item& item);
  ParseStep SetReportId(const Item& item);
  ParseStep SetReportCount(const Item& item);
  ParseStep Push(const Item& item);
  ParseStep Pop(const Item& item);

  GlobalState current_;
  std::vector<GlobalState> stack_;  // at most kMaxPushDepth entries
  bool report_id_seen_ = false;
};

}  // namespace kr::hidparse
