#include "player.h"

#include <algorithm>
#include <fstream>

#include "boot/boot.h"
#include "capture_writer.h"
#include "hidparse/description.h"
#include "ceddk/speaker.h"
#include "devmgr/device_manager.h"
#include "gwes/display.h"
#include "gwes/gwes.h"
#include "gwes/input_log.h"
#include "gwes/message_box_log.h"
#include "gwes/sounds.h"
#include "kernel/power_log.h"
#include "kernel/text.h"
#include "number_text.h"
#include "process/processes.h"
#include "recorder.h"
#include "touch_settings.h"
#include "touch_controller/settings_fields.h"
#include "usb/usb_bus.h"
#include "usb_devices/described_hid_device.h"
#include "usb_devices/hid_recording.h"
#include "usb_devices/report_descriptors.h"

namespace krsim {
namespace {

using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;

// Reports that may wait in a HID device for the host to read them before a replay gives up: the
// host polls every millisecond, so a queue this long means nobody reads.
constexpr size_t kMaxUnreadReports = 1024;
// How long the end of a replay waits for reports that nobody takes before it gives up on them:
// the host reads a report in the frame after it was queued.
constexpr int64_t kMaxUntakenUs = 1'000'000;
constexpr DWORD kTakenPollMs = 10;  // how often the wait looks at the device meanwhile

// The thread does a device's work while it asks KRUn: for something, so that what follows (a
// test tone) is put down to that device.
class ActingFor {
 public:
  // Lasts for a scope and must end on the thread that made it, since it holds a reference to that
  // thread. The earlier port is put back, so scopes may nest.
  explicit ActingFor(uint32_t port) : self_(sim::Kernel::Self()), before_(self_.usb_port) { self_.usb_port = port; }
  ~ActingFor() { self_.usb_port = before_; }

 private:
  sim::SimThread& self_;
  uint32_t before_;
};

std::u16string StreamName(int n) { return u"KRU" + sim::ToUtf16(std::to_string(n)) + u":"; }

// The stored fields a write changed, in record order; the live ones are the touch's, not stored.
std::vector<FieldChange> Changes(const kr::touch_controller::SettingsRecord& before,
                                 const kr::touch_controller::SettingsRecord& after) {
  std::vector<FieldChange> out;
  for (const kr::touch_controller::SettingsField& f : kr::touch_controller::SettingsFields()) {
    if (f.live || f.offset == 0) continue;  // byte 0 selects the report: it is never stored
    const uint64_t was = before.Read(f), now = after.Read(f);
    if (was != now) out.push_back(FieldChange{std::string(f.name), was, now});
  }
  return out;
}

}  // namespace

Player::Player(sim::Machine& m, EventStream& events, PlayerOptions options)
    : m_(m), events_(events), options_(std::move(options)), mu_(m.host_threads()) {
  InitializeCriticalSection(&person_lock_);
}

Player::~Player() {
  m_.Get<sim::Gwes>().SetPostHook(nullptr);
  m_.Get<sim::InputLog>().SetPointerHook(nullptr);
  m_.Get<sim::Speaker>().SetToneEndedHook(nullptr);
  m_.Get<sim::PowerLog>().SetRequestHook(nullptr);
  m_.Get<sim::UsbBus>().SetOfferHook(nullptr);
  m_.Get<sim::UsbBus>().SetInputHook(nullptr);
  m_.debug().SetLineHook(nullptr);
  m_.Get<sim::Sounds>().SetListener(nullptr);
  m_.Get<sim::MessageBoxLog>().SetHook(nullptr);
  m_.Get<sim::Gwes>().SetVisibilityHook(nullptr);
  m_.Get<sim::DeviceManager>().SetControlHook(nullptr);
  m_.Get<sim::Processes>().SetEndHook(nullptr);
  events_.SetSounding(nullptr);
  DeleteCriticalSection(&person_lock_);
}

// Call it when the thing happens, not when the event is added: RecordWritten stamps events that
// may wait for an announcement before they reach the stream.
void Player::Stamp(RunEvent& e) {
  e.t_us = m_.kernel().NowUs();
  e.seq = m_.kernel().NextSequence();
}

// Call with mu_ held. A KRU name goes before a hid name, so a HID device that the touch driver has
// announced is called by its screen. An unknown port gives an empty name and, through find, adds
// no entry.
std::string Player::Label(uint32_t port) {
  auto it = plugged_.find(port);
  if (it == plugged_.end()) return "";
  if (it->second.kru != 0) return "KRU" + std::to_string(it->second.kru) + ":";
  if (it->second.hid_index != 0) return "hid" + std::to_string(it->second.hid_index);
  return "";
}

std::string Player::LabelOf(uint32_t port) {
  sim::MutexLock lk(mu_);
  return Label(port);
}

void Player::SetToneListener(std::function<void(const sim::Tone&)> listener) {
  sim::MutexLock lk(mu_);
  tone_listener_ = std::move(listener);
}

kr::Status Player::Start() {
  if (!m_.Get<sim::Display>().Configure(options_.screen_width, options_.screen_height)) {
    return kr::Error{"the screen size cannot be changed any more"};
  }
  // Before the boot, so that a driver that fails while it loads says why.
  HearDebugOutput();
  if (kr::Status booted = Boot(); !booted) return booted;
  HearPointer();
  HearSpeaker();
  HearPowerAndBeeps();
  HookMachine();
  OpenAnnouncementWindow();
  HearUsb();
  control_ = CreateFileW(TEXT("KRM1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!Listen()) return kr::Error{"KRM1: is not available"};
  DrainQueue();
  start_us_ = m_.kernel().NowUs();
  capture_start_us_ = start_us_;
  return kr::Ok();
}

// What the drivers write to the debug output, a line each, as it is written.
void Player::HearDebugOutput() {
  m_.debug().SetLineHook([this](const sim::DebugLine& d) {
    RunEvent e{EventKind::kDebug};
    Stamp(e);
    e.thread_id = d.thread_id;
    e.thread = d.thread;
    e.message = d.text;
    e.device = LabelOf(d.usb_port);
    events_.Add(std::move(e));
  });
}

kr::Status Player::Boot() {
  sim::BootOptions boot = sim::StandardBoot();
  if (!options_.registry.empty()) boot.registry_file = options_.registry;
  const kr::Result<sim::BootReport> r = sim::Boot(m_, boot);
  if (!r) return kr::Error{"boot failed: " + r.error().Describe()};
  if (!r->failed_usb_drivers.empty()) {
    return kr::Error{"boot: " + sim::ToUtf8(r->failed_usb_drivers.front()) + " could not be installed"};
  }
  return kr::Ok();
}

void Player::HearPointer() {
  const int64_t width = options_.screen_width, height = options_.screen_height;
  m_.Get<sim::InputLog>().SetPointerHook([this, width, height](const sim::PointerEvent& p) {
    RunEvent e{EventKind::kPointer, p.time_us, p.seq};
    e.flags = p.flags, e.x = p.x, e.y = p.y;
    if (p.flags & MOUSEEVENTF_ABSOLUTE) {  // as the window system places the pointer
      e.px = static_cast<int32_t>(int64_t{std::min<DWORD>(p.x, 65535)} * width / 65536);
      e.py = static_cast<int32_t>(int64_t{std::min<DWORD>(p.y, 65535)} * height / 65536);
    }
    e.device = LabelOf(p.usb_port);
    events_.Add(std::move(e));
  });
}

// A tone is told when it has ended; while one sounds, the events after its start wait for it.
void Player::HearSpeaker() {
  sim::Speaker& speaker = m_.Get<sim::Speaker>();
  speaker.SetToneEndedHook([this](const sim::Tone& t) {
    RunEvent e{EventKind::kTone, t.start_us, t.seq};
    e.divisor = t.divisor, e.hz = t.hz, e.length_us = t.length_us;
    std::function<void(const sim::Tone&)> listener;
    {
      sim::MutexLock lk(mu_);
      e.device = Label(t.usb_port);
      listener = tone_listener_;
    }
    events_.Add(std::move(e));
    if (listener) listener(t);
  });
  events_.SetSounding([&speaker]() -> std::optional<std::pair<int64_t, uint64_t>> {
    if (auto t = speaker.sounding()) return std::pair{t->start_us, t->seq};
    return std::nullopt;
  });
}

void Player::HearPowerAndBeeps() {
  m_.Get<sim::PowerLog>().SetRequestHook([this](const sim::PowerRequest& p) {
    RunEvent e{EventKind::kPower, p.time_us, p.seq};
    e.flags = p.flags;
    e.name = sim::ToUtf8(p.state_name);
    e.device = LabelOf(p.usb_port);
    events_.Add(std::move(e));
  });
  m_.Get<sim::Sounds>().SetListener([this](const sim::Beeped& b) {
    RunEvent e{EventKind::kBeep, b.time_us, b.seq};
    e.code = b.type;
    e.device = LabelOf(sim::Kernel::Self().usb_port);
    events_.Add(std::move(e));
  });
}

// The window the touch driver announces to, heard as its messages are posted.
void Player::OpenAnnouncementWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("ScenarioWindow");
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, TEXT("ScenarioWindow"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  m_.Get<sim::Gwes>().SetPostHook([this](const sim::PostedMessage& p) { Hear(p); });
}

// Which driver the stack gave each interface to, and every input report a client driver takes.
void Player::HearUsb() {
  m_.Get<sim::UsbBus>().SetOfferHook([this](const sim::UsbOffer& offer) {
    if (!offer.accepted) return;
    sim::MutexLock lk(mu_);
    plugged_[offer.port].driver = sim::ToUtf8(offer.library);
  });
  taken_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_.Get<sim::UsbBus>().SetInputHook([this](const sim::UsbInput& input) { HearInput(input); });
}

// A write of a touch controller's record, heard with the device's lock held: the event names
// the touch screen, or waits for its announcement when the driver has not made it yet (the
// driver writes the record once while it attaches).
void Player::RecordWritten(const TouchUsbDevice* device, const kr::touch_controller::SettingsRecord& before,
                           const kr::touch_controller::SettingsRecord& after) {
  RunEvent e{EventKind::kRecord};
  Stamp(e);
  e.changes = Changes(before, after);
  {
    sim::MutexLock lk(mu_);
    for (auto& [port, p] : plugged_) {
      if (p.touch.get() != device) continue;
      if (p.kru == 0) {
        p.before_announcement.push_back(std::move(e));
        return;
      }
      e.device = Label(port);
    }
  }
  events_.Add(std::move(e));
}

void Player::FlushUnannounced(uint32_t port) {
  std::vector<RunEvent> waiting;
  {
    sim::MutexLock lk(mu_);
    auto it = plugged_.find(port);
    if (it != plugged_.end()) waiting.swap(it->second.before_announcement);
  }
  for (RunEvent& e : waiting) events_.Add(std::move(e));
}

// An announcement of the touch driver, heard as it is posted (on the thread that posts it, which
// works for the device it announces) so that it keeps its place among the other events. The
// driver announces to one window, this player's or a program's that registered on KRM1: in its
// place: either way it is heard here. A program that registers is told of every touch screen
// present at once; those it repeats are known already and not told again.
void Player::Hear(const sim::PostedMessage& p) {
  if (p.msg != WM_TOUCHSCREEN_ATTACHED && p.msg != WM_TOUCHSCREEN_DETACHED) return;
  const int n = static_cast<int>(LOWORD(p.wp));
  const bool attached = p.msg == WM_TOUCHSCREEN_ATTACHED;
  const uint32_t port = sim::Kernel::Self().usb_port;
  std::vector<RunEvent> waiting;
  if (attached) {
    sim::MutexLock lk(mu_);
    for (const auto& [known_port, known] : plugged_) {
      if (known.kru == n) return;
    }
    if (port != 0) {
      plugged_[port].kru = n;
      waiting.swap(plugged_[port].before_announcement);
    }
  }
  for (RunEvent& w : waiting) {
    w.device = "KRU" + std::to_string(n) + ":";
    events_.Add(std::move(w));
  }
  RunEvent e{attached ? EventKind::kAttached : EventKind::kDetached, p.time_us, p.seq};
  e.device = "KRU" + std::to_string(n) + ":";
  events_.Add(std::move(e));
}

// Registers the player's window for the touch driver's announcements.
bool Player::Listen() {
  DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window_));
  return control_ != INVALID_HANDLE_VALUE &&
         DeviceIoControl(control_, IOCTL_DEVICE_CHANGE_NOTIFY_ON, &handle, 4, nullptr, 0, nullptr, nullptr);
}

// The announcements were heard as they were posted; the queue only needs emptying.
void Player::DrainQueue() {
  MSG msg;
  while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
  }
}

void Player::AtScenarioTime(int64_t scenario_us, int line) {
  scenario_us_ = scenario_us;
  const int64_t late_us = m_.kernel().NowUs() - (start_us_ + scenario_us_);
  if (late_us <= 0) {
    if (late_us < 0) m_.kernel().SleepUs(-late_us);
    return;
  }
  start_us_ += late_us;  // the later commands keep their distances from this one
  // In real time the host's own scheduling makes every command a little late; only a lateness
  // the person would notice is told, and only of a scenario's line (line 0: the person's own
  // gesture in the interactive mode).
  if (overrun_told_ || line == 0 || (m_.kernel().mode() == sim::ClockMode::kReal && late_us < 1000)) return;
  overrun_told_ = true;
  RunEvent e{EventKind::kOverrun};
  Stamp(e);
  e.line = line;
  e.late_us = late_us;
  events_.Add(std::move(e));
}

kr::Result<uint32_t> Player::TouchPort(int n) {
  sim::MutexLock lk(mu_);
  for (const auto& [port, p] : plugged_) {
    if (p.kru == n) return port;
  }
  return kr::Error{"no touch screen KRU" + std::to_string(n) + ":"};
}

uint32_t Player::HidPort(int n) {
  sim::MutexLock lk(mu_);
  auto it = hid_ports_.find(n);
  return it == hid_ports_.end() ? 0 : it->second;
}

kr::Status Player::PlugTouch(const ScenarioCommand& c) {
  TouchUsbConfig config;
  if (c.params.count("vid")) config.vendor_id = static_cast<uint16_t>(c.params.at("vid"));
  if (c.params.count("pid")) config.product_id = static_cast<uint16_t>(c.params.at("pid"));
  if (c.params.count("rel")) config.release = static_cast<uint16_t>(c.params.at("rel"));
  if (c.params.count("rate")) config.controller.reports_per_second = static_cast<uint32_t>(c.params.at("rate"));
  kr::touch_controller::PanelConfig& panel = config.controller.panel;
  panel.width_px = options_.screen_width;
  panel.height_px = options_.screen_height;
  auto param = [&](const char* key, int64_t otherwise) { return c.params.count(key) ? c.params.at(key) : otherwise; };
  panel.axes_exchanged = param("swap", 0) != 0;
  panel.x_mirrored = param("mirror-x", 0) != 0;
  panel.y_mirrored = param("mirror-y", 0) != 0;
  panel.x = {static_cast<int32_t>(param("x-offset", panel.x.offset)), static_cast<int32_t>(param("x-gain", panel.x.gain))};
  panel.y = {static_cast<int32_t>(param("y-offset", panel.y.offset)), static_cast<int32_t>(param("y-gain", panel.y.gain))};
  panel.noise_raw = static_cast<uint16_t>(param("noise", 0));
  // Each panel its own noise, drawn from the run's seed: a seed repeats the run exactly.
  panel.noise_seed = options_.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(++touch_count_);
  auto device = std::make_shared<TouchUsbDevice>(config);
  device->KeepRequestLog(m_.options().keep_logs);
  device->SetRecordWriteHook([this, raw = device.get()](const kr::touch_controller::SettingsRecord& before,
                                                        const kr::touch_controller::SettingsRecord& after) {
    RecordWritten(raw, before, after);
  });
  sim::UsbBus& bus = m_.Get<sim::UsbBus>();
  const uint32_t port = bus.Plug(device).port;
  {
    sim::MutexLock lk(mu_);  // its announcement may have come already: it is kept by port
    Plugged& p = plugged_[port];
    p.touch = device;
    Describe(p, port, kr::usb_devices::TouchControllerReportDescriptor(),
             config.product ? sim::ToUtf8(*config.product) : "krsim touch " + std::to_string(touch_count_),
             config.vendor_id, config.product_id);
  }
  bus.WaitSettled();
  DrainQueue();
  sim::MutexLock lk(mu_);
  if (plugged_[port].kru == 0) return kr::Error{"the touch screen did not come up"};
  return kr::Ok();
}

kr::Status Player::PlugHid(const ScenarioCommand& c) {
  auto device = kr::usb_devices::MakeDescribedHidDevice(c.hid);
  sim::UsbBus& bus = m_.Get<sim::UsbBus>();
  const uint32_t port = bus.Plug(device).port;
  int index;
  {
    sim::MutexLock lk(mu_);
    index = ++hid_count_;
    Plugged& p = plugged_[port];
    p.hid = device;
    p.hid_index = index;
    p.max_packet = kr::usb_devices::InputPacketSize(c.hid.report_descriptor);
    hid_ports_[index] = port;
    if (port != 0) {
      Describe(p, port, c.hid.report_descriptor,
               c.hid.product ? sim::ToUtf8(*c.hid.product) : "krsim hid" + std::to_string(index), c.hid.vendor_id,
               c.hid.product_id);
    }
  }
  if (port == 0) return kr::Error{"no free USB port"};
  bus.WaitSettled();
  DrainQueue();
  RunEvent e{EventKind::kPlugged};
  Stamp(e);
  e.device = "hid" + std::to_string(index);
  e.vid = c.hid.vendor_id, e.pid = c.hid.product_id;
  if (c.hid.product) e.name = sim::ToUtf8(*c.hid.product);
  {
    sim::MutexLock lk(mu_);
    Plugged& p = plugged_[port];
    e.driver = p.driver;
    p.claimed = !p.driver.empty();
  }
  events_.Add(std::move(e));
  return kr::Ok();
}

void Player::TellUnplugged(int hid_index) {
  RunEvent e{EventKind::kUnplugged};
  Stamp(e);
  e.device = "hid" + std::to_string(hid_index);
  events_.Add(std::move(e));
}

kr::Status Player::UnplugPort(uint32_t port) {
  sim::UsbBus& bus = m_.Get<sim::UsbBus>();
  int hid_index = 0;
  {
    sim::MutexLock lk(mu_);
    hid_index = plugged_[port].hid_index;
  }
  if (hid_index != 0) TellUnplugged(hid_index);
  const bool pulled = bus.Unplug(port);
  bus.WaitSettled();
  DrainQueue();
  FlushUnannounced(port);
  std::shared_ptr<TouchUsbDevice> touch;
  {
    sim::MutexLock lk(mu_);
    touch = plugged_[port].touch;
    plugged_.erase(port);
    if (hid_index != 0) hid_ports_.erase(hid_index);
  }
  // Outside mu_: the hook takes mu_ with the device's lock held.
  if (touch) touch->SetRecordWriteHook(nullptr);
  if (!pulled) return kr::Error{"the USB bus has no device at port " + std::to_string(port)};
  return kr::Ok();
}

kr::Result<Player::ReplayTarget> Player::ReplayTargetOf(int hid_index) {
  const std::string name = "hid" + std::to_string(hid_index);
  sim::MutexLock lk(mu_);
  auto it = hid_ports_.find(hid_index);
  if (it == hid_ports_.end()) return kr::Error{"no HID device " + name};
  const Plugged& p = plugged_[it->second];
  if (!p.claimed) return kr::Error{name + " was claimed by no driver: nothing would read its reports"};
  return ReplayTarget{p.hid, it->second, p.max_packet, p.taken};
}

kr::Status Player::Replay(const ScenarioCommand& c) {
  const kr::Result<ReplayTarget> target = ReplayTargetOf(c.device);
  if (!target) return target.error();
  const std::string name = "hid" + std::to_string(c.device);
  std::ifstream in(c.path);
  if (!in) return kr::Error{"cannot read " + c.path.string()};
  kr::usb_devices::RecordingReader reader(in, c.capture_device, c.path.string());
  kr::usb_devices::RecordedEvent event;
  const int64_t base_us = scenario_us_;
  uint64_t queued = 0;
  while (reader.NextEvent(&event)) {
    if (event.report.size() > target->max_packet) {
      return kr::Error{"a report of " + std::to_string(event.report.size()) + " bytes does not fit " + name +
                           "'s packets of " + std::to_string(target->max_packet),
                       c.path.string(), event.line};
    }
    AtScenarioTime(base_us + event.time_us, c.line);
    if (target->device->QueuedInputCount(0) >= kMaxUnreadReports) {
      return kr::Error{std::to_string(kMaxUnreadReports) + " reports of " + name +
                           " wait unread: the host stopped reading",
                       c.path.string(), event.line};
    }
    target->device->QueueInput(0, event.report);
    ++queued;
  }
  if (!reader.status()) return reader.status();
  return AwaitTaken(target->port, target->taken_before + queued, queued, name);
}

void Player::Describe(Plugged& p, uint32_t port, std::span<const uint8_t> descriptor, const std::string& name,
                      uint16_t vid, uint16_t pid) {
  auto parsed = kr::hidparse::Parse(descriptor);
  p.report_ids = parsed && parsed.value().uses_report_ids;
  if (options_.capture != nullptr) {
    p.capture_index = options_.capture->AddDevice(
        CapturedDevice{std::vector<uint8_t>(descriptor.begin(), descriptor.end()), name, vid, pid, port});
  }
}

// A report is taken on the client's thread: it is an input event (--reports) and a line of the
// capture (--capture), and the replay that waits for its device hears of it.
void Player::HearInput(const sim::UsbInput& input) {
  RunEvent e{EventKind::kInput, input.time_us, input.seq};
  {
    sim::MutexLock lk(mu_);
    auto it = plugged_.find(input.port);
    if (it == plugged_.end()) return;
    Plugged& p = it->second;
    ++p.taken;
    if (awaited_port_ == input.port) SetEvent(taken_event_);
    if (p.capture_index >= 0) options_.capture->Report(p.capture_index, input.frame_us - capture_start_us_, input.bytes);
    if (!options_.reports) return;
    e.device = Label(input.port);
    e.code = p.report_ids ? input.bytes[0] : 0;
  }
  for (uint8_t v : input.bytes) {
    if (!e.message.empty()) e.message += ' ';
    AppendHex(e.message, v, 2);
  }
  events_.Add(std::move(e));
}

// A replay hands over every report of its capture before anything after it happens: it returns
// once the class driver has taken the last one from the device, or says how many it did not.
kr::Status Player::AwaitTaken(uint32_t port, uint64_t target, uint64_t queued, const std::string& name) {
  sim::UsbBus& bus = m_.Get<sim::UsbBus>();
  uint64_t taken = 0, progress = UINT64_MAX;
  int64_t since_us = m_.kernel().NowUs();
  for (;;) {
    {
      sim::MutexLock lk(mu_);
      taken = plugged_[port].taken;
      awaited_port_ = taken >= target ? 0 : port;
    }
    if (taken >= target) return kr::Ok();
    if (taken != progress) progress = taken, since_us = m_.kernel().NowUs();
    const bool gone = bus.DeviceHandle(port) == nullptr;
    if (gone || m_.kernel().NowUs() - since_us >= kMaxUntakenUs) {
      {
        sim::MutexLock lk(mu_);
        awaited_port_ = 0;
      }
      const uint64_t left = target - taken;
      return kr::Error{std::to_string(left) + " of the " + std::to_string(queued) + " reports of " + name +
                       (gone ? " were not taken: the device is gone" : " were not taken: the host stopped reading")};
    }
    WaitForSingleObject(taken_event_, kTakenPollMs);
  }
}

kr::Status Player::Option(const ScenarioCommand& c, uint32_t port) {
  const kr::touch_controller::SettingsField* field = kr::touch_controller::FindSettingsField(c.field);
  ActingFor acting(port);
  HANDLE kru = CreateFileW(StreamName(c.device).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  BYTE record[SETTINGS_RECORD_SIZE];
  DWORD n = 0;
  bool ok = field != nullptr && kru != INVALID_HANDLE_VALUE &&
            DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, record, sizeof record, &n, nullptr);
  for (int i = 0; ok && i < field->width; ++i) record[field->offset + i] = static_cast<BYTE>(c.value >> (8 * i));
  ok = ok && DeviceIoControl(kru, IOCTL_SET_SETTINGS_RECORD, record, sizeof record, nullptr, 0, nullptr, nullptr);
  if (kru != INVALID_HANDLE_VALUE) CloseHandle(kru);
  if (!ok) return kr::Error{"the settings record of KRU" + std::to_string(c.device) + ": could not be read or written"};
  return kr::Ok();
}

kr::Status Player::Tone(const ScenarioCommand& c, uint32_t port) {
  ActingFor acting(port);
  HANDLE kru = CreateFileW(StreamName(c.device).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = kru != INVALID_HANDLE_VALUE && DeviceIoControl(kru, IOCTL_TEST_TONE, nullptr, 0, nullptr, 0, nullptr, nullptr);
  if (kru != INVALID_HANDLE_VALUE) CloseHandle(kru);
  if (!ok) return kr::Error{"the test tone of KRU" + std::to_string(c.device) + ": could not be played"};
  return kr::Ok();
}

kr::Status Player::Screenshot(const ScenarioCommand& c) {
  if (const kr::Status saved = m_.Get<sim::Display>().SavePng(c.path.string()); !saved) {
    return kr::Error{"the screen could not be saved: " + saved.error().message, c.path.string()};
  }
  RunEvent e{EventKind::kScreenshot};
  Stamp(e);
  e.file = c.path.string();
  events_.Add(std::move(e));
  return kr::Ok();
}

kr::Status Player::Carry(const ScenarioCommand& c) {
  using K = ScenarioCommand::Kind;
  switch (c.kind) {
    case K::kPlugTouch: return PlugTouch(c);
    case K::kPlugHid: return PlugHid(c);
    case K::kUnplug: {
      const kr::Result<uint32_t> port = TouchPort(c.device);
      return port ? UnplugPort(*port) : port.error();
    }
    case K::kUnplugHid: {
      const uint32_t port = HidPort(c.device);
      if (port == 0) return kr::Error{"no HID device hid" + std::to_string(c.device)};
      return UnplugPort(port);
    }
    case K::kWait: AtScenarioTime(scenario_us_ + c.wait_us, c.line); return kr::Ok();
    case K::kTouch:
    case K::kLift:
    case K::kReport: return CarryFinger(c);
    case K::kOption: {
      const kr::Result<uint32_t> port = TouchPort(c.device);
      return port ? Option(c, *port) : port.error();
    }
    case K::kTone: {
      const kr::Result<uint32_t> port = TouchPort(c.device);
      return port ? Tone(c, *port) : port.error();
    }
    case K::kReplay: return Replay(c);
    case K::kScreenshot: return Screenshot(c);
    case K::kRun: return Run(c);
    case K::kWaitExit: return WaitExit(c);
    case K::kClick: Click(c.x, c.y, c.line); return kr::Ok();
    case K::kClickText: return ClickText(c);
    case K::kTapText: return TapText(c);
    case K::kKey: Key(c.key, c.key_modifiers, c.line); return kr::Ok();
  }
  return kr::Error{"a command of no known kind"};
}

kr::Status Player::CarryFinger(const ScenarioCommand& c) {
  using K = ScenarioCommand::Kind;
  const kr::Result<std::shared_ptr<TouchUsbDevice>> touch = FingerOf(c.device);
  if (!touch) return touch.error();
  if (c.kind == K::kTouch) TouchPixel(**touch, c.x, c.y);
  if (c.kind == K::kLift) (*touch)->Lift();
  if (c.kind == K::kReport) {
    (*touch)->ForceReport(static_cast<uint8_t>(c.state), static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y));
  }
  return kr::Ok();
}

kr::Result<std::shared_ptr<TouchUsbDevice>> Player::FingerOf(int n) {
  const kr::Result<uint32_t> port = TouchPort(n);
  if (!port) return port.error();
  sim::MutexLock lk(mu_);
  const Plugged& p = plugged_[*port];
  if (!p.touch) {
    return kr::Error{"KRU" + std::to_string(n) + ": is HID device hid" + std::to_string(p.hid_index) +
                     ", which has no finger: replay its reports"};
  }
  return p.touch;
}

kr::Status Player::Do(const ScenarioCommand& c) {
  current_line_ = c.line;
  kr::Status carried = Carry(c);
  current_line_ = 0;
  if (!carried) return carried;
  ++commands_done_;
  Record(c.text);
  return kr::Ok();
}

void Player::Record(const std::string& line) {
  if (recorder_ != nullptr) recorder_->Command(line);
}

std::optional<int> Player::FingerScreen() {
  sim::MutexLock lk(mu_);
  std::optional<int> lowest;
  for (const auto& [port, p] : plugged_) {
    if (p.touch && p.kru != 0 && (!lowest || p.kru < *lowest)) lowest = p.kru;
  }
  return lowest;
}

void Player::WaitUntilNow() {
  PersonLock person(&person_lock_);
  const int64_t now_us = m_.kernel().NowUs() - start_us_;
  if (now_us <= scenario_us_) return;
  ScenarioCommand wait{ScenarioCommand::Kind::kWait};
  wait.wait_us = now_us - scenario_us_;
  scenario_us_ = now_us;
  ++commands_done_;
  Record("wait " + FormatMs(wait.wait_us, true));
}

void Player::Finger(int n, const sim::FingerEvent& f) {
  std::shared_ptr<TouchUsbDevice> touch;
  {
    sim::MutexLock lk(mu_);
    for (auto& [port, p] : plugged_) {
      if (p.kru == n) touch = p.touch;
    }
  }
  if (!touch) return;
  WaitUntilNow();
  PersonLock person(&person_lock_);
  ++commands_done_;
  if (f.kind == sim::FingerEvent::Kind::kUp) {
    touch->Lift();
    Record("lift " + std::to_string(n));
    return;
  }
  // The window reports a drag that leaves it at positions off the screen: the finger stays at
  // its edge.
  const int x = std::clamp(f.x, 0, options_.screen_width - 1), y = std::clamp(f.y, 0, options_.screen_height - 1);
  TouchPixel(*touch, x, y);
  Record("touch " + std::to_string(n) + " " + std::to_string(x) + " " + std::to_string(y));
}

void Player::Finish() {
  EndPrograms();
  std::vector<uint32_t> ports;
  {
    sim::MutexLock lk(mu_);
    for (auto& [port, p] : plugged_) ports.push_back(port);
  }
  for (uint32_t port : ports) {
    int hid_index = 0;
    {
      sim::MutexLock lk(mu_);
      hid_index = plugged_[port].hid_index;
    }
    if (hid_index != 0) TellUnplugged(hid_index);
    m_.Get<sim::UsbBus>().Unplug(port);
  }
  m_.Get<sim::UsbBus>().WaitSettled();
  DrainQueue();
  for (uint32_t port : ports) FlushUnannounced(port);
  std::vector<std::shared_ptr<TouchUsbDevice>> touches;
  {
    sim::MutexLock lk(mu_);
    for (auto& [port, p] : plugged_) {
      if (p.touch) touches.push_back(p.touch);
    }
    plugged_.clear();
    hid_ports_.clear();
  }
  for (const auto& touch : touches) touch->SetRecordWriteHook(nullptr);
  if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
  control_ = INVALID_HANDLE_VALUE;
  if (window_ != nullptr) DestroyWindow(window_);
  window_ = nullptr;
  if (taken_event_ != nullptr) CloseHandle(taken_event_);
  taken_event_ = nullptr;
}

}  // namespace krsim
