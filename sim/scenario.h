// Scenario files: a small script that drives the simulated machine. The commands, their
// arguments and their ranges are listed once, in the table of scenario.cpp; ScenarioSynopsis()
// gives them for --help. In short:
//
//   # comment                          times are in milliseconds of machine time
//   screen WxH | seed N                before the first command: the run's screen and seed
//                                      (a command-line flag wins over them)
//   plug touch [vid=N pid=N rel=N rate=HZ swap=1 mirror-x=1 mirror-y=1 x-offset=R x-gain=R
//              y-offset=R y-gain=R noise=R]   a virtual touch controller (the next KRUn:), its
//                                      panel mounted and erring so (R: raw units)
//   plug hid FILE [device=D vid=N pid=N rel=N interval=MS] a HID device from a hid-recorder capture
//                                                          (its device D, 0 by default)
//   plug hid descriptor=HEX-OR-FILE [vid=N ...]           a HID device with that report descriptor
//   unplug N | unplug hid N            KRUN:'s controller | the Nth HID device the scenario plugged
//   wait MS                            lets machine time pass (at most a day; up to 3 decimals)
//   touch N X Y | lift N               the finger on KRUN: at screen pixel X, Y | the finger up
//   report N STATE X Y                 KRUN:'s controller sends this input report (controller units)
//   option N FIELD VALUE               one field of KRUN:'s settings record, set through KRUN:
//   tone N                             KRUN:'s test tone
//   replay N FILE [device=D]           the "E:" reports of a capture (of its device D) through HID device N
//   screenshot FILE.png                the screen as it is now
//   run PROGRAM | wait-exit [MS]       starts a program module as a process | waits for its end
//   click X Y                          a left click of a mouse (mouse_event) at screen pixel X, Y
//   click-text TEXT | tap-text N TEXT  such a click | a tap of the finger on KRUN: where a visible
//                                      control, list line or message-box button shows TEXT
//   key NAME                           a key pressed and released (keybd_event); Shift+, Ctrl+ and
//                                      Alt+ before NAME hold those around it
//
// Numbers are decimal or 0x hexadecimal and are checked against their ranges when the file is
// read: a bad line is reported with its number before the machine starts. Paths are relative to
// the scenario file's folder (the current folder for a scenario given as text) and hold no
// spaces; captures and descriptor files are read and checked when the scenario is checked too.
// A scenario of any length is read a line at a time, before the run to check it and during it to
// play it: it costs no more memory than its longest line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kr/result.h"
#include "usb_devices/described_hid_device.h"

namespace krsim {

inline constexpr uint32_t kMaxWaitMs = 86'400'000;  // a simulated day
inline constexpr uint32_t kDefaultExitWaitMs = 60'000;  // wait-exit without MS
// The modifiers a `key` line may hold around its key (Shift+Tab).
inline constexpr uint8_t kShift = 1, kControl = 2, kAlt = 4;
inline constexpr const char* kPlugTouchKeys =
    "vid=N pid=N rel=N rate=HZ swap=0|1 mirror-x=0|1 mirror-y=0|1 x-offset=R x-gain=R y-offset=R y-gain=R noise=R";

struct ScenarioCommand {
  enum class Kind {
    kPlugTouch, kPlugHid, kUnplug, kUnplugHid, kWait, kTouch, kLift, kReport, kOption, kTone, kReplay, kScreenshot,
    kRun, kWaitExit, kClick, kClickText, kTapText, kKey
  };
  Kind kind;
  int line = 0;      // in the scenario text, from 1
  std::string text;  // the command as a scenario line, with its paths made absolute
  int device = 0;    // N of KRUN:, or of the Nth HID device for unplug hid and replay
  int64_t wait_us = 0;  // wait; wait-exit: the longest it waits
  int32_t x = 0, y = 0;  // touch, click: screen pixels; report: controller units
  uint32_t state = 0;
  std::string field;
  uint64_t value = 0;
  std::map<std::string, int64_t> params;  // plug touch's key=value pairs
  std::string target;   // click-text, tap-text: the text (UTF-8) to find on the screen
  std::string program;  // run: the module
  uint8_t key = 0;      // key: the virtual-key code
  uint8_t key_modifiers = 0;  // key: kShift, kControl, kAlt held around it
  kr::usb_devices::HidDeviceDescription hid;  // plug hid
  int capture_device = 0;                     // plug hid FILE, replay: the device of the capture (D:)
  std::filesystem::path path;                // replay's capture, screenshot's picture
};

// What lines are checked against.
struct ScenarioContext {
  std::filesystem::path base_dir;  // relative paths start here; empty: the current folder
  int screen_width = 800;          // touch positions must fall on the screen
  int screen_height = 600;
  // Read every capture a line names to its end (the check before a run); otherwise only as far as
  // the command needs now (a plug's descriptor), as the run reads the captures while it plays.
  bool check_files = true;
};

// The settings a scenario file may carry in lines before its first command: `screen WxH` and
// `seed N` (a command-line flag wins over them).
struct ScenarioSettings {
  std::optional<uint64_t> seed;
  std::optional<int> screen_width, screen_height;
};

// The faults of a scenario are kr::Errors: `line` is the scenario's line, and `file` and
// `file_line` the capture or descriptor file that line names, when the fault is in it.

// Reads a scenario one line at a time, keeping nothing of the lines it has read. Setting lines
// before the first command are checked and passed over (ReadSettings reads them); after it they
// are an error.
class ScenarioReader {
 public:
  ScenarioReader(std::istream& in, ScenarioContext context) : in_(in), context_(std::move(context)) {}
  // The next command; false at the end, or at a bad line (status() then says which).
  bool Next(ScenarioCommand* c);
  const kr::Status& status() const { return status_; }

 private:
  std::istream& in_;
  const ScenarioContext context_;
  int line_ = 0;
  bool commands_begun_ = false;
  kr::Status status_;  // the first bad line, once read
};

// A scenario that can be read from its start as often as needed: once to check every line before
// the machine starts, once more while it plays.
struct ScenarioSource {
  std::function<std::unique_ptr<std::istream>()> open;
  ScenarioContext context;

  static ScenarioSource Text(std::string text, ScenarioContext context = {});
  static ScenarioSource File(const std::filesystem::path& path, ScenarioContext context);
};

// The first bad line of the whole scenario, if any.
kr::Status CheckScenario(const ScenarioSource& source);

// The setting lines before the scenario's first command, or the first bad one.
kr::Result<ScenarioSettings> ReadSettings(const ScenarioSource& source);

// All commands at once, for short scenarios made in code; or the first bad line.
kr::Result<std::vector<ScenarioCommand>> ParseScenario(std::string_view text, const ScenarioContext& context = {});

// The `key` line that presses `vk` with those modifiers held ("key Shift+Tab"); empty for a key
// that a line cannot name.
std::string KeyLine(uint8_t vk, uint8_t modifiers);

// Every command with its arguments and what it does, for --help.
std::string ScenarioSynopsis();

// The built-in scenario of the main job: a tap, a drag, and a press-and-hold right click.
std::string_view BuiltInScenario();

}  // namespace krsim
