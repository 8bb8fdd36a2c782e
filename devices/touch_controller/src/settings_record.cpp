/*
 * Keeps the settings as one byte array that is reached in two ways: field by field, through table
 * entries giving offset and width, or as a block that leaves out the report ID. Both ways touch
 * the same bytes, so a block store is at once visible to the calibration getters. Values are put
 * together and taken apart byte by byte, low byte first, whatever the host's byte order.
 */
#include "touch_controller/settings_record.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kr::touch_controller {
namespace {

// The width test comes first because shifting a 64-bit value by 64 bits is undefined. For width 1,
// 255 fits, while 256 >> 8 leaves 1 and is refused.
bool Fits(std::uint64_t value, std::uint8_t width) {
  return width >= sizeof(value) || value >> (8 * width) == 0;
}

}  // namespace

SettingsRecord::SettingsRecord(const FactorySettings& factory) {
  // Everything not named here, the Reserved bytes and the live fields, starts at 0.
  const std::pair<std::string_view, std::uint64_t> defaults[] = {
      {"xMin", factory.calibration.x.min},
      {"xCenter", factory.calibration.x.center},
      {"xMax", factory.calibration.x.max},
      {"yMin", factory.calibration.y.min},
      {"yCenter", factory.calibration.y.center},
      {"yMax", factory.calibration.y.max},
      {"OrientationCode", factory.orientation_code},
      {"ClickMode", factory.click_mode},
      {"AutoRightButtonMirror", factory.auto_right_button_mirror},
      {"AutoRightButton", factory.auto_right_button},
      {"ToggleOnTime", factory.toggle_on_time},
      {"ToggleOffTime", factory.toggle_off_time},
      {"NotifyMode", factory.notify_mode},
      {"HoldTolerance", factory.hold_tolerance},
      {"FeedbackSound", factory.feedback_sound},
      {"FeedbackTone", factory.feedback_tone},
      {"FeedbackDuration", factory.feedback_duration_ms},
  };
  // The lookup result is dereferenced unchecked, so each name above must match the field table
  // exactly, case included.
  for (const auto& [name, value] : defaults) Write(*FindSettingsField(name), value);
}

std::uint64_t SettingsRecord::Read(const SettingsField& field) const {
  std::uint64_t value = 0;
  // Runs from the highest byte down, so bytes 212, 3 give 3 * 256 + 212 = 980. The test decrements
  // i before the body uses it, which lets an unsigned index stop after 0.
  for (std::uint8_t i = field.width; i-- > 0;) value = value << 8 | bytes_[field.offset + i];
  return value;
}

bool SettingsRecord::Write(const SettingsField& field, std::uint64_t value) {
  // Checked before the loop so that a refused value leaves no partly written field.
  if (!Fits(value, field.width)) return false;
  for (std::uint8_t i = 0; i < field.width; ++i) {
    bytes_[field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return true;
}

std::uint16_t SettingsRecord::Word(std::uint8_t offset) const {
  return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}

void SettingsRecord::SetWord(std::uint8_t offset, std::uint16_t value) {
  bytes_[offset] = static_cast<std::uint8_t>(value);
  bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

CalibrationValues SettingsRecord::Calibration() const {
  using namespace field_offset;
  return {{Word(kXMin), Word(kXCenter), Word(kXMax)}, {Word(kYMin), Word(kYCenter), Word(kYMax)}};
}

std::uint8_t SettingsRecord::OrientationCode() const {
  return bytes_[field_offset::kOrientationCode];
}

void SettingsRecord::SetLiveTouch(RawSample raw, bool touched) {
  SetWord(field_offset::kRawAxis1, raw.axis1);
  SetWord(field_offset::kRawAxis2, raw.axis2);
  bytes_[field_offset::kTouchFlag] = touched ? 1 : 0;
}

std::size_t SettingsRecord::CopyFeatureReport(std::span<std::uint8_t> out) const {
  const std::size_t count = std::min(out.size(), kFeatureReportSize);
  // Data byte 0 is record byte 1. An empty span copies nothing and returns 0.
  std::copy_n(bytes_.begin() + 1, count, out.begin());
  return count;
}

std::size_t SettingsRecord::StoreFeatureReport(std::span<const std::uint8_t> data) {
  const std::size_t count = std::min(data.size(), kFeatureReportSize);
  // Fields are not kept whole: a 2-byte transfer replaces Reserved1 and only the low byte of xMin.
  // Record byte 0 is never overwritten here.
  std::copy_n(data.begin(), count, bytes_.begin() + 1);
  return count;
}

}  // namespace kr::touch_controller
