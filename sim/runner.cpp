#include "runner.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "boot/boot.h"
#include "ceddk/speaker.h"
#include "gwes/input_log.h"
#include "kernel/machine.h"
#include "kernel/text.h"
#include "touch_controller/settings_fields.h"
#include "touch_settings.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace krsim {
namespace {

using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;

struct Event {
  int64_t t_us;
  std::string text;  // the event's fields, already formatted for the chosen output
};

std::string Ms(int64_t us, bool json) {
  char buf[32];
  if (us % 1000 == 0) {
    std::snprintf(buf, sizeof buf, json ? "%lld" : "%9lld ms", static_cast<long long>(us / 1000));
  } else {
    std::snprintf(buf, sizeof buf, json ? "%.3f" : "%9.3f ms", static_cast<double>(us) / 1000);
  }
  return buf;
}

std::string Line(const Event& e, bool json) {
  return json ? "{\"t\":" + Ms(e.t_us, true) + "," + e.text + "}" : Ms(e.t_us, false) + "  " + e.text;
}

struct TouchScreen {
  std::shared_ptr<TouchUsbDevice> device;
  uint32_t port = 0;
};

// The scenario's state on the machine: its touch screens by the n of KRUn:, and a window that
// hears the announcements.
class Player {
 public:
  Player(sim::Machine& m, bool json) : m_(m), json_(json) {}

  bool Start(const std::string& registry, std::string* error);
  // One command; false with a message when it cannot be carried out.
  bool Do(const ScenarioCommand& c, std::string* error);
  void Finish();
  std::vector<Event> Events();

 private:
  void TakeAnnouncements();
  bool Option(const ScenarioCommand& c, std::string* error);
  TouchScreen* Screen(int n, std::string* error);

  sim::Machine& m_;
  bool json_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HWND window_ = nullptr;
  std::map<int, TouchScreen> screens_;
  std::shared_ptr<TouchUsbDevice> pending_;  // plugged, waiting for its KRUn: announcement
  uint32_t pending_port_ = 0;
  std::vector<Event> announcements_;
};

bool Player::Start(const std::string& registry, std::string* error) {
  sim::BootOptions boot = sim::StandardBoot();
  if (!registry.empty()) boot.registry_file = registry;
  sim::BootResult r = sim::Boot(m_, boot);
  if (!r.ok) {
    *error = "boot failed: " + r.error;
    return false;
  }
  control_ = CreateFileW(TEXT("KRM1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("ScenarioWindow");
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, TEXT("ScenarioWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
  if (control_ == INVALID_HANDLE_VALUE ||
      !DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, 4, nullptr, 0, nullptr, nullptr)) {
    *error = "KRM1: is not available";
    return false;
  }
  return true;
}

void Player::TakeAnnouncements() {
  MSG msg;
  while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_TOUCHSCREEN_ATTACHED && msg.message != WM_TOUCHSCREEN_DETACHED) continue;
    int n = static_cast<int>(LOWORD(msg.wParam));
    bool attached = msg.message == WM_TOUCHSCREEN_ATTACHED;
    if (attached && pending_) {
      screens_[n] = TouchScreen{pending_, pending_port_};
      pending_.reset();
    }
    std::string device = "KRU" + std::to_string(n) + ":";
    announcements_.push_back({int64_t{msg.time} * 1000, json_ ? std::string("\"event\":\"") + (attached ? "attached" : "detached") +
                                                                     "\",\"device\":\"" + device + "\""
                                                               : std::string(attached ? "attached  " : "detached  ") + device});
  }
}

TouchScreen* Player::Screen(int n, std::string* error) {
  TakeAnnouncements();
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
      pending_ = std::make_shared<TouchUsbDevice>(config);
      sim::UsbPlugged at = m_.Get<sim::UsbBus>().Plug(pending_);
      pending_port_ = at.port;
      m_.Get<sim::UsbBus>().WaitSettled();
      TakeAnnouncements();
      if (pending_) {
        pending_.reset();
        *error = "the touch screen did not come up";
        return false;
      }
      return true;
    }
    case K::kUnplug: {
      TouchScreen* s = Screen(c.device, error);
      if (s == nullptr) return false;
      m_.Get<sim::UsbBus>().Unplug(s->port);
      m_.Get<sim::UsbBus>().WaitSettled();
      screens_.erase(c.device);
      TakeAnnouncements();
      return true;
    }
    case K::kWait:
      Sleep(c.ms);
      TakeAnnouncements();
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
  for (auto& [n, s] : screens_) m_.Get<sim::UsbBus>().Unplug(s.port);
  m_.Get<sim::UsbBus>().WaitSettled();
  TakeAnnouncements();
  screens_.clear();
  DestroyWindow(window_);
  CloseHandle(control_);
}

std::vector<Event> Player::Events() {
  std::vector<Event> events = announcements_;
  for (const sim::PointerEvent& e : m_.Get<sim::InputLog>().Pointer()) {
    char text[96];
    std::snprintf(text, sizeof text, json_ ? "\"event\":\"pointer\",\"flags\":%u,\"x\":%u,\"y\":%u"
                                           : "pointer   flags %04X  x %5u  y %5u", e.flags, e.x, e.y);
    events.push_back({e.time_us, text});
  }
  for (const sim::Tone& t : m_.Get<sim::Speaker>().tones()) {
    char text[96];
    std::snprintf(text, sizeof text, json_ ? "\"event\":\"tone\",\"divisor\":%u,\"hz\":%.1f,\"ms\":%.3f"
                                           : "tone      divisor %u  %.1f Hz  %.3f ms", t.divisor, t.hz, t.length_us / 1000.0);
    events.push_back({t.start_us, text});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t_us < b.t_us; });
  return events;
}

std::string ErrorLine(bool json, int line, const std::string& message) {
  if (!json) return "error: line " + std::to_string(line) + ": " + message;
  std::string escaped;
  for (char ch : message) {
    if (ch == '"' || ch == '\\') escaped += '\\';
    escaped += ch;
  }
  return "{\"event\":\"error\",\"line\":" + std::to_string(line) + ",\"message\":\"" + escaped + "\"}";
}

}  // namespace

int RunScenario(const ParsedScenario& scenario, const RunOptions& options, std::ostream& out) {
  if (scenario.error) {
    out << ErrorLine(options.json, scenario.error->line, scenario.error->message) << "\n";
    return 1;
  }
  if (!options.json) {
    out << "machine: " << (options.real_time ? "real time" : "virtual time") << ", seed " << options.seed << "\n";
  }
  sim::MachineOptions mo;
  mo.seed = options.seed;
  mo.clock = options.real_time ? sim::ClockMode::kReal : sim::ClockMode::kVirtual;
  sim::Machine machine(mo);
  std::string error;
  int failed_line = 0;
  std::vector<Event> events;
  DWORD machine_ms = 0;
  bool finished = machine.Run([&] {
    Player player(machine, options.json);
    if (!player.Start(options.registry, &error)) return;
    for (const ScenarioCommand& c : scenario.commands) {
      if (!player.Do(c, &error)) {
        failed_line = c.line;
        break;
      }
    }
    player.Finish();
    machine_ms = GetTickCount();
    events = player.Events();
  });
  const sim::ShutdownReport& report = machine.Shutdown();
  for (const Event& e : events) out << Line(e, options.json) << "\n";
  if (!options.wav.empty()) machine.Get<sim::Speaker>().WriteWav(options.wav);
  if (!error.empty()) out << ErrorLine(options.json, failed_line, error) << "\n";
  bool clean = finished && report.leaks.empty() && !report.stopped;
  if (!options.json) {
    size_t pointer = 0, tones = 0, announced = 0;
    for (const Event& e : events) {
      pointer += e.text.rfind("pointer", 0) == 0;
      tones += e.text.rfind("tone", 0) == 0;
      announced += e.text.rfind("attached", 0) == 0;
    }
    out << "--\n"
        << "ran " << scenario.commands.size() << " scenario commands in " << machine_ms << " ms of machine time\n"
        << "pointer events: " << pointer << ", tones: " << tones << ", touch screens attached: " << announced << "\n"
        << "shutdown: " << (clean ? "clean" : report.Describe()) << (clean ? "\n" : "");
  }
  return error.empty() && clean ? 0 : 1;
}

}  // namespace krsim
