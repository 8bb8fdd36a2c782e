// Where a power or sleep button sits in an input report: the unit the preparsed data stores.
#pragma once

#include <cstdint>

namespace kr::hidparse {

enum class FieldKind : std::uint8_t {
  kVariable = 0,  // each element is one control; pressed when not 0
  kArray = 1,     // each element holds the index of a pressed control (HID 1.11, 6.2.2.5)
};

struct PowerEntry {
  std::uint8_t report_id = 0;
  std::uint8_t button = 0;  // kPowerButtonPressed or kSleepButtonPressed
  FieldKind kind = FieldKind::kVariable;
  std::uint32_t bit_offset = 0;  // of the first element, after the report ID byte
  std::uint32_t bit_size = 0;    // per element, at least 1
  std::uint32_t count = 0;       // elements to look at, each bit_size after the previous
  std::uint32_t value = 0;       // array: the element bits that name the button
};

}  // namespace kr::hidparse
