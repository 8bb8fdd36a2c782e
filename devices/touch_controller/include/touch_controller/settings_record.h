// The controller's 38-byte settings record and its transfer as feature report 0.
//
// The record is plain storage: the firmware keeps whatever the host writes, Reserved bytes
// included, and checks no ranges. The live fields (RawAxis1, RawAxis2, TouchFlag) are filled
// in by the owner of the current touch just before a read (see SetLiveTouch); what a SET wrote
// there is kept but never read back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "touch_controller/calibration.h"
#include "touch_controller/settings_fields.h"

namespace kr::touch_controller {

// What a fresh controller holds. The calibration fits the default panel (PanelConfig): raw
// 40 at the top/left edge, 980 at the bottom/right, orientation 0.
struct FactorySettings {
  CalibrationValues calibration{{40, 510, 980}, {40, 510, 980}};
  std::uint8_t orientation_code = 0;
  std::uint8_t click_mode = 4;  // button held while touching
  std::uint8_t auto_right_button_mirror = 1;
  std::uint8_t auto_right_button = 1;
  std::uint8_t toggle_on_time = 1;   // (n + 1) * 500 ms
  std::uint8_t toggle_off_time = 1;  // (n + 1) * 500 ms
  std::uint8_t notify_mode = 1;
  std::uint8_t hold_tolerance = 32;  // report units
  std::uint8_t feedback_sound = 1;   // none
  std::uint16_t feedback_tone = 2468;
  std::uint16_t feedback_duration_ms = 16;
};

class SettingsRecord {
 public:
  explicit SettingsRecord(const FactorySettings& factory = {});

  // Little-endian value of any field, Reserved33's five bytes included.
  std::uint64_t Read(const SettingsField& field) const;
  // False, and nothing stored, when the value does not fit the field's width.
  bool Write(const SettingsField& field, std::uint64_t value);

  CalibrationValues Calibration() const;
  std::uint8_t OrientationCode() const;
  void SetLiveTouch(RawSample raw, bool touched);

  // GET_REPORT: copies the first min(out.size(), 37) data bytes (record bytes 1..) and returns
  // that count; a firmware answers a longer request with all it has, a shorter one with a
  // prefix.
  std::size_t CopyFeatureReport(std::span<std::uint8_t> out) const;
  // SET_REPORT: stores the data bytes given, at most 37, from record byte 1 on, and returns how
  // many were stored; a shorter report leaves the remaining bytes as they were, bytes beyond
  // the 37th are ignored.
  std::size_t StoreFeatureReport(std::span<const std::uint8_t> data);

  const std::array<std::uint8_t, kRecordSize>& Bytes() const { return bytes_; }

 private:
  std::uint16_t Word(std::uint8_t offset) const;
  void SetWord(std::uint8_t offset, std::uint16_t value);

  std::array<std::uint8_t, kRecordSize> bytes_{};
};

}  // namespace kr::touch_controller
