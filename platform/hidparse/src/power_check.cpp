#include <algorithm>

#include "hidparse/power.h"
#include "preparsed_data.h"

namespace kr::hidparse {
namespace {

// Fields are packed little-endian: bit 0 is the low bit of the first byte (HID 1.11, 5.8).
// The caller keeps the bits inside the data.
std::uint32_t ReadBits(std::span<const std::uint8_t> data, std::uint64_t bit_offset, std::uint32_t bits) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < bits; ++i) {
    const std::uint64_t bit = bit_offset + i;
    value |= std::uint32_t{(data[bit / 8] >> (bit % 8)) & 1u} << i;
  }
  return value;
}

// Only whole elements count: a short report's last, partial element could otherwise read as an
// index it does not hold. A variable element wider than 32 bits is pressed when its low 32 bits
// are not 0.
bool IsPressed(const PowerEntry& entry, std::span<const std::uint8_t> data) {
  const std::uint64_t data_bits = std::uint64_t{data.size()} * 8;
  const std::uint32_t read_bits = std::min<std::uint32_t>(entry.bit_size, 32);
  for (std::uint32_t element = 0; element < entry.count; ++element) {
    const std::uint64_t offset = entry.bit_offset + std::uint64_t{element} * entry.bit_size;
    if (offset + entry.bit_size > data_bits) break;
    const std::uint32_t value = ReadBits(data, offset, read_bits);
    if (entry.kind == FieldKind::kVariable ? value != 0 : value == entry.value) return true;
  }
  return false;
}

}  // namespace

kr::Result<std::uint32_t, PowerCheckError> CheckPowerButtons(std::span<const std::uint8_t> preparsed_data,
                                                           std::span<const std::uint8_t> report) {
  const std::optional<PreparsedView> view = PreparsedView::Open(preparsed_data);
  if (!view) return PowerCheckError::kInvalidPreparsedData;
  std::uint8_t report_id = 0;
  std::span<const std::uint8_t> data = report;
  if (view->uses_report_ids()) {
    if (report.empty()) return std::uint32_t{0};
    report_id = report[0];
    data = report.subspan(1);
  }
  std::uint32_t pressed = 0;
  for (std::size_t i = 0; i < view->entry_count(); ++i) {
    const PowerEntry entry = view->entry(i);
    if (entry.report_id == report_id && (pressed & entry.button) == 0 && IsPressed(entry, data)) {
      pressed |= entry.button;
    }
  }
  return pressed;
}

}  // namespace kr::hidparse
