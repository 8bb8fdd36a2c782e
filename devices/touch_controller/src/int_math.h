// Integer helpers shared by the panel and the calibration: the firmware has no floating point,
// and integer arithmetic keeps every run bit-exact across hosts.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kr::touch_controller {

// Quotient rounded toward minus infinity; divisor must be positive.
constexpr std::int64_t FloorDiv(std::int64_t dividend, std::int64_t divisor) {
  const std::int64_t quotient = dividend / divisor;
  return quotient - (dividend % divisor < 0 ? 1 : 0);
}

// numerator / denominator rounded to nearest, halves up; denominator non-zero, either sign.
constexpr std::int64_t RoundDiv(std::int64_t numerator, std::int64_t denominator) {
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  return FloorDiv(2 * numerator + denominator, 2 * denominator);
}

constexpr std::uint16_t ClampTo1023(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 1023));
}

}  // namespace kr::touch_controller
