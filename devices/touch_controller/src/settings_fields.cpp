#include "touch_controller/settings_fields.h"

#include <array>

namespace kr::touch_controller {
namespace {

constexpr std::array<SettingsField, 24> kFields{{
    {"ReportId", 0, 1, false},  // selects the report; never travels as data
    {"Reserved1", 1, 1, false},
    {"xMin", 2, 2, false},     // raw X at the left edge, after the orientation correction
    {"xCenter", 4, 2, false},  // raw X at the horizontal centre
    {"xMax", 6, 2, false},     // raw X at the right edge
    {"yMin", 8, 2, false},     // raw Y at the top edge
    {"yCenter", 10, 2, false},
    {"yMax", 12, 2, false},  // raw Y at the bottom edge
    {"OrientationCode", 14, 1, false},  // bit 0 X mirrored, bit 1 Y mirrored, bit 2 exchanged
    {"Reserved15", 15, 1, false},
    {"ClickMode", 16, 1, false},
    {"AutoRightButtonMirror", 17, 1, false},
    {"AutoRightButton", 18, 1, false},
    {"ToggleOnTime", 19, 1, false},
    {"ToggleOffTime", 20, 1, false},
    {"NotifyMode", 21, 1, false},
    {"HoldTolerance", 22, 1, false},
    {"FeedbackSound", 23, 1, false},
    {"FeedbackTone", 24, 2, false},      // speaker timer divisor
    {"FeedbackDuration", 26, 2, false},  // ms
    {"RawAxis1", 28, 2, true},           // first panel axis of the current touch, 0..1023
    {"RawAxis2", 30, 2, true},           // second panel axis, 0..1023
    {"TouchFlag", 32, 1, true},          // 1 while touched
    {"Reserved33", 33, 5, false},
}};

}  // namespace

std::span<const SettingsField> SettingsFields() { return kFields; }

const SettingsField* FindSettingsField(std::string_view name) {
  for (const SettingsField& field : kFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace kr::touch_controller
