#include "run_events.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "json_writer.h"

namespace krsim {

const char* EventName(EventKind kind) {
  switch (kind) {
    case EventKind::kPointer: return "pointer";
    case EventKind::kTone: return "tone";
    case EventKind::kAttached: return "attached";
    case EventKind::kDetached: return "detached";
    case EventKind::kOverrun: return "overrun";
    case EventKind::kError: return "error";
    case EventKind::kCount: break;
  }
  return "?";
}

std::string FormatMs(int64_t us, bool json) {
  char buf[32];
  if (us % 1000 == 0) {
    std::snprintf(buf, sizeof buf, json ? "%lld" : "%9lld ms", static_cast<long long>(us / 1000));
  } else {
    std::snprintf(buf, sizeof buf, json ? "%.3f" : "%9.3f ms", static_cast<double>(us) / 1000);
  }
  return buf;
}

void FormatText(const RunEvent& e, std::string& out) {
  char text[160];
  switch (e.kind) {
    case EventKind::kPointer:
      std::snprintf(text, sizeof text, "pointer   flags %04X  x %5u  y %5u", e.flags, e.x, e.y);
      break;
    case EventKind::kTone:
      std::snprintf(text, sizeof text, "tone      divisor %u  %.1f Hz  %.3f ms", e.divisor, e.hz,
                    static_cast<double>(e.length_us) / 1000);
      break;
    case EventKind::kAttached: out += FormatMs(e.t_us, false) + "  attached  " + e.device; return;
    case EventKind::kDetached: out += FormatMs(e.t_us, false) + "  detached  " + e.device; return;
    case EventKind::kOverrun:
      out += FormatMs(e.t_us, false) + "  overrun   line " + std::to_string(e.line) + " came " +
             FormatMs(e.late_us, true) + " ms after its scenario time; later commands follow it";
      return;
    case EventKind::kError: out += "error: line " + std::to_string(e.line) + ": " + e.message; return;
    case EventKind::kCount: return;
  }
  char ms[32];
  std::snprintf(ms, sizeof ms, "%s  ", FormatMs(e.t_us, false).c_str());
  out += ms;
  out += text;
}

void FormatJson(const RunEvent& e, std::string& out) {
  JsonObject o(out);
  if (e.kind != EventKind::kError) o.Number("t", FormatMs(e.t_us, true));
  o.Field("event", EventName(e.kind));
  switch (e.kind) {
    case EventKind::kPointer: o.Field("flags", e.flags).Field("x", e.x).Field("y", e.y); break;
    case EventKind::kTone: {
      char hz[32];
      std::snprintf(hz, sizeof hz, "%.1f", e.hz);
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(e.length_us) / 1000);
      o.Field("divisor", e.divisor).Number("hz", hz).Number("ms", ms);
      break;
    }
    case EventKind::kAttached:
    case EventKind::kDetached: o.Field("device", e.device); break;
    case EventKind::kOverrun: o.Field("line", e.line).Number("late_ms", FormatMs(e.late_us, true)); break;
    case EventKind::kError: o.Field("line", e.line).Field("message", e.message); break;
    case EventKind::kCount: break;
  }
  o.Close();
}

void EventStream::SetSounding(Sounding sounding) {
  std::lock_guard lk(mu_);
  sounding_ = std::move(sounding);
}

void EventStream::Add(RunEvent e) {
  std::lock_guard lk(mu_);
  ++counts_[static_cast<size_t>(e.kind)];
  std::optional<std::pair<int64_t, uint64_t>> hold;
  if (sounding_) hold = sounding_();
  const auto after_hold = [&](const RunEvent& x) {
    return hold && (x.t_us > hold->first || (x.t_us == hold->first && x.seq > hold->second));
  };
  if (held_.empty() && !after_hold(e)) {  // the usual case: nothing waits, nothing sounds
    WriteLocked(e);
    return;
  }
  held_.insert(std::upper_bound(held_.begin(), held_.end(), e, Earlier), std::move(e));
  size_t written = 0;
  while (written < held_.size() && !after_hold(held_[written])) WriteLocked(held_[written++]);
  held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(written));
}

void EventStream::Flush() {
  std::lock_guard lk(mu_);
  for (const RunEvent& e : held_) WriteLocked(e);
  held_.clear();
  out_.flush();
}

size_t EventStream::count(EventKind kind) {
  std::lock_guard lk(mu_);
  return counts_[static_cast<size_t>(kind)];
}

void EventStream::WriteLocked(const RunEvent& e) {
  line_.clear();
  if (json_) {
    FormatJson(e, line_);
  } else {
    FormatText(e, line_);
  }
  line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  out_.flush();  // a line as soon as it happens: a run that is cut short has printed what it did
}

}  // namespace krsim
