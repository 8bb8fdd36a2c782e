// How the controller turns a raw panel sample into report coordinates with the calibration
// stored in its settings record.
//
// First the orientation code: bit 2 exchanges the two raw axes, then bit 0 mirrors X
// (X := 1023 - X) and bit 1 mirrors Y, both on the exchanged values, in the same order as the
// host computes its calibration. Then each axis goes through a piecewise-linear map
//   min -> 0, center -> 511.5, max -> 1023
// rounded to the nearest report unit (halves up) and clamped to 0..1023. 511.5 is the exact
// middle of the report range, so a touch at the screen centre lands on the centre pixel.
//
// The stored calibration words are read as signed 16-bit: the host computes them in signed
// arithmetic and keeps the low 16 bits, so a panel whose span reaches past the screen edge
// stores xMin = -2 as 65534, and that must still mean -2 here.
#pragma once

#include <cstdint>

namespace kr::touch_controller {

inline constexpr std::uint16_t kReportMax = 1023;
inline constexpr std::uint16_t kRawMax = 1023;

struct RawSample {
  std::uint16_t axis1 = 0;  // the controller's first axis (record RawAxis1)
  std::uint16_t axis2 = 0;  // the second axis (record RawAxis2)
  bool operator==(const RawSample&) const = default;
};

// Raw values along the screen's X and Y after the orientation correction.
struct OrientedSample {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const OrientedSample&) const = default;
};

struct AxisCalibration {
  std::uint16_t min = 0;     // raw value at the top/left edge, as stored
  std::uint16_t center = 0;  // raw value at the centre
  std::uint16_t max = 0;     // raw value at the bottom/right edge
};

struct CalibrationValues {
  AxisCalibration x;
  AxisCalibration y;
};

struct ReportPoint {
  std::uint16_t x = 0;  // 0..1023
  std::uint16_t y = 0;  // 0..1023
  bool operator==(const ReportPoint&) const = default;
};

// Only the low three bits of the code mean anything; the rest are ignored.
OrientedSample Orient(RawSample raw, std::uint8_t orientation_code);

// Degenerate calibrations never divide by zero: when min, center and max are all equal
// every value maps to the centre (512); when one half collapses (min == center or
// center == max), values on that side map to that half's edge and the centre value itself to
// 512. Reversed calibrations (min > max) map the same way with the direction reversed.
std::uint16_t MapAxis(std::int32_t raw, AxisCalibration calibration);

ReportPoint Calibrate(RawSample raw, std::uint8_t orientation_code,
                      const CalibrationValues& calibration);

}  // namespace kr::touch_controller
