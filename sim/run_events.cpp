#include "run_events.h"

#include <windows.h>

#include <pm.h>

#include <cstdio>
#include <ostream>

#include "json_writer.h"

namespace krsim {
namespace {

struct FlagName {
  uint32_t bit;
  const char* name;
};

// In the order they are written.
constexpr FlagName kPointerFlags[] = {
    {MOUSEEVENTF_ABSOLUTE, "ABS"},         {MOUSEEVENTF_MOVE, "MOVE"},         {MOUSEEVENTF_LEFTDOWN, "LEFTDOWN"},
    {MOUSEEVENTF_LEFTUP, "LEFTUP"},        {MOUSEEVENTF_RIGHTDOWN, "RIGHTDOWN"}, {MOUSEEVENTF_RIGHTUP, "RIGHTUP"},
    {MOUSEEVENTF_MIDDLEDOWN, "MIDDLEDOWN"}, {MOUSEEVENTF_MIDDLEUP, "MIDDLEUP"}, {MOUSEEVENTF_WHEEL, "WHEEL"},
};

constexpr FlagName kPowerFlags[] = {
    {POWER_STATE_ON, "ON"},     {POWER_STATE_OFF, "OFF"},         {POWER_STATE_CRITICAL, "CRITICAL"},
    {POWER_STATE_BOOT, "BOOT"}, {POWER_STATE_IDLE, "IDLE"},       {POWER_STATE_SUSPEND, "SUSPEND"},
    {POWER_STATE_RESET, "RESET"},
};

template <size_t N>
std::string Names(uint32_t flags, const FlagName (&table)[N]) {
  if (flags == 0) return "0";
  std::string text;
  for (const FlagName& f : table) {
    if ((flags & f.bit) == 0) continue;
    text += (text.empty() ? "" : "|") + std::string(f.name);
    flags &= ~f.bit;
  }
  if (flags != 0) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%X", flags);
    text += (text.empty() ? "" : "|") + std::string(rest);
  }
  return text;
}

std::string Fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// "line 3: capture.hid:12: " as much of it as the error has.
std::string Where(const RunEvent& e) {
  std::string where;
  if (e.line > 0) where += "line " + std::to_string(e.line) + ": ";
  if (!e.file.empty()) where += e.file + (e.file_line > 0 ? ":" + std::to_string(e.file_line) : "") + ": ";
  return where;
}

}  // namespace

const char* EventName(EventKind kind) {
  switch (kind) {
    case EventKind::kPointer: return "pointer";
    case EventKind::kTone: return "tone";
    case EventKind::kAttached: return "attached";
    case EventKind::kDetached: return "detached";
    case EventKind::kPlugged: return "plugged";
    case EventKind::kUnplugged: return "unplugged";
    case EventKind::kPower: return "power";
    case EventKind::kScreenshot: return "screenshot";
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

std::string PointerFlagNames(uint32_t flags) { return Names(flags, kPointerFlags); }
std::string PowerFlagNames(uint32_t flags) { return Names(flags, kPowerFlags); }

std::string FormatText(const RunEvent& e) {
  if (e.kind == EventKind::kError) {
    std::string text = "error: ";
    if (e.timed) text += "at " + FormatMs(e.t_us, true) + " ms: ";
    return text + Where(e) + e.message;
  }
  char head[64];
  std::snprintf(head, sizeof head, "  %-6s %-10s ", e.device.empty() ? "-" : e.device.c_str(), EventName(e.kind));
  std::string text = FormatMs(e.t_us, false) + head;
  char buf[256];
  switch (e.kind) {
    case EventKind::kPointer:
      std::snprintf(buf, sizeof buf, "%-22s x %5u", PointerFlagNames(e.flags).c_str(), e.x);
      text += buf;
      if (e.px >= 0) text += " = " + std::to_string(e.px) + " px";
      std::snprintf(buf, sizeof buf, "  y %5u", e.y);
      text += buf;
      if (e.py >= 0) text += " = " + std::to_string(e.py) + " px";
      return text;
    case EventKind::kTone:
      return text + "divisor " + std::to_string(e.divisor) + "  " + Fixed(e.hz, 1) + " Hz  " +
             Fixed(static_cast<double>(e.length_us) / 1000, 3) + " ms";
    case EventKind::kAttached:
    case EventKind::kDetached:
    case EventKind::kUnplugged: return text.substr(0, text.find_last_not_of(' ') + 1);
    case EventKind::kPlugged:
      std::snprintf(buf, sizeof buf, "%04x:%04x", e.vid, e.pid);
      text += buf;
      if (!e.name.empty()) text += " \"" + e.name + "\"";
      return text + (e.driver.empty() ? ", claimed by no driver" : ", claimed by " + e.driver);
    case EventKind::kPower:
      return text + "SetSystemPowerState(" + (e.name.empty() ? "NULL" : "\"" + e.name + "\"") + ", " +
             PowerFlagNames(e.flags) + ")";
    case EventKind::kScreenshot: return text + e.file;
    case EventKind::kOverrun:
      return text + "line " + std::to_string(e.line) + " came " + FormatMs(e.late_us, true) +
             " ms after its scenario time; later commands follow it";
    case EventKind::kError:
    case EventKind::kCount: break;
  }
  return text;
}

std::string FormatJson(const RunEvent& e) {
  JsonObject o;
  if (e.timed) o.Number("t", FormatMs(e.t_us, true));
  o.Field("event", EventName(e.kind));
  if (!e.device.empty()) o.Field("device", e.device);
  switch (e.kind) {
    case EventKind::kPointer:
      o.Field("flags", e.flags).Field("flag_names", PointerFlagNames(e.flags)).Field("x", e.x).Field("y", e.y);
      if (e.px >= 0) o.Field("px", e.px).Field("py", e.py);
      break;
    case EventKind::kTone:
      o.Field("divisor", e.divisor).Number("hz", Fixed(e.hz, 1)).Number("ms", Fixed(static_cast<double>(e.length_us) / 1000, 3));
      break;
    case EventKind::kPlugged:
      o.Field("vid", unsigned{e.vid}).Field("pid", unsigned{e.pid});
      if (!e.name.empty()) o.Field("name", e.name);
      o.Field("driver", e.driver);
      break;
    case EventKind::kPower: o.Field("state", e.name).Field("flags", e.flags).Field("flag_names", PowerFlagNames(e.flags)); break;
    case EventKind::kScreenshot: o.Field("file", e.file); break;
    case EventKind::kOverrun: o.Field("line", e.line).Number("late_ms", FormatMs(e.late_us, true)); break;
    case EventKind::kError:
      if (e.line > 0) o.Field("line", e.line);
      if (!e.file.empty()) o.Field("file", e.file);
      if (e.file_line > 0) o.Field("file_line", static_cast<uint64_t>(e.file_line));
      o.Field("message", e.message);
      break;
    case EventKind::kAttached:
    case EventKind::kDetached:
    case EventKind::kUnplugged:
    case EventKind::kCount: break;
  }
  return o.str();
}

std::string FormatText(const MachineInfo& m) {
  return std::string("machine: ") + (m.real_time ? "real time" : "virtual time") + ", seed " + std::to_string(m.seed) +
         ", screen " + std::to_string(m.screen_width) + "x" + std::to_string(m.screen_height) + " pixels" +
         (m.interactive ? ", interactive" : "") +
         "\nevents: machine time, device, kind; pointer x and y in 0-65535 with the screen pixel after '='";
}

std::string FormatJson(const MachineInfo& m) {
  return JsonObject()
      .Field("event", "machine")
      .Field("clock", m.real_time ? "real" : "virtual")
      .Field("seed", m.seed)
      .Field("screen_width", m.screen_width)
      .Field("screen_height", m.screen_height)
      .Field("interactive", m.interactive)
      .str();
}

std::string FormatText(const RunSummary& s) {
  auto n = [&](EventKind k) { return std::to_string(s.counts[static_cast<size_t>(k)]); };
  std::string text = "--\nran " + std::to_string(s.commands) + " scenario commands in " + FormatMs(s.machine_us, true) +
                     " ms of machine time\n" + "pointer events: " + n(EventKind::kPointer) +
                     ", tones: " + n(EventKind::kTone) + ", touch screens attached: " + n(EventKind::kAttached) +
                     ", HID devices plugged: " + n(EventKind::kPlugged) + ", power requests: " + n(EventKind::kPower) +
                     ", errors: " + n(EventKind::kError) + "\nshutdown: ";
  return text + (s.clean ? "clean" : s.shutdown.substr(0, s.shutdown.find_last_not_of('\n') + 1));
}

std::string FormatJson(const RunSummary& s) {
  auto n = [&](EventKind k) { return static_cast<uint64_t>(s.counts[static_cast<size_t>(k)]); };
  JsonObject o;
  o.Field("event", "summary")
      .Field("commands", static_cast<uint64_t>(s.commands))
      .Number("machine_ms", FormatMs(s.machine_us, true))
      .Field("pointer", n(EventKind::kPointer))
      .Field("tones", n(EventKind::kTone))
      .Field("attached", n(EventKind::kAttached))
      .Field("detached", n(EventKind::kDetached))
      .Field("plugged", n(EventKind::kPlugged))
      .Field("power", n(EventKind::kPower))
      .Field("errors", n(EventKind::kError))
      .Field("clean", s.clean);
  if (!s.clean) o.Field("shutdown", s.shutdown);
  return o.str();
}

void EventStream::SetSounding(Sounding sounding) {
  std::lock_guard lk(mu_);
  sounding_ = std::move(sounding);
}

void EventStream::Add(RunEvent e) {
  std::lock_guard lk(mu_);
  ++counts_[static_cast<size_t>(e.kind)];
  held_.insert(std::move(e));
  std::optional<std::pair<int64_t, uint64_t>> hold;
  if (sounding_) hold = sounding_();
  while (!held_.empty()) {
    const RunEvent& first = *held_.begin();
    if (hold && (first.t_us > hold->first || (first.t_us == hold->first && first.seq > hold->second))) break;
    WriteLocked(first);
    held_.erase(held_.begin());
  }
}

void EventStream::Flush() {
  std::lock_guard lk(mu_);
  for (const RunEvent& e : held_) WriteLocked(e);
  held_.clear();
  out_.flush();
}

void EventStream::Write(const MachineInfo& m) {
  std::lock_guard lk(mu_);
  out_ << (json_ ? FormatJson(m) : FormatText(m)) << std::endl;
}

void EventStream::Write(RunSummary s) {
  std::lock_guard lk(mu_);
  for (size_t i = 0; i < counts_.size(); ++i) s.counts[i] = counts_[i];
  out_ << (json_ ? FormatJson(s) : FormatText(s)) << std::endl;
}

size_t EventStream::count(EventKind kind) {
  std::lock_guard lk(mu_);
  return counts_[static_cast<size_t>(kind)];
}

void EventStream::WriteLocked(const RunEvent& e) {
  if (e.kind == EventKind::kError) {
    errors_ << "krsim: " << FormatText(e) << std::endl;
    if (!json_) return;
  }
  out_ << (json_ ? FormatJson(e) : FormatText(e)) << std::endl;
}

}  // namespace krsim
