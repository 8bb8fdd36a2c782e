// THE HOST SIDE'S ALGORITHM, not the controller's: the control panel's four-point calibration
// arithmetic, written here only to cross-check that the controller model agrees with it.
// The controller never runs this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "touch_controller/calibration.h"

namespace kr::touch_controller::host {

// Raw (RawAxis1, RawAxis2) read at targets 1 (16, 16), 2 (W-16, 16), 3 (W-16, H-16),
// 4 (16, H-16), in that order.
using FourSamples = std::array<RawSample, 4>;

struct TargetPixel {
  std::int32_t x;
  std::int32_t y;
};
std::array<TargetPixel, 4> Targets(std::int32_t width_px, std::int32_t height_px);

struct HostCalibration {
  std::uint8_t orientation_code;
  CalibrationValues values;  // stored as the low 16 bits of the signed results
};

// nullopt when the direction check fails (neither pattern matches).
std::optional<HostCalibration> Compute(FourSamples samples, std::int32_t width_px,
                                       std::int32_t height_px);

// What the touch driver and the window system make of a report coordinate: the driver scales
// 0..1023 to 0..65535 as v * 65535 / 1023, the window system takes pixel = v * size / 65536,
// both truncating.
std::int32_t ReportToPixel(std::uint16_t report, std::int32_t size_px);

}  // namespace kr::touch_controller::host
