#include "global_items.h"

#include "hidparse/limits.h"

namespace kr::hidparse {

std::int64_t GlobalState::EffectiveLogicalMaximum() const {
  // The 64-bit result can hold any unsigned 32-bit value. With minimum 0, data bytes ff ff give -1
  // signed and 65535 raw, so 65535 is returned. With minimum -127 and maximum -128 the signed
  // value stays, because the unsigned reading needs a minimum of 0 or more.
  if (logical_maximum < logical_minimum && logical_minimum >= 0) return logical_maximum_raw;
  return logical_maximum;
}

ParseStep GlobalItems::Apply(const Item& item) {
  switch (item.tag) {
    case global_tag::kUsagePage:
      return SetUsagePage(item);
    case global_tag::kLogicalMinimum:
      current_.logical_minimum = item.SignedData();
      return {};
    case global_tag::kLogicalMaximum:
      current_.logical_maximum = item.SignedData();
      current_.logical_maximum_raw = item.data;
      return {};
    case global_tag::kReportSize:
      // Any width is accepted here; the report length limit bounds it at the main item.
      current_.report_size = item.data;
      return {};
    case global_tag::kReportId:
      return SetReportId(item);
    case global_tag::kReportCount:
      return SetReportCount(item);
    case global_tag::kPush:
      return Push(item);
    case global_tag::kPop:
      return Pop(item);
    default:
      // Physical Minimum/Maximum, Unit Exponent, Unit, and the reserved tags 0xC-0xF.
      return {};
  }
}

ParseStep GlobalItems::SetUsagePage(const Item& item) {
  if (item.data > 0xFFFF) {
    return MakeError(ParseStatus::kInvalidUsagePage, item.offset, "Usage Page 0x%x does not fit in 16 bits", item.data);
  }
  current_.usage_page = static_cast<std::uint16_t>(item.data);
  return {};
}

// Report ID 0 is reserved and IDs are one byte in the report (HID 1.11, 6.2.2.7).
ParseStep GlobalItems::SetReportId(const Item& item) {
  if (item.data == 0 || item.data > 255) {
    return MakeError(ParseStatus::kInvalidReportId, item.offset, "Report ID %u is outside 1..255", item.data);
  }
  current_.report_id = static_cast<std::uint8_t>(item.data);
  report_id_seen_ = true;
  return {};
}

ParseStep GlobalItems::SetReportCount(const Item& item) {
  if (item.data > kMaxReportCount) {
    return MakeError(ParseStatus::kReportCountTooLarge, item.offset, "Report Count %u exceeds the limit of %u",
                     item.data, kMaxReportCount);
  }
  current_.report_count = item.data;
  return {};
}

ParseStep GlobalItems::Push(const Item& item) {
  if (stack_.size() >= kMaxPushDepth) {
    return MakeError(ParseStatus::kPushTooDeep, item.offset, "Push nested deeper than the limit of %zu", kMaxPushDepth);
  }
  stack_.push_back(current_);
  return {};
}

// Pop restores the whole table, the report ID included (HID 1.11, 6.2.2.7).
ParseStep GlobalItems::Pop(const Item& item) {
  if (stack_.empty()) {
    return MakeError(ParseStatus::kUnbalancedPop, item.offset, "Pop at offset %zu without a matching Push",
                     item.offset);
  }
  current_ = stack_.back();
  stack_.pop_back();
  return {};
}

}  // namespace kr::hidparse
