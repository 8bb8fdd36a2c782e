// THE HOST SIDE'S ALGORITHM, kept for cross-checking only; see host_calibration.h.
#include "host_calibration.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kr::touch_controller::host {
namespace {

// Gives two characters per target, axis1 before axis2, with '1' for the upper half of the raw
// range. Mirroring with 1023 - v swaps the halves exactly (511 becomes 512), so a mirrored axis
// simply inverts its characters.
std::string DirectionPattern(const FourSamples& samples) {
  std::string pattern;
  for (const RawSample& s : samples) {
    pattern += s.axis1 >= 512 ? '1' : '0';
    pattern += s.axis2 >= 512 ? '1' : '0';
  }
  return pattern;
}

// The index of a pattern is the orientation code: bit 0 inverts the first character of each pair,
// bit 1 the second.
std::optional<std::uint8_t> MatchDirection(const std::string& pattern) {
  static const char* const kPatterns[] = {"00101101", "10000111", "01111000", "11010010"};
  for (std::uint8_t code = 0; code < 4; ++code) {
    if (pattern == kPatterns[code]) return code;
  }
  return std::nullopt;
}

// Tries the samples as read, then exchanged. The exchange stays in the caller's samples, so after
// a match with code 4 or above axis1 already holds X.
std::optional<std::uint8_t> CheckDirection(FourSamples& samples) {
  if (auto code = MatchDirection(DirectionPattern(samples))) return *code;
  for (RawSample& s : samples) std::swap(s.axis1, s.axis2);
  if (auto code = MatchDirection(DirectionPattern(samples))) return static_cast<std::uint8_t>(*code + 4);
  return std::nullopt;
}

// Edges from the two target lines: sums without overflow, halves truncated.
AxisCalibration AxisValues(std::int32_t near, std::int32_t far, std::int32_t size_px) {
  // Extends the line through the targets by the 16 pixels outside them; size_px must be above 32.
  // For 95 and 905 on 800 pixels, 811 * 16 / 768 truncates to 16, giving edges 79 and 921.
  const std::int32_t step = static_cast<std::uint16_t>(((far - near + 1) * 16) / (size_px - 32));
  return {static_cast<std::uint16_t>(near - step),
          static_cast<std::uint16_t>(near + (far - near) / 2),
          static_cast<std::uint16_t>(far + step)};
}

}  // namespace

std::array<TargetPixel, 4> Targets(std::int32_t width_px, std::int32_t height_px) {
  return {{{16, 16}, {width_px - 16, 16}, {width_px - 16, height_px - 16}, {16, height_px - 16}}};
}

std::optional<HostCalibration> Compute(FourSamples samples, std::int32_t width_px,
                                       std::int32_t height_px) {
  const std::optional<std::uint8_t> code = CheckDirection(samples);
  if (!code) return std::nullopt;
  std::array<std::int32_t, 4> x{}, y{};
  for (std::size_t i = 0; i < 4; ++i) {
    x[i] = samples[i].axis1;
    y[i] = samples[i].axis2;
    // The exchange is already done, so only the mirror bits remain to be undone. Afterwards the
    // left and top readings are at most 511 and the right and bottom ones at least 512, which
    // keeps far above near in AxisValues.
    if (*code & 2) y[i] = static_cast<std::uint16_t>(1023 - y[i]);
    if (*code & 1) x[i] = static_cast<std::uint16_t>(1023 - x[i]);
  }
  const std::int32_t left = (x[0] + x[3]) / 2, right = (x[1] + x[2]) / 2;
  const std::int32_t top = (y[0] + y[1]) / 2, bottom = (y[2] + y[3]) / 2;
  return HostCalibration{*code,
                         {AxisValues(left, right, width_px), AxisValues(top, bottom, height_px)}};
}

std::int32_t ReportToPixel(std::uint16_t report, std::int32_t size_px) {
  // 65535 * 65535 still fits in 32 unsigned bits. The limit of 65535 keeps the pixel below size_px
  // even for a report above 1023.
  const std::uint32_t pointer = std::min<std::uint32_t>(report * 65535u / 1023u, 65535u);
  return static_cast<std::int32_t>(pointer * static_cast<std::uint32_t>(size_px) / 65536u);
}

}  // namespace kr::touch_controller::host
