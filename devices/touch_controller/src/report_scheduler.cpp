/*
 * Answers polls from two sources: a queue of lift-off and forced reports, and the current touch,
 * whose slots are counted from its touch-down. Moves only replace the position, so those between
 * two polls collapse into the latest. Lift puts what must still go out into the queue, where it
 * outlives the touch.
 */
#include "touch_controller/report_scheduler.h"

#include <algorithm>

namespace kr::touch_controller {

void ReportScheduler::Touch(const InputReport& report, std::uint64_t now_ms) {
  if (!touched_) {
    touched_ = true;
    sent_this_touch_ = false;
    down_ms_ = now_ms;
    next_slot_ = 0;
  }
  current_ = report;
  current_.touch_state = 1;
}

void ReportScheduler::Refresh(const InputReport& report) {
  if (!touched_) return;
  current_ = report;
  current_.touch_state = 1;
}

void ReportScheduler::Lift(std::uint64_t now_ms) {
  if (!touched_) return;
  touched_ = false;
  if (rate_ != 0) {
    // Dated back to the touch-down, so it is already due, and queued first so that it precedes the
    // lift-off.
    if (!sent_this_touch_) queue_.push_back({current_, down_ms_});
    queue_.push_back({{0, current_.x, current_.y}, now_ms});
  }
  current_.touch_state = 0;
}

void ReportScheduler::Force(const InputReport& report, std::uint64_t now_ms) {
  queue_.push_back({report, now_ms});
}

std::optional<InputReport> ReportScheduler::Next(std::uint64_t now_ms) {
  if (!queue_.empty() && queue_.front().due_ms <= now_ms) {
    const InputReport report = queue_.front().report;
    queue_.pop_front();
    return report;
  }
  if (touched_ && rate_ != 0 && SlotTime(next_slot_) <= now_ms) {
    sent_this_touch_ = true;
    AdvancePast(now_ms);
    return current_;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ReportScheduler::NextTime() const {
  std::optional<std::uint64_t> next;
  if (touched_ && rate_ != 0) next = SlotTime(next_slot_);
  // Only the front entry counts, because Next never looks past it.
  if (!queue_.empty()) next = std::min(next.value_or(queue_.front().due_ms), queue_.front().due_ms);
  return next;
}

// Adding rate_ - 1 makes the division round up; callers must rule out rate 0 first.
std::uint64_t ReportScheduler::SlotTime(std::uint64_t slot) const {
  return down_ms_ + (slot * 1000 + rate_ - 1) / rate_;
}

// The first slot strictly after now_ms: slot k is due at or before now exactly when
// k <= elapsed * rate / 1000.
void ReportScheduler::AdvancePast(std::uint64_t now_ms) {
  // At rate 60, a poll 17 ms after touch-down gives 17 * 60 / 1000 + 1 = 2, and slot 2 is due at
  // 34 ms.
  next_slot_ = (now_ms - down_ms_) * rate_ / 1000 + 1;
}

}  // namespace kr::touch_controller
