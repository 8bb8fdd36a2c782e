// Finding the power and sleep buttons among the usages of an input field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "global_items.h"
#include "local_items.h"
#include "power_entry.h"

namespace kr::hidparse {

// An input main item as laid out in its report.
struct InputField {
  std::uint8_t report_id = 0;
  std::uint32_t bit_offset = 0;
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint16_t flags = 0;  // the Input item's data (HID 1.11, 6.2.2.5)
  std::int64_t logical_minimum = 0;
  std::int64_t logical_maximum = 0;
};

// True for the top-level collections whose inputs the power check looks at (see power.h).
bool IsPowerCollection(std::uint16_t usage_page, std::uint16_t usage);

// Appends the power entries of one field. Fails with kPreparsedDataTooLarge when `entries` would
// outgrow what the preparsed data can hold.
ParseStep AddPowerEntries(const InputField& field, std::span<const UsageRange> usages, std::size_t item_offset,
                           std::vector<PowerEntry>& entries);

}  // namespace kr::hidparse
