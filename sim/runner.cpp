#include "runner.h"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "boot/boot.h"
#include "ceddk/speaker.h"
#include "gwes/gwes.h"
#include "gwes/input_log.h"
#include "json_writer.h"
#include "kernel/machine.h"
#include "run_events.h"
#include "touch_controller/settings_fields.h"
#include "touch_settings.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace krsim {
namespace {

using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;

struct TouchScreen {
  std::shared_ptr<TouchUsbDevice> device;
  uint32_t port = 0;
};

// The scenario's state on the machine: its touch screens by the n of KRUn:, a window that hears
// the announcements, and the scenario's own clock.
//
// Every command runs at its scenario time: the sum of the waits before it, from the start. A
// command's own cost (a plug, a record read and written over USB, the poll that follows it) is
// taken out of the next wait, so it shifts nothing; commands that take longer than the wait
// after them shift the later ones, and the first time that happens the output says so.
class Player {
 public:
  Player(sim::Machine& m, EventStream& events) : m_(m), events_(events) {}
  ~Player();

  bool Start(const std::string& registry, std::string* error);
  // One command; false with a message when it cannot be carried out.
  bool Do(const ScenarioCommand& c, std::string* error);
  void Finish();

 private:
  void Hear(const sim::PostedMessage& posted);
  void DrainQueue();
  void WaitUntilScenarioTime(const ScenarioCommand& c);
  bool Option(const ScenarioCommand& c, std::string* error);
  TouchScreen* Screen(int n, std::string* error);
  void Stamp(RunEvent& e) {
    e.t_us = m_.kernel().NowUs();
    e.seq = m_.kernel().NextSequence();
  }

  sim::Machine& m_;
  EventStream& events_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HWND window_ = nullptr;
  int64_t start_us_ = 0;     // machine time of scenario time 0
  int64_t scenario_us_ = 0;  // the scenario time of the next command
  bool overrun_told_ = false;
  std::mutex mu_;  // the announcements come on the driver's threads
  std::map<int, TouchScreen> screens_;       // guarded by mu_
  std::shared_ptr<TouchUsbDevice> pending_;  // plugged, waiting for its KRUn: announcement; mu_
  uint32_t pending_port_ = 0;                // mu_
};

Player::~Player() {
  m_.Get<sim::Gwes>().SetPostHook(nullptr);
  m_.Get<sim::InputLog>().SetPointerHook(nullptr);
  m_.Get<sim::Speaker>().SetToneEndedHook(nullptr);
  events_.SetSounding(nullptr);
}

bool Player::Start(const std::string& registry, std::string* error) {
  sim::BootOptions boot = sim::StandardBoot();
  if (!registry.empty()) boot.registry_file = registry;
  sim::BootResult r = sim::Boot(m_, boot);
  if (!r.ok) {
    *error = "boot failed: " + r.error;
    return false;
  }
  m_.Get<sim::InputLog>().SetPointerHook([this](const sim::PointerEvent& p) {
    RunEvent e{EventKind::kPointer, p.time_us, p.seq};
    e.flags = p.flags, e.x = p.x, e.y = p.y;
    events_.Add(std::move(e));
  });
  sim::Speaker& speaker = m_.Get<sim::Speaker>();
  speaker.SetToneEndedHook([this](const sim::Tone& t) {
    RunEvent e{EventKind::kTone, t.start_us, t.seq};
    e.divisor = t.divisor, e.hz = t.hz, e.length_us = t.length_us;
    events_.Add(std::move(e));
  });
  events_.SetSounding([&speaker]() -> std::optional<std::pair<int64_t, uint64_t>> {
    if (auto t = speaker.sounding()) return std::pair{t->start_us, t->seq};
    return std::nullopt;
  });
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("ScenarioWindow");
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, TEXT("ScenarioWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  m_.Get<sim::Gwes>().SetPostHook([this](const sim::PostedMessage& p) { Hear(p); });
  control_ = CreateFileW(TEXT("KRM1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
  if (control_ == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, 4, nullptr, 0, nullptr, nullptr)) {
    *error = "KRM1: is not available";
    return false;
  }
  DrainQueue();
  start_us_ = m_.kernel().NowUs();
  return true;
}

// An announcement of the touch driver, heard as it is posted so that it keeps its place among
// the other events.
void Player::Hear(const sim::PostedMessage& p) {
  if (p.hwnd != window_ || (p.msg != WM_TOUCHSCREEN_ATTACHED && p.msg != WM_TOUCHSCREEN_DETACHED)) return;
  const int n = static_cast<int>(LOWORD(p.wp));
  const bool attached = p.msg == WM_TOUCHSCREEN_ATTACHED;
  {
    std::lock_guard lk(mu_);
    if (attached && pending_) {
      screens_[n] = TouchScreen{pending_, pending_port_};
      pending_.reset();
    }
  }
  RunEvent e{attached ? EventKind::kAttached : EventKind::kDetached, p.time_us, p.seq};
  e.device = "KRU" + std::to_string(n) + ":";
  events_.Add(std::move(e));
}

// The announcements were heard as they were posted; the queue only needs emptying.
void Player::DrainQueue() {
  MSG msg;
  while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
  }
}

void Player::WaitUntilScenarioTime(const ScenarioCommand& c) {
  scenario_us_ += int64_t{c.ms} * 1000;
  const int64_t late_us = m_.kernel().NowUs() - (start_us_ + scenario_us_);
  if (late_us <= 0) {
    if (late_us < 0) m_.kernel().SleepUs(-late_us);
    return;
  }
  start_us_ += late_us;  // the later commands keep their distances from this one
  if (overrun_told_) return;
  overrun_told_ = true;
  RunEvent e{EventKind::kOverrun};
  Stamp(e);
  e.line = c.line;
  e.late_us = late_us;
  events_.Add(std::move(e));
}

TouchScreen* Player::Screen(int n, std::string* error) {
  std::lock_guard lk(mu_);
  auto it = screens_.find(n);
  if (it == screens_.end()) {
    *error = "no touch screen KRU" + std::to_string(n) + ":";
    return nullptr;
  }
  return &it->second;
}

bool Player::Option(const ScenarioCommand& c, std::string* error) {
  const kr::touch_controller::SettingsField* field = kr::touch_controller::FindSettingsField(c.field);
  if (field == nullptr) {
    *error = "no field '" + c.field + "' in the settings record";
    return false;
  }
  if (field->width < 8 && c.value >> (8 * field->width) != 0) {
    *error = c.field + " holds " + std::to_string(field->width) + " byte(s)";
    return false;
  }
  WCHAR name[16];
  wsprintfW(name, TEXT("KRU%d:"), c.device);
  HANDLE kru = CreateFileW(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  BYTE record[SETTINGS_RECORD_SIZE];
  DWORD n = 0;
  bool ok = kru != INVALID_HANDLE_VALUE &&
            DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, record, sizeof record, &n, nullptr);
  for (int i = 0; ok && i < field->width; ++i) record[field->offset + i] = static_cast<BYTE>(c.value >> (8 * i));
  ok = ok && DeviceIoControl(kru, IOCTL_SET_SETTINGS_RECORD, record, sizeof record, nullptr, 0, nullptr, nullptr);
  if (kru != INVALID_HANDLE_VALUE) CloseHandle(kru);
  if (!ok) *error = "the settings record of KRU" + std::to_string(c.device) + ": could not be read or written";
  return ok;
}

bool Player::Do(const ScenarioCommand& c, std::string* error) {
  using K = ScenarioCommand::Kind;
  switch (c.kind) {
    case K::kPlug: {
      TouchUsbConfig config;
      if (c.params.count("vid")) config.vendor_id = static_cast<uint16_t>(c.params.at("vid"));
      if (c.params.count("pid")) config.product_id = static_cast<uint16_t>(c.params.at("pid"));
      if (c.params.count("rel")) config.release = static_cast<uint16_t>(c.params.at("rel"));
      if (c.params.count("rate")) config.controller.reports_per_second = static_cast<uint32_t>(c.params.at("rate"));
      auto device = std::make_shared<TouchUsbDevice>(config);
      {
        std::lock_guard lk(mu_);
        pending_ = device;
      }
      sim::UsbBus& bus = m_.Get<sim::UsbBus>();
      const uint32_t port = bus.Plug(device).port;
      {
        std::lock_guard lk(mu_);
        pending_port_ = port;
        for (auto& [n, s] : screens_) {
          if (s.device == device) s.port = port;  // announced before Plug returned
        }
      }
      bus.WaitSettled();
      DrainQueue();
      std::lock_guard lk(mu_);
      if (pending_ == device) {
        pending_.reset();
        *error = "the touch screen did not come up";
        return false;
      }
      return true;
    }
    case K::kUnplug: {
      TouchScreen* s = Screen(c.device, error);
      if (s == nullptr) return false;
      const uint32_t port = s->port;
      {
        std::lock_guard lk(mu_);
        screens_.erase(c.device);
      }
      m_.Get<sim::UsbBus>().Unplug(port);
      m_.Get<sim::UsbBus>().WaitSettled();
      DrainQueue();
      return true;
    }
    case K::kWait:
      WaitUntilScenarioTime(c);
      return true;
    case K::kTouch:
    case K::kLift:
    case K::kReport: {
      TouchScreen* s = Screen(c.device, error);
      if (s == nullptr) return false;
      if (c.kind == K::kTouch) s->device->Touch(c.x, c.y);
      if (c.kind == K::kLift) s->device->Lift();
      if (c.kind == K::kReport) s->device->ForceReport(static_cast<uint8_t>(c.state), static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y));
      return true;
    }
    case K::kOption:
      return Screen(c.device, error) != nullptr && Option(c, error);
    case K::kTone: {
      WCHAR name[16];
      wsprintfW(name, TEXT("KRU%d:"), c.device);
      HANDLE kru = CreateFileW(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      bool ok = kru != INVALID_HANDLE_VALUE && DeviceIoControl(kru, 0, nullptr, 0, nullptr, 0, nullptr, nullptr);
      if (kru != INVALID_HANDLE_VALUE) CloseHandle(kru);
      if (!ok) *error = "no touch screen KRU" + std::to_string(c.device) + ":";
      return ok;
    }
  }
  return false;
}

void Player::Finish() {
  std::vector<uint32_t> ports;
  {
    std::lock_guard lk(mu_);
    for (auto& [n, s] : screens_) ports.push_back(s.port);
    screens_.clear();
  }
  for (uint32_t port : ports) m_.Get<sim::UsbBus>().Unplug(port);
  m_.Get<sim::UsbBus>().WaitSettled();
  DrainQueue();
  if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
  control_ = INVALID_HANDLE_VALUE;
  DestroyWindow(window_);
}

}  // namespace

int RunScenario(const ParsedScenario& scenario, const RunOptions& options, std::ostream& out) {
  EventStream events(out, options.json);
  if (scenario.error) {
    RunEvent e{EventKind::kError};
    e.line = scenario.error->line;
    e.message = scenario.error->message;
    events.Add(std::move(e));
    return 1;
  }
  if (!options.json) {
    out << "machine: " << (options.real_time ? "real time" : "virtual time") << ", seed " << options.seed << std::endl;
  }
  sim::MachineOptions mo;
  mo.seed = options.seed;
  mo.clock = options.real_time ? sim::ClockMode::kReal : sim::ClockMode::kVirtual;
  mo.keep_logs = !options.wav.empty();  // events are heard as they happen; a WAV needs every tone
  sim::Machine machine(mo);
  std::string error;
  int failed_line = 0;
  DWORD machine_ms = 0;
  bool finished = machine.Run([&] {
    Player player(machine, events);
    if (player.Start(options.registry, &error)) {
      for (const ScenarioCommand& c : scenario.commands) {
        if (!player.Do(c, &error)) {
          failed_line = c.line;
          break;
        }
      }
    }
    player.Finish();
    machine_ms = GetTickCount();
  });
  const sim::ShutdownReport& report = machine.Shutdown();
  events.Flush();
  if (!options.wav.empty()) machine.Get<sim::Speaker>().WriteWav(options.wav);
  if (!error.empty()) {
    RunEvent e{EventKind::kError};
    e.line = failed_line;
    e.message = error;
    events.Add(std::move(e));
  }
  const bool clean = finished && report.leaks.empty() && !report.stopped;
  const size_t pointer = events.count(EventKind::kPointer), tones = events.count(EventKind::kTone),
               attached = events.count(EventKind::kAttached);
  if (options.json) {
    JsonObject summary;
    summary.Field("event", "summary")
        .Field("commands", static_cast<uint64_t>(scenario.commands.size()))
        .Field("machine_ms", static_cast<uint64_t>(machine_ms))
        .Field("pointer", static_cast<uint64_t>(pointer))
        .Field("tones", static_cast<uint64_t>(tones))
        .Field("attached", static_cast<uint64_t>(attached))
        .Field("clean", clean);
    if (!clean) summary.Field("shutdown", report.Describe());
    out << summary.str() << std::endl;
  } else {
    out << "--\n"
        << "ran " << scenario.commands.size() << " scenario commands in " << machine_ms << " ms of machine time\n"
        << "pointer events: " << pointer << ", tones: " << tones << ", touch screens attached: " << attached << "\n"
        << "shutdown: " << (clean ? "clean" : report.Describe()) << (clean ? "\n" : "") << std::flush;
  }
  return error.empty() && clean ? 0 : 1;
}

}  // namespace krsim
