// Model of the USB resistive touch-screen controller's firmware, without the USB part.
//
// What it owns: the 38-byte settings record (calibration, options, Reserved bytes, exactly as
// the host last wrote them, starting from FactorySettings), the panel in front of the screen
// (PanelModel), the current touch and the queue of input reports waiting for the interrupt
// endpoint.
//
// What is live: every feature-report read carries RawAxis1, RawAxis2 (the panel's reading of
// the current touch, held after lift-off) and TouchFlag (1 while touched) as they are at that
// moment. Input reports carry the touch through the calibration stored at the moment the
// report is made, so a new calibration applies to a finger that is already down.
//
// What time means: nothing here has a clock. Calls that start or end something take now_ms,
// the caller's time in ms (virtual time in scenarios); it must not go backwards. A device
// wrapper polls NextReport once per interrupt-endpoint poll, and may sleep until
// NextReportTime.
//
// Not synchronised: one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "touch_controller/input_report.h"
#include "touch_controller/panel_model.h"
#include "touch_controller/report_scheduler.h"
#include "touch_controller/settings_record.h"

namespace kr::touch_controller {

struct ControllerConfig {
  PanelConfig panel;
  FactorySettings factory;
  std::uint32_t reports_per_second = 100;  // while touched; 0: only ForceReport sends reports
};

enum class FieldWrite {
  kStored,
  kUnknownField,   // no field has that name (names are case-sensitive)
  kValueTooWide,   // the value does not fit the field's bytes; nothing stored
};

class TouchController {
 public:
  explicit TouchController(const ControllerConfig& config = {});

  // The finger: touch-down, or a move while down, at the point (px, py) of the screen (the
  // top-left corner of pixel (px, py); see PanelModel). Each call samples the panel once;
  // reports and reads show that sample until the next call.
  void Touch(std::int32_t px, std::int32_t py, std::uint64_t now_ms);
  // The same at (x, y) in sixteenths of a pixel (kSubpixels).
  void TouchSubpixel(std::int32_t x, std::int32_t y, std::uint64_t now_ms);
  void Lift(std::uint64_t now_ms);
  bool Touched() const { return scheduler_.Touched(); }
  // The panel's noise for the samples from now on.
  void SetPanelNoise(std::uint16_t noise_raw) { panel_.SetNoise(noise_raw); }

  // Interrupt IN: the report to send now, if one is due (see ReportScheduler for the timing).
  std::optional<InputReport> NextReport(std::uint64_t now_ms);
  std::optional<std::uint64_t> NextReportTime() const { return scheduler_.NextTime(); }
  // Queues one report with exactly these contents, due at now_ms, for scripted scenarios.
  void ForceReport(std::uint8_t touch_state, std::uint16_t x, std::uint16_t y,
                   std::uint64_t now_ms);
  // What a report of the current (or last) touch carries with the present calibration.
  InputReport CurrentReport() const { return scheduler_.Current(); }

  // Feature report 0 (the settings record's 37 data bytes); see SettingsRecord for lengths.
  std::size_t GetFeatureReport(std::span<std::uint8_t> out) const;
  std::size_t SetFeatureReport(std::span<const std::uint8_t> data);

  // The record as a read would show it, live fields included.
  SettingsRecord Snapshot() const;
  // Writes one field by name, as the scenario language's `option N FIELD VALUE` does.
  FieldWrite SetField(std::string_view name, std::uint64_t value);

 private:
  InputReport ReportFor(RawSample raw) const;
  void RecalibrateCurrent();

  SettingsRecord record_;
  PanelModel panel_;
  ReportScheduler scheduler_;
  RawSample raw_;  // the panel's last sample
};

}  // namespace kr::touch_controller
