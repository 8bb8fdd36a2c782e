// The scenario's side of a running machine: the devices it plugged, a window that hears the
// touch driver's announcements, the scenario's own clock, and the hooks through which every
// event of the machine reaches the event stream as it happens.
//
// Devices: touch screens are named by the n of the KRUn: their driver announced; HID devices by
// the order in which the scenario plugged them (hid1, hid2, ...). An event is put down to the
// device whose work the thread that caused it was doing (SimThread::usb_port): a touch screen's
// report thread, its timers and its removal, a HID device's interrupt thread.
//
// Clock: every command runs at its scenario time, the sum of the waits before it, from the
// start. A command's own cost (a plug, a record read and written over USB, the poll that follows
// it) is taken out of the next wait, so it shifts nothing; commands that take longer than the
// wait after them shift the later ones, and the first time that happens the output says so.
// A replay is a run of waits of its own: each report at its time in the capture, measured from
// the replay's scenario time; the command after it comes at the time of the last report.
//
// Programs: `run` starts a program module as a process; its windows, message boxes and end are
// heard through the window system's, the message-box log's and the process service's hooks as
// they happen, on the program's own thread. A program still running when the scenario ends is
// asked to quit (WM_QUIT to its main thread) and given kDefaultExitWaitMs to end.
//
// The person's hands: `click` and `click-text` press and release the left button of a mouse
// (mouse_event), `tap-text` puts the finger on a touch screen's glass where the text shows and
// lifts it, `key` presses and releases a key (keybd_event). Each gesture takes its time of the
// scenario's clock, as a wait would: a click 40 ms, a tap 90 ms, a key 20 ms.
//
// Runs on one simulated thread of the machine; Finger may come from another (the front end's).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ceddk/tone_recorder.h"
#include "gwes/front_end.h"
#include "gwes/gwes.h"
#include "kernel/locks.h"
#include "kernel/machine.h"
#include "kr/result.h"
#include "run_events.h"
#include "scenario.h"
#include "usb/usb_types.h"
#include "usb_devices/queued_hid_device.h"
#include "usb_devices/touch_usb_device.h"

namespace krsim {

// A person's finger on screen pixel (x, y) rests on the pixel itself, at its centre, not on its
// top-left corner.
inline void TouchPixel(kr::usb_devices::TouchUsbDevice& touch, int32_t x, int32_t y) {
  touch.TouchSubpixel(16 * x + 8, 16 * y + 8);
}

class ScenarioRecorder;

// Holds a CRITICAL_SECTION for a scope.
class PersonLock {
 public:
  explicit PersonLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~PersonLock() { LeaveCriticalSection(cs_); }
  PersonLock(const PersonLock&) = delete;
  PersonLock& operator=(const PersonLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

class CaptureWriter;

struct PlayerOptions {
  std::string registry;  // empty: the project's config/platform.reg
  int screen_width = 800;
  int screen_height = 600;
  uint64_t seed = 1;     // the run's seed: the touch panels' noise is drawn from it
  bool reports = false;  // every input report a client driver takes is an `input` event
  CaptureWriter* capture = nullptr;  // when set, every HID device plugged and its reports are captured
};

class Player {
 public:
  Player(sim::Machine& m, EventStream& events, PlayerOptions options);
  ~Player();

  // Boots the machine and hooks every event source; the reason when the machine cannot serve.
  kr::Status Start();
  // One command, or the reason it cannot be carried out. The recorder, if any, gets every
  // command that was carried out.
  kr::Status Do(const ScenarioCommand& c);
  // Ends the programs still running, then unplugs every device still plugged.
  void Finish();

  void SetRecorder(ScenarioRecorder* recorder) { recorder_ = recorder; }
  // Also called with every tone when it has ended (the interactive front end plays it).
  void SetToneListener(std::function<void(const sim::Tone&)> listener);

  // ---- Interactive: the person's finger ----
  // The lowest KRUn: of a virtual touch controller, if one is plugged.
  std::optional<int> FingerScreen();
  // The finger on KRUn: now, as the commands touch or lift at this scenario time.
  void Finger(int n, const sim::FingerEvent& f);
  // The person's mouse click at screen pixel (x, y), and key press: as the commands click and key.
  void PersonClick(int x, int y);
  void PersonKey(uint8_t vk, uint8_t modifiers);
  // A command the person typed (the interactive monitor), carried out now and recorded so.
  kr::Status PersonCommand(const ScenarioCommand& c);
  // A wait up to now, so that a recording ends when the session did.
  void WaitUntilNow();

  size_t commands_done() const { return commands_done_; }
  int current_line() const { return current_line_; }  // of the command being carried out, 0 between

 private:
  struct Plugged {
    std::shared_ptr<kr::usb_devices::TouchUsbDevice> touch;  // plug touch
    std::shared_ptr<kr::usb_devices::QueuedHidDevice> hid;   // plug hid
    int hid_index = 0;         // N of hidN
    uint16_t max_packet = 0;   // of a HID device's interrupt endpoint
    bool claimed = false;      // a driver took a HID device's interface
    std::string driver;        // the library that claimed it, as the stack offered it
    int kru = 0;               // n of the KRUn: announced for it, 0 before
    uint64_t taken = 0;        // input reports a client driver took from it (UsbInput)
    bool report_ids = false;   // its reports begin with their report ID
    int capture_index = -1;    // its D: in the capture, -1 when none is written
    std::vector<RunEvent> before_announcement;  // record writes made before kru was known
  };
  struct Program {
    DWORD id = 0;
    std::string name;
  };
  // A replay's device, as it was when the replay began.
  struct ReplayTarget {
    std::shared_ptr<kr::usb_devices::QueuedHidDevice> device;
    uint32_t port = 0;
    uint16_t max_packet = 0;
    uint64_t taken_before = 0;  // reports a client driver had taken from it
  };

  // ---- Start: the event sources, each heard on the thread that makes its events ----
  void HearDebugOutput();
  kr::Status Boot();
  void HearPointer();
  void HearSpeaker();
  void HearPowerAndBeeps();
  void HookMachine();  // what programs show and do (player_programs.cpp)
  void OpenAnnouncementWindow();
  void HearUsb();

  void Hear(const sim::PostedMessage& posted);
  bool Listen();
  void DrainQueue();
  void AtScenarioTime(int64_t scenario_us, int line);
  kr::Status PlugTouch(const ScenarioCommand& c);
  kr::Status PlugHid(const ScenarioCommand& c);
  // Pulls the device out, telling a HID device's unplugging first.
  kr::Status UnplugPort(uint32_t port);
  kr::Status Replay(const ScenarioCommand& c);
  // hidN, claimed by a driver.
  kr::Result<ReplayTarget> ReplayTargetOf(int hid_index);
  // Waits until `queued` reports after the first `before` of the port's have been taken by a
  // client driver; the error names how many were not.
  kr::Status AwaitTaken(uint32_t port, uint64_t target, uint64_t queued, const std::string& name);
  void HearInput(const sim::UsbInput& input);
  // A device plugged: what its input events and its capture need to know of it.
  void Describe(Plugged& p, uint32_t port, std::span<const uint8_t> descriptor, const std::string& name, uint16_t vid,
                uint16_t pid) KR_REQUIRES(mu_);
  kr::Status Option(const ScenarioCommand& c, uint32_t port);
  kr::Status Tone(const ScenarioCommand& c, uint32_t port);
  kr::Status Screenshot(const ScenarioCommand& c);
  kr::Status Run(const ScenarioCommand& c);
  kr::Status WaitExit(const ScenarioCommand& c);
  void Click(int x, int y, int line);
  kr::Status ClickText(const ScenarioCommand& c);
  kr::Status TapText(const ScenarioCommand& c);
  void Key(uint8_t vk, uint8_t modifiers, int line);
  // Where the text shows on the screen now, or the error naming what does show.
  kr::Result<POINT> FindText(const std::string& text);
  // The finger of KRUn:'s virtual controller.
  kr::Result<std::shared_ptr<kr::usb_devices::TouchUsbDevice>> FingerOf(int n);
  void RecordWritten(const kr::usb_devices::TouchUsbDevice* device, const kr::touch_controller::SettingsRecord& before,
                     const kr::touch_controller::SettingsRecord& after);
  // Record writes of a touch screen pulled out before its driver announced it.
  void FlushUnannounced(uint32_t port) KR_EXCLUDES(mu_);
  void EndPrograms();
  kr::Status Carry(const ScenarioCommand& c);
  kr::Status CarryFinger(const ScenarioCommand& c);  // touch, lift, report
  // The port of KRUn:.
  kr::Result<uint32_t> TouchPort(int n);
  // The port of hidN, 0 for none.
  uint32_t HidPort(int n) KR_EXCLUDES(mu_);
  std::string Label(uint32_t port) KR_REQUIRES(mu_);
  std::string LabelOf(uint32_t port) KR_EXCLUDES(mu_);
  // The event of a HID device pulled out, hidN, at this moment.
  void TellUnplugged(int hid_index);
  void Stamp(RunEvent& e);
  void Record(const std::string& line);

  sim::Machine& m_;
  EventStream& events_;
  const PlayerOptions options_;
  ScenarioRecorder* recorder_ = nullptr;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HANDLE taken_event_ = nullptr;  // auto reset: a report of awaited_port_ was taken
  HWND window_ = nullptr;
  std::atomic<int> current_line_{0};
  size_t commands_done_ = 0;
  // The person's inputs (finger, mouse, keys, monitor commands) one at a time, against the end of
  // the session: a lock of the machine's, since an input may wait (a click's 20 ms) while it is held.
  CRITICAL_SECTION person_lock_;
  int64_t start_us_ = 0;     // machine time of scenario time 0
  std::atomic<int64_t> capture_start_us_{0};  // the same before any overrun moved it: the capture's time 0
  int64_t scenario_us_ = 0;  // the scenario time of the next command
  bool overrun_told_ = false;
  sim::Mutex mu_;  // the announcements and the hooks come on the drivers' threads
  std::map<uint32_t, Plugged> plugged_ KR_GUARDED_BY(mu_);  // by port, until the device is pulled out
  std::map<int, uint32_t> hid_ports_ KR_GUARDED_BY(mu_);    // hidN -> port, while plugged
  uint32_t awaited_port_ KR_GUARDED_BY(mu_) = 0;            // whose taken reports a replay waits for
  int hid_count_ = 0;                    // HID devices plugged so far
  int touch_count_ = 0;                  // touch screens plugged so far
  std::vector<Program> programs_;        // started by `run`, in order; the last is wait-exit's
  std::function<void(const sim::Tone&)> tone_listener_ KR_GUARDED_BY(mu_);
};

}  // namespace krsim
