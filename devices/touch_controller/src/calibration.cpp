#include "touch_controller/calibration.h"

#include <utility>

#include "int_math.h"

namespace kr::touch_controller {
namespace {

// Report values are computed doubled so that the centre, 511.5, is an integer.
constexpr std::int64_t kCenterDoubled = kReportMax;
constexpr std::int64_t kMaxDoubled = 2 * kReportMax;
constexpr std::uint16_t kCenterReport = (kReportMax + 1) / 2;  // 511.5 rounded half up

std::int64_t AsSigned(std::uint16_t stored) { return static_cast<std::int16_t>(stored); }

int Sign(std::int64_t value) { return (value > 0) - (value < 0); }

// The line from (center, 511.5) to (edge, edge_doubled / 2) evaluated at raw.
std::uint16_t MapHalf(std::int64_t raw, std::int64_t center, std::int64_t edge,
                      std::int64_t edge_doubled) {
  const std::int64_t span = edge - center;
  if (span == 0) return raw == center ? kCenterReport : ClampTo1023(edge_doubled / 2);
  const std::int64_t doubled_numerator =
      kCenterDoubled * span + (edge_doubled - kCenterDoubled) * (raw - center);
  return ClampTo1023(RoundDiv(doubled_numerator, 2 * span));
}

}  // namespace

OrientedSample Orient(RawSample raw, std::uint8_t orientation_code) {
  OrientedSample oriented{raw.axis1, raw.axis2};
  if (orientation_code & 4) std::swap(oriented.x, oriented.y);
  if (orientation_code & 1) oriented.x = kRawMax - oriented.x;
  if (orientation_code & 2) oriented.y = kRawMax - oriented.y;
  return oriented;
}

std::uint16_t MapAxis(std::int32_t raw, AxisCalibration calibration) {
  const std::int64_t min = AsSigned(calibration.min);
  const std::int64_t center = AsSigned(calibration.center);
  const std::int64_t max = AsSigned(calibration.max);
  // The direction of the axis decides which half a value falls in; with one half collapsed
  // the other half still tells it.
  int direction = Sign(max - min);
  if (direction == 0) direction = Sign(center - min);
  if (direction == 0) direction = Sign(max - center);
  if (direction == 0) return kCenterReport;
  if ((raw - center) * direction < 0) return MapHalf(raw, center, min, 0);
  return MapHalf(raw, center, max, kMaxDoubled);
}

ReportPoint Calibrate(RawSample raw, std::uint8_t orientation_code,
                      const CalibrationValues& calibration) {
  const OrientedSample oriented = Orient(raw, orientation_code);
  return {MapAxis(oriented.x, calibration.x), MapAxis(oriented.y, calibration.y)};
}

}  // namespace kr::touch_controller
