// What a scenario run reports: every event of the machine with its time and the machine's event
// order, kept as a kind with fields until it is written, in text or as one JSON line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

namespace krsim {

enum class EventKind {
  kPointer,   // a mouse_event call: flags, x, y (0-65535)
  kTone,      // a tone of the speaker: divisor, hz, length
  kAttached,  // a touch screen announced: device
  kDetached,  // a touch screen withdrawn: device
  kOverrun,   // commands took longer than the scenario gave them: line, late_us
  kError,     // a scenario line that could not be carried out: line, message
  kCount
};

const char* EventName(EventKind kind);

struct RunEvent {
  EventKind kind;
  int64_t t_us = 0;  // machine time
  uint64_t seq = 0;  // the machine's event order: breaks ties between events of one microsecond
  uint32_t flags = 0, x = 0, y = 0;  // pointer
  uint32_t divisor = 0;              // tone
  double hz = 0;
  int64_t length_us = 0;
  std::string device;  // attached, detached
  int line = 0;        // overrun, error
  int64_t late_us = 0;
  std::string message;
};

// Machine time in ms: whole milliseconds as integers, others with three decimals.
std::string FormatMs(int64_t us, bool json);
// The event's line, appended to `out`.
void FormatText(const RunEvent& e, std::string& out);
void FormatJson(const RunEvent& e, std::string& out);

// Writes events in the machine's order as soon as no earlier event can still come. Events are
// added as they happen, except a tone, which is added when it has ended: while one sounds,
// later events wait for it. Thread-safe: the machine's threads add their own events.
class EventStream {
 public:
  // `sounding` tells the start time and order of the tone that sounds now, if any.
  using Sounding = std::function<std::optional<std::pair<int64_t, uint64_t>>()>;
  EventStream(std::ostream& out, bool json) : out_(out), json_(json) {}
  void SetSounding(Sounding sounding);
  void Add(RunEvent e);
  void Flush();  // writes everything held back
  size_t count(EventKind kind);

 private:
  static bool Earlier(const RunEvent& a, const RunEvent& b) {
    return a.t_us != b.t_us ? a.t_us < b.t_us : a.seq < b.seq;
  }
  void WriteLocked(const RunEvent& e);

  std::mutex mu_;
  std::ostream& out_;
  const bool json_;
  Sounding sounding_;
  std::vector<RunEvent> held_;  // in order; kept only while a tone sounds
  std::string line_;            // the line being written, reused

  std::array<size_t, static_cast<size_t>(EventKind::kCount)> counts_{};
};

}  // namespace krsim
