// The fields of the controller's 38-byte settings record, by name, offset and width.
// The table is the one source of the layout: the record accessors, the feature-report transfer
// and the scenario language's `option N FIELD VALUE` all look fields up here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kr::touch_controller {

// Record byte 0 is the report ID; bytes 1..37 are the 37 data bytes of feature report 0.
inline constexpr std::size_t kRecordSize = 38;
inline constexpr std::size_t kFeatureReportSize = kRecordSize - 1;

struct SettingsField {
  std::string_view name;  // as the host software names it; lookup is case-sensitive
  std::uint8_t offset;    // record byte offset (data byte offset + 1)
  std::uint8_t width;     // bytes; multi-byte fields are little-endian and unsigned
  bool live;              // rewritten from the current touch on every read
};

// Every field in record order; together they cover the 38 bytes exactly once.
std::span<const SettingsField> SettingsFields();

// nullptr when no field has exactly this name.
const SettingsField* FindSettingsField(std::string_view name);

// Offsets the model itself reads or writes.
namespace field_offset {
inline constexpr std::uint8_t kXMin = 2;
inline constexpr std::uint8_t kXCenter = 4;
inline constexpr std::uint8_t kXMax = 6;
inline constexpr std::uint8_t kYMin = 8;
inline constexpr std::uint8_t kYCenter = 10;
inline constexpr std::uint8_t kYMax = 12;
inline constexpr std::uint8_t kOrientationCode = 14;
inline constexpr std::uint8_t kRawAxis1 = 28;
inline constexpr std::uint8_t kRawAxis2 = 30;
inline constexpr std::uint8_t kTouchFlag = 32;
}  // namespace field_offset

}  // namespace kr::touch_controller
