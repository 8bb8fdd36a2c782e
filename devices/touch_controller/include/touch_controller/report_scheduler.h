// When the controller sends input reports.
//
// While touched it reports at its own rate: the k-th report of a touch is due at
// down_ms + ceil(k * 1000 / rate), the first at the touch-down itself, so the schedule never
// drifts even when 1000 / rate is not whole. A poll that comes late gets one report with the
// latest position and the schedule moves on to its next slot after the poll: the endpoint
// holds one report, missed slots are not made up. A lift-off queues exactly one report (touch
// state 0, last position). A touch lifted before any of its reports went out still sends one
// touched report before the lift-off, so no tap is lost between two polls.
//
// Rate 0 means explicit reports only: touches and lifts then send nothing by themselves.
// Forced reports are queued in order and go out before any periodic report.
//
// Time is the caller's, in ms, and must not go backwards.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "touch_controller/input_report.h"

namespace kr::touch_controller {

class ReportScheduler {
 public:
  explicit ReportScheduler(std::uint32_t reports_per_second) : rate_(reports_per_second) {}

  // Touch-down, or a move while touched; report is what the touch reads now.
  void Touch(const InputReport& report, std::uint64_t now_ms);
  // The current touch reads differently (the calibration changed); the timing stays.
  void Refresh(const InputReport& report);
  void Lift(std::uint64_t now_ms);
  void Force(const InputReport& report, std::uint64_t now_ms);

  // The report to send at now_ms, if one is due.
  std::optional<InputReport> Next(std::uint64_t now_ms);
  // When the next report will be due, if any is coming without further input.
  std::optional<std::uint64_t> NextTime() const;

  bool Touched() const { return touched_; }
  // Position of the current (or last) touch; touch state 1 while touched.
  const InputReport& Current() const { return current_; }

 private:
  struct Queued {
    InputReport report;
    std::uint64_t due_ms;
  };

  std::uint64_t SlotTime(std::uint64_t slot) const;
  void AdvancePast(std::uint64_t now_ms);

  std::uint32_t rate_;
  bool touched_ = false;
  bool sent_this_touch_ = false;
  InputReport current_;
  std::uint64_t down_ms_ = 0;
  std::uint64_t next_slot_ = 0;
  std::deque<Queued> queue_;
};

}  // namespace kr::touch_controller
