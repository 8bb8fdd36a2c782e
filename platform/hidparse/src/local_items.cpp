#include "local_items.h"

namespace kr::hidparse {

ParseStep LocalItems::Apply(const Item& item) {
  const RawUsage usage{item.data, item.data_size == 4};
  switch (item.tag) {
    case local_tag::kUsage:
      Add(Entry{usage, usage});
      return {};
    case local_tag::kUsageMinimum:
      minimum_ = usage;
      AddRangeIfComplete();
      return {};
    case local_tag::kUsageMaximum:
      maximum_ = usage;
      AddRangeIfComplete();
      return {};
    case local_tag::kDelimiter:
      return ApplyDelimiter(item);
    default:
      // Designator and string indices and ranges name nothing the layout needs.
      return {};
  }
}

// A delimited set lists alternative usages for one control (HID 1.11, 6.2.2.8); the first one
// stands for the set.
void LocalItems::Add(const Entry& entry) {
  if (delimiter_open_) {
    // A minimum and maximum pair counts as one usage here, so a whole range can stand for a set.
    if (set_has_usage_) return;
    set_has_usage_ = true;
  }
  entries_.push_back(entry);
}

// Usage Minimum and Maximum may come in either order; the pair forms one range.
void LocalItems::AddRangeIfComplete() {
  if (!minimum_ || !maximum_) return;
  Add(Entry{*minimum_, *maximum_});
  // Reset even if Add() dropped the range, so that a later Usage Minimum starts a new pair.
  minimum_.reset();
  maximum_.reset();
}

ParseStep LocalItems::ApplyDelimiter(const Item& item) {
  const bool open = item.data == 1;
  if (item.data > 1) {
    return MakeError(ParseStatus::kUnbalancedDelimiter, item.offset,
                     "Delimiter %u is neither 1 (open set) nor 0 (close set)", item.data);
  }
  if (open == delimiter_open_) {
    return MakeError(ParseStatus::kUnbalancedDelimiter, item.offset,
                     open ? "Delimiter opens a set inside an open set" : "Delimiter closes a set that is not open");
  }
  delimiter_open_ = open;
  set_has_usage_ = false;
  return {};
}

std::uint32_t LocalItems::Complete(RawUsage usage, std::uint16_t usage_page) {
  if (usage.has_page) return usage.value;
  // Usage 0x30 on page 0x01 gives 0x00010030.
  return (std::uint32_t{usage_page} << 16) | (usage.value & 0xFFFF);
}

kr::Result<std::vector<UsageRange>, ParseError> LocalItems::Resolve(std::uint16_t usage_page,
                                                                  std::size_t main_offset) const {
  if (minimum_ || maximum_) {
    return MakeError(ParseStatus::kIncompleteUsageRange, main_offset,
                                "main item at offset %zu follows a Usage %s without a Usage %s", main_offset,
                                minimum_ ? "Minimum" : "Maximum", minimum_ ? "Maximum" : "Minimum");
  }
  if (delimiter_open_) {
    return MakeError(ParseStatus::kUnbalancedDelimiter, main_offset,
                                "main item at offset %zu inside an open delimited set", main_offset);
  }
  std::vector<UsageRange> ranges;
  ranges.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    const UsageRange range{Complete(entry.first, usage_page), Complete(entry.last, usage_page)};
    if ((range.first >> 16) != (range.last >> 16) || range.first > range.last) {
      return MakeError(ParseStatus::kInvalidUsageRange, main_offset,
                                  "usage range 0x%08x..0x%08x before offset %zu is reversed or spans pages",
                                  range.first, range.last, main_offset);
    }
    ranges.push_back(range);
  }
  return ranges;
}

void LocalItems::Clear() {
  entries_.clear();  // keeps its capacity for the next main item
  minimum_.reset();
  maximum_.reset();
  delimiter_open_ = false;
  set_has_usage_ = false;
}

}  // namespace kr::hidparse
