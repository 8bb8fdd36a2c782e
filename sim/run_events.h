// What a scenario run reports: every event of the machine with its time and the machine's event
// order, kept as a kind with fields until it is written, in text or as one JSON line; and the
// records around them, the machine's description first and the summary last. The README lists
// every field of every kind.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "kernel/locks.h"

namespace krsim {

enum class EventKind {
  kPointer,     // a mouse_event call: flags, x, y (0-65535), px, py (screen pixels)
  kTone,        // a tone of the speaker: divisor, hz, length
  kAttached,    // a touch screen announced: device KRUn:
  kDetached,    // a touch screen withdrawn: device KRUn:
  kPlugged,     // a HID device plugged and set up: device hidN, vid, pid, name, driver
  kUnplugged,   // a HID device pulled out: device hidN
  kPower,       // a SetSystemPowerState request: state, flags
  kScreenshot,  // the screen saved: file
  kOverrun,     // commands took longer than the scenario gave them: line, late_us
  kError,       // what could not be carried out: line, file, file_line, message
  kStarted,     // a program started as a process: name (its module), process_id
  kExited,      // a program ended: name, code (its exit code), left_behind
  kBoxShown,    // a message box came up: caption, text
  kBoxClosed,   // a message box went: caption, button (its name), code (MessageBoxW's result)
  kWindowShown,   // a top-level window came onto the screen: title, class_name
  kWindowHidden,  // it left the screen (hidden or destroyed): title, class_name
  kRecord,      // the settings record written to a touch controller: device, changes
  kPointerSuspended,  // a touch screen's pointer output suspended (IOCTL_SUSPEND_POINTER_OUTPUT): device
  kPointerResumed,    // and resumed: device
  kDebug,       // a line of the machine's debug output: device, thread_id, thread, message (the line)
  kInput,       // an input report a client driver took (--reports): device, code (report ID), message (hex)
  kBeep,        // a MessageBeep call: code (its argument)
  kCount
};

const char* EventName(EventKind kind);

// One field of the settings record that a write changed.
struct FieldChange {
  std::string field;  // as the settings-field table names it
  uint64_t old_value = 0;
  uint64_t new_value = 0;
};

struct RunEvent {
  EventKind kind;
  int64_t t_us = 0;    // machine time
  uint64_t seq = 0;    // the machine's event order: breaks ties between events of one microsecond
  bool timed = true;   // false for an error found before the machine ran: it has no time
  std::string device;  // "KRU1:", "hid1"; empty when no device caused it
  uint32_t flags = 0, x = 0, y = 0;  // pointer (flags also of power)
  int32_t px = -1, py = -1;          // pointer: the screen pixel of x, y; -1 unless absolute
  uint32_t divisor = 0;              // tone
  double hz = 0;
  int64_t length_us = 0;
  uint16_t vid = 0, pid = 0;  // plugged
  std::string name;           // plugged: the product string; power: the state's name;
                              // started, exited: the program; box-closed: the button
  std::string driver;         // plugged: the library that claimed the interface, empty for none
  std::string file;           // screenshot; error: the file the fault is in
  int line = 0;               // overrun, error: the scenario line, 0 for none
  size_t file_line = 0;       // error: the line of `file`, 0 for none
  int64_t late_us = 0;
  std::string message;        // error; box-shown: the box's text
  std::string title;          // window-shown, window-hidden; box-shown, box-closed: the caption
  std::string class_name;     // window-shown, window-hidden
  uint32_t process_id = 0;    // started
  uint32_t thread_id = 0;     // debug: the thread that wrote the line
  std::string thread;         // debug: its name in reports
  uint32_t code = 0;          // exited: the exit code; box-closed: the result (IDOK = 1, ...)
  size_t left_behind = 0;     // exited: leftovers its end found (leaks)
  std::vector<FieldChange> changes;  // record: every stored field that changed (none: it wrote the same)
};

// The first record: what machine runs.
struct MachineInfo {
  bool real_time = false;
  bool interactive = false;
  uint64_t seed = 1;
  int screen_width = 800;
  int screen_height = 600;
};

// The last record.
struct RunSummary {
  size_t commands = 0;
  int64_t machine_us = 0;
  size_t counts[static_cast<size_t>(EventKind::kCount)] = {};
  uint64_t schedule = 0;  // the scheduler's digest: two runs of one seed show the same
  bool real_time = false;  // the digest means nothing on the host's clock: it is not written
  bool clean = true;
  std::vector<std::string> shutdown;  // what was left behind when not clean, a line each
};

// Machine time in ms: whole milliseconds as integers, others with three decimals.
std::string FormatMs(int64_t us, bool json);
// "ABS|MOVE|LEFTDOWN"; "0" for none; bits without a name in hex. Appended to `out`.
void AppendPointerFlagNames(uint32_t flags, std::string& out);
void AppendPowerFlagNames(uint32_t flags, std::string& out);
// The record's line, appended to `out` (a buffer reused from line to line).
void FormatText(const RunEvent& e, std::string& out);
void FormatJson(const RunEvent& e, std::string& out);
// The same through the JSON writer's general steps, field by field: what FormatJson gives too,
// where it writes a pointer event's line directly (nearly every line of a long run).
void FormatJsonByFields(const RunEvent& e, std::string& out);
std::string FormatText(const MachineInfo& m);
std::string FormatJson(const MachineInfo& m);
std::string FormatText(const RunSummary& s);
std::string FormatJson(const RunSummary& s);

// How the stream reaches its writers and its reader.
struct OutputMode {
  sim::HostThreads threads = sim::HostThreads::kMany;  // kOne in virtual time (locks.h)
  // Each line flushed as it is written: a person watches them come (real time, interactive).
  // Otherwise lines are held in the output's buffer and flushed when a line ends kFlushMs or more
  // after the last flush, before an error is told on `errors`, and at the end (Flush, the summary).
  bool line_at_a_time = true;
  int64_t (*host_ms)() = nullptr;  // the flush's clock, in ms; null: the host's (tests give their own)
};

// Writes events in the machine's order as soon as no earlier event can still come, a line each,
// flushed as OutputMode says. Events are added as they happen, except a tone, which is added
// when it has ended: while one sounds, later events wait for it. Errors go to `errors` as text
// (and with JSON output also to `out` as a record). Thread-safe: the machine's threads add their
// own events. Keeps no event once written, only a count per kind.
class EventStream {
 public:
  static constexpr int64_t kFlushMs = 5;  // of host time, at most, between a line and its flush

  // `sounding` tells the start time and order of the tone that sounds now, if any.
  using Sounding = std::function<std::optional<std::pair<int64_t, uint64_t>>()>;
  EventStream(std::ostream& out, std::ostream& errors, bool json, OutputMode mode = {})
      : mu_(mode.threads),
        out_(out),
        errors_(errors),
        json_(json),
        line_at_a_time_(mode.line_at_a_time),
        host_ms_(mode.host_ms != nullptr ? mode.host_ms : &CoarseHostMs) {}
  void SetSounding(Sounding sounding);
  void Add(RunEvent e);
  void Flush();  // writes everything held back, and flushes the output
  // Flushes what the output holds of the lines written so far; the events held back stay so.
  void FlushOutput();
  void Write(const MachineInfo& m);
  void Write(RunSummary s);  // with the counts of the kinds; flushes the output
  size_t count(EventKind kind);

 private:
  static bool Earlier(const RunEvent& a, const RunEvent& b) {
    return a.t_us != b.t_us ? a.t_us < b.t_us : a.seq < b.seq;
  }
  void WriteLocked(const RunEvent& e) KR_REQUIRES(mu_);
  // A line written to `out_`: flushed now if the mode says so.
  void EndLineLocked() KR_REQUIRES(mu_);
  static std::string TerminalText(const std::string& text);
  // Host time in ms, from a clock that costs no system call and moves in steps of a few ms at
  // most: enough to keep a line from waiting long for its flush.
  static int64_t CoarseHostMs();

  sim::Mutex mu_;  // the streams are written with it held
  std::ostream& out_;
  std::ostream& errors_;
  const bool json_;
  Sounding sounding_ KR_GUARDED_BY(mu_);
  std::vector<RunEvent> held_ KR_GUARDED_BY(mu_);  // in order; kept only while a tone sounds
  std::string line_ KR_GUARDED_BY(mu_);            // the line being written, reused
  std::array<size_t, static_cast<size_t>(EventKind::kCount)> counts_ KR_GUARDED_BY(mu_){};
  const bool line_at_a_time_;
  int64_t (*const host_ms_)();
  int64_t flushed_ms_ KR_GUARDED_BY(mu_) = 0;  // host time of the last flush (a coarse clock)
};

}  // namespace krsim
