// The controller's input report: 5 data bytes on the interrupt IN endpoint (no report ID).
//   byte 0     touch state: 1 touched, 0 not
//   bytes 1-2  X, 0 (left edge) .. 1023 (right edge), little-endian, already calibrated
//   bytes 3-4  Y, 0 (top edge) .. 1023 (bottom edge)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kr::touch_controller {

inline constexpr std::size_t kInputReportSize = 5;

struct InputReport {
  std::uint8_t touch_state = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;

  std::array<std::uint8_t, kInputReportSize> Bytes() const;
  bool operator==(const InputReport&) const = default;
};

}  // namespace kr::touch_controller
