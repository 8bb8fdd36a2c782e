#include "power_usages.h"

#include <array>

#include "hidparse/power.h"
#include "preparsed_data.h"

namespace kr::hidparse {
namespace {

// Input item data bits (HID 1.11, 6.2.2.5).
constexpr std::uint16_t kConstantFlag = 0x01;
constexpr std::uint16_t kVariableFlag = 0x02;

struct PowerUsage {
  std::uint32_t usage;  // page << 16 | usage ID
  std::uint8_t button;
};

constexpr std::array kPowerUsages = {
    PowerUsage{0x00010081, kPowerButtonPressed},  // Generic Desktop / System Power Down
    PowerUsage{0x00010082, kSleepButtonPressed},  // Generic Desktop / System Sleep
    PowerUsage{0x000C0030, kPowerButtonPressed},  // Consumer / Power
    PowerUsage{0x000C0032, kSleepButtonPressed},  // Consumer / Sleep
};

// The element bits an array field sends for usage index k, or false when no element can: the
// value lies beyond Logical Maximum or does not fit in the element.
bool ArrayValueFor(const InputField& field, std::uint64_t k, std::uint32_t& bits) {
  if (field.report_size > 32) return false;
  const std::int64_t value = field.logical_minimum + static_cast<std::int64_t>(k);
  if (value > field.logical_maximum) return false;
  const std::int64_t capacity = std::int64_t{1} << field.report_size;
  const bool fits = field.logical_minimum < 0 ? (value >= -capacity / 2 && value < capacity / 2) : value < capacity;
  if (!fits) return false;
  bits = static_cast<std::uint32_t>(value & (capacity - 1));
  return true;
}

// The entry for the usage at index k of the field's usage list of `usage_total` usages.
bool EntryAt(const InputField& field, std::uint64_t k, std::uint64_t usage_total, std::uint8_t button,
             PowerEntry& entry) {
  entry = PowerEntry{field.report_id,    button, FieldKind::kVariable, field.bit_offset, field.report_size,
                     field.report_count, 0};
  if ((field.flags & kVariableFlag) == 0) {
    entry.kind = FieldKind::kArray;
    return ArrayValueFor(field, k, entry.value);
  }
  // Element k has usage k; when there are fewer usages than elements, the last usage applies to
  // the remaining elements too (HID 1.11, 6.2.2.8).
  if (k >= field.report_count) return false;
  entry.bit_offset = static_cast<std::uint32_t>(field.bit_offset + k * field.report_size);
  entry.count = k + 1 == usage_total ? static_cast<std::uint32_t>(field.report_count - k) : 1;
  return true;
}

}  // namespace

bool IsPowerCollection(std::uint16_t usage_page, std::uint16_t usage) {
  return (usage_page == 0x01 && usage == 0x80) || (usage_page == 0x0C && usage == 0x01);
}

ParseStep AddPowerEntries(const InputField& field, std::span<const UsageRange> usages, std::size_t item_offset,
                           std::vector<PowerEntry>& entries) {
  if ((field.flags & kConstantFlag) != 0 || field.report_size == 0 || field.report_count == 0) return {};
  std::uint64_t usage_total = 0;
  for (const UsageRange& range : usages) usage_total += range.count();
  for (const PowerUsage& power : kPowerUsages) {
    std::uint64_t base = 0;
    for (const UsageRange& range : usages) {
      PowerEntry entry;
      if (power.usage >= range.first && power.usage <= range.last &&
          EntryAt(field, base + (power.usage - range.first), usage_total, power.button, entry)) {
        if (entries.size() >= kMaxPowerEntries) {
          return MakeError(ParseStatus::kPreparsedDataTooLarge, item_offset,
                           "more than %zu power and sleep button fields in one collection", kMaxPowerEntries);
        }
        entries.push_back(entry);
      }
      base += range.count();
    }
  }
  return {};
}

}  // namespace kr::hidparse
