/*
 * Connects the panel, the settings record and the scheduler. A touch is sampled by the panel,
 * calibrated with the stored settings and handed to the scheduler, which decides when it goes out.
 * The raw sample is kept as well, so that a settings change can recompute the current report
 * without touching the panel again, and so that feature reads can show it.
 */
#include "touch_controller/touch_controller.h"

namespace kr::touch_controller {

TouchController::TouchController(const ControllerConfig& config)
    : record_(config.factory), panel_(config.panel), scheduler_(config.reports_per_second) {}

void TouchController::Touch(std::int32_t px, std::int32_t py, std::uint64_t now_ms) {
  TouchSubpixel(px * kSubpixels, py * kSubpixels, now_ms);
}

void TouchController::TouchSubpixel(std::int32_t x, std::int32_t y, std::uint64_t now_ms) {
  // Sampled once and stored, so that later reads and recalibrations use the same noise.
  raw_ = panel_.SampleSubpixel(x, y);
  scheduler_.Touch(ReportFor(raw_), now_ms);
}

void TouchController::Lift(std::uint64_t now_ms) { scheduler_.Lift(now_ms); }

std::optional<InputReport> TouchController::NextReport(std::uint64_t now_ms) {
  return scheduler_.Next(now_ms);
}

void TouchController::ForceReport(std::uint8_t touch_state, std::uint16_t x, std::uint16_t y,
                                  std::uint64_t now_ms) {
  scheduler_.Force({touch_state, x, y}, now_ms);
}

std::size_t TouchController::GetFeatureReport(std::span<std::uint8_t> out) const {
  return Snapshot().CopyFeatureReport(out);
}

std::size_t TouchController::SetFeatureReport(std::span<const std::uint8_t> data) {
  const std::size_t stored = record_.StoreFeatureReport(data);
  // Must follow the store, since the new report is computed from the record. Reports already
  // queued keep their old coordinates.
  RecalibrateCurrent();
  return stored;
}

SettingsRecord TouchController::Snapshot() const {
  // The live values go into a copy, which lets reads stay const and leaves the stored bytes as the
  // host wrote them.
  SettingsRecord snapshot = record_;
  snapshot.SetLiveTouch(raw_, scheduler_.Touched());
  return snapshot;
}

FieldWrite TouchController::SetField(std::string_view name, std::uint64_t value) {
  const SettingsField* field = FindSettingsField(name);
  if (field == nullptr) return FieldWrite::kUnknownField;
  // A refused value returns before the recalibration, as the record has not changed.
  if (!record_.Write(*field, value)) return FieldWrite::kValueTooWide;
  RecalibrateCurrent();
  return FieldWrite::kStored;
}

InputReport TouchController::ReportFor(RawSample raw) const {
  const ReportPoint point = Calibrate(raw, record_.OrientationCode(), record_.Calibration());
  return {1, point.x, point.y};
}

// Reuses the held sample, so the position changes only through the calibration, not through fresh
// noise.
void TouchController::RecalibrateCurrent() { scheduler_.Refresh(ReportFor(raw_)); }

}  // namespace kr::touch_controller
