/*
 * Serialises a report with each coordinate low byte first, using shifts so that the host's byte
 * order does not matter.
 */
#include "touch_controller/input_report.h"

namespace kr::touch_controller {

std::array<std::uint8_t, kInputReportSize> InputReport::Bytes() const {
  return {touch_state, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
          static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8)};
}

}  // namespace kr::touch_controller
