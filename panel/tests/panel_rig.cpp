/*
 * Boots a simulated machine, attaches virtual touch screens to its USB bus, runs KRPANEL.EXE there
 * and works it through injected mouse, key and finger input. RunPanel wraps a test body in a
 * machine and a rig; the body plugs screens, calls Start, then acts and checks. Windows are looked
 * up afresh on every call, so no handle goes stale between steps. The mouse and key helpers and
 * WaitFor sleep, which is when the panel gets to react. process_ is 0 until Start sets it, and
 * screens_ owns the objects Plug returns.
 */
#include "panel_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "boot/boot.h"
#include "ceddk/speaker.h"
#include "devmgr/device_manager.h"
#include "gwes/display.h"
#include "gwes/gdi_service.h"
#include "gwes/gwes.h"
#include "kernel/text.h"

namespace paneltest {
namespace {

constexpr uint16_t kVendor = 0x2A7E;  // the virtual touch controller's (fictional) vendor
constexpr uint16_t kRelease = 0x0100;
constexpr uint8_t kSetReport = 0x09;
// HID puts the report type in the high byte of a SET_REPORT request's value, so Writes compares
// value >> 8 with this.
constexpr uint8_t kFeatureReport = 3;

// mouse_event's absolute units for a pixel: the window system takes pixel = v * size / 65536.
DWORD Absolute(int v, int size) { return static_cast<DWORD>((int64_t{v} * 65536 + size - 1) / size); }

sim::Gwes& G() { return sim::TheGwes(); }

// The top-level window with this title (and class, when given), or null.
HWND FindTop(const std::u16string& title, bool visible_only, const char16_t* class_name = nullptr) {
  sim::Gwes& g = G();
  for (HWND h : g.ZOrder()) {
    sim::Window w = g.Snapshot(h);
    // The handle test comes first: a window may be gone by the time it is snapshot, and the class
    // below is read only from a live one.
    if (w.handle == 0 || w.destroying || w.text != title) continue;
    if (class_name != nullptr && sim::FoldCase(w.cls->name) != sim::FoldCase(std::u16string(class_name))) continue;
    if (visible_only && (w.style & WS_VISIBLE) == 0) continue;
    return h;
  }
  return nullptr;
}

}  // namespace

std::u16string DeviceLine(int n, uint16_t vendor, uint16_t product, uint16_t release) {
  char line[96];
  // For n = 1, vendor 0x2A7E, product 0x0101 and release 0x0100 this gives "KRU1: KIRNO
  // Touchscreen 2A7E-0101-0100".
  std::snprintf(line, sizeof line, "KRU%d: KIRNO Touchscreen %04X-%04X-%04X", n, vendor, product, release);
  return sim::ToUtf16(line);
}

PanelRig::PanelRig(sim::Machine& machine, RigOptions options) : machine_(machine), options_(options) {
  // The screen size is set before the boot, so that everything started by it already finds the
  // final size.
  EXPECT_TRUE(machine_.Get<sim::Display>().Configure(options_.width, options_.height));
  sim::BootOptions boot = sim::StandardBoot();
  boot.activate_built_ins = options_.control_device;
  boot.start_shell = options_.shell;
  const kr::Result<sim::BootReport> booted = sim::Boot(machine_, boot);
  EXPECT_TRUE(booted) << booted.error().Describe();
  // The test of booted guards the dereference: a failed boot is reported as failed expectations
  // and the constructor still finishes.
  EXPECT_TRUE(booted && booted->failed_built_ins.empty());
  EXPECT_TRUE(booted && booted->failed_usb_drivers.empty());
}

// A machine that stopped unwinds the test body: then nothing can run any more.
PanelRig::~PanelRig() {
  if (std::uncaught_exceptions() > 0) return;
  for (auto& s : screens_) {
    // A screen the test unplugged itself has plugged cleared, so its port is not unplugged a
    // second time.
    if (s->plugged) Unplug(*s);
  }
}

TouchScreen& PanelRig::Plug(uint16_t product_id, Mounting mounting) {
  kr::usb_devices::TouchUsbConfig config;
  config.vendor_id = kVendor;
  config.product_id = product_id;
  config.release = kRelease;
  kr::touch_controller::PanelConfig& panel = config.controller.panel;
  panel.width_px = options_.width;
  panel.height_px = options_.height;
  panel.axes_exchanged = mounting.swap;
  panel.x_mirrored = mounting.mirror_x;
  panel.y_mirrored = mounting.mirror_y;
  panel.x = mounting.x;
  panel.y = mounting.y;
  panel.noise_raw = mounting.noise;
  panel.noise_seed = mounting.noise_seed;
  auto screen = std::make_unique<TouchScreen>();
  screen->device = std::make_shared<kr::usb_devices::TouchUsbDevice>(config);
  // Taken before plugging: the new screen's number is found as the KRU name that is in the later
  // list but not in this one.
  std::vector<std::u16string> before = machine_.Get<sim::DeviceManager>().DeviceNames();
  sim::UsbPlugged at = bus().Plug(screen->device);
  EXPECT_TRUE(at);
  EXPECT_TRUE(bus().WaitSettled());
  screen->port = at.port;
  screen->plugged = true;
  for (const std::u16string& name : machine_.Get<sim::DeviceManager>().DeviceNames()) {
    if (name.starts_with(u"KRU") && std::find(before.begin(), before.end(), name) == before.end()) {
      // atoi stops at the first character that is no digit, so "KRU2:" gives 2. If no new name
      // turns up, n stays 0 and the check below reports it.
      screen->n = std::atoi(sim::ToUtf8(name.substr(3)).c_str());
    }
  }
  EXPECT_NE(screen->n, 0) << "the touch screen did not come up";
  screen->line = DeviceLine(screen->n, kVendor, product_id, kRelease);
  // Read only after the bus has settled, so that requests made during attach lie below this index
  // and Writes skips them.
  screen->requests_at_attach = screen->device->RequestLog().size();
  // The vector holds pointers, so the reference returned here stays valid when later Plug calls
  // make it grow.
  screens_.push_back(std::move(screen));
  return *screens_.back();
}

// The TouchScreen stays in screens_, so its device, record and request log can still be read after
// unplugging.
void PanelRig::Unplug(TouchScreen& screen) {
  screen.plugged = false;
  EXPECT_TRUE(bus().Unplug(screen.port));
  EXPECT_TRUE(bus().WaitSettled());
}

DeviceSettingsRecord PanelRig::Record(const TouchScreen& screen) {
  DeviceSettingsRecord r{};
  auto bytes = screen.device->Settings().Bytes();
  // Copies the raw bytes over the struct, so the controller's settings must supply at least sizeof
  // r bytes.
  std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

std::vector<RecordWrite> PanelRig::Writes(const TouchScreen& screen) {
  std::vector<RecordWrite> out;
  std::vector<kr::usb_devices::ControlRecord> log = screen.device->RequestLog();
  for (size_t i = screen.requests_at_attach; i < log.size(); ++i) {
    const kr::usb_devices::ControlRecord& c = log[i];
    if (c.setup.request != kSetReport || (c.setup.value >> 8) != kFeatureReport) continue;
    // The record starts zeroed; byte 0 is never filled from the request, and neither is the tail
    // when the data is short.
    RecordWrite w{c.time_us, {}};
    auto* bytes = reinterpret_cast<uint8_t*>(&w.record);
    // The request's data lands from byte 1 on, and the limit of SETTINGS_RECORD_SIZE - 1 keeps
    // longer data from running past the record.
    std::memcpy(bytes + 1, c.data.data(), std::min<size_t>(c.data.size(), SETTINGS_RECORD_SIZE - 1));
    out.push_back(w);
  }
  return out;
}

void PanelRig::FailRequests(const TouchScreen& screen, uint32_t n) {
  bus().faults().FailNext(screen.port, 0, n, USB_DEVICE_NOT_RESPONDING_ERROR);
}

void PanelRig::Start() {
  process_ = machine_.Get<sim::Processes>().Start(u"KRPANEL.EXE", u"", SW_SHOW);
  ASSERT_NE(process_, 0u) << "KRPANEL.EXE did not start, error " << GetLastError();
  // The Running test ends the wait at once when the program exits without showing a window,
  // instead of using up the timeout.
  EXPECT_TRUE(WaitFor([&] { return MainDialog() != nullptr || OpenBox() || !Running(); }))
      << "the panel showed nothing";
}

bool PanelRig::Running() { return process_ != 0 && machine_.Get<sim::Processes>().Running(process_); }

DWORD PanelRig::WaitExit(DWORD timeout_ms) {
  sim::Processes& ps = machine_.Get<sim::Processes>();
  // STILL_ACTIVE stands both for a timeout and for an ended process that has no exit code to give.
  if (!ps.WaitForExit(process_, timeout_ms)) return STILL_ACTIVE;
  return ps.ExitCode(process_).value_or(STILL_ACTIVE);
}

std::optional<sim::ProgramEnd> PanelRig::End() { return machine_.Get<sim::Processes>().End(process_); }

HWND PanelRig::MainWindow() { return FindTop(u"KRPANEL", false, u"KRPANEL"); }
// Only a visible dialog counts, so null means hidden as well as closed; waits for the dialog to
// show rely on this.
HWND PanelRig::MainDialog() { return FindTop(u"KIRNO Touchscreen Control Panel", true); }
HWND PanelRig::OptionsDialog() { return FindTop(u"KIRNO Touchscreen Options", true); }
HWND PanelRig::TaskBar() { return FindWindowW(u"HHTaskBar", nullptr); }

std::vector<std::u16string> PanelRig::ListLines() {
  std::vector<std::u16string> out;
  // Hidden dialogs are accepted here, unlike in MainDialog, so the list can be read while the
  // dialog is not on screen.
  HWND dialog = FindTop(u"KIRNO Touchscreen Control Panel", false);
  HWND list = dialog != nullptr ? GetDlgItem(dialog, 1001) : nullptr;
  if (list == nullptr) return out;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // LB_GETTEXT does not check the buffer's size, so an entry may have at most 259 characters
    // plus the terminator.
    WCHAR line[260] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> PanelRig::PanelGdiObjects() {
  return machine_.Get<sim::Gdi>().ObjectsOf(machine_.ownership().ThreadsOf(process_));
}

void PanelRig::Pass(DWORD ms) { Sleep(ms); }

void PanelRig::Settle() {
  DWORD thread = machine_.Get<sim::Processes>().MainThreadId(process_);
  EXPECT_TRUE(WaitFor([&] { return G().PostedCount(thread) == 0; })) << "the panel does not take its messages";
}

bool PanelRig::WaitFor(const std::function<bool()>& cond, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0, and one that came true during the last sleep still counts. The unsigned
  // difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  while (!cond()) {
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(1);
  }
  return true;
}

int64_t PanelRig::NowUs() { return machine_.kernel().NowUs(); }

void PanelRig::PointerDown(int x, int y) {
  // Absolute rounds up so that the window system's division lands on the same pixel. For x = 1 on
  // a width of 800 it gives 82, and 82 * 800 / 65536 is 1; rounded down, 81 would fall on pixel 0.
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, Absolute(x, options_.width),
              Absolute(y, options_.height), 0, 0);
  Pass(20);
}

void PanelRig::PointerMove(int x, int y) {
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, Absolute(x, options_.width), Absolute(y, options_.height), 0, 0);
  Pass(20);
}

void PanelRig::PointerUp(int x, int y) {
  // The event moves and releases at once, so a release away from the last position brings a move
  // to the new point first.
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, Absolute(x, options_.width),
              Absolute(y, options_.height), 0, 0);
  Pass(20);
}

void PanelRig::Click(int x, int y) {
  PointerDown(x, y);
  PointerUp(x, y);
}

void PanelRig::ClickWindow(HWND hwnd) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  // The click goes to whatever lies at that screen point, so the window must be uncovered at its
  // centre.
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void PanelRig::ClickControl(HWND dialog, int id) {
  ASSERT_NE(dialog, nullptr);
  HWND control = GetDlgItem(dialog, id);
  ASSERT_NE(control, nullptr) << "no control " << id;
  ClickWindow(control);
}

void PanelRig::Key(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
  Pass(10);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
  Pass(10);
}

void PanelRig::Touch(TouchScreen& screen, int x, int y) { screen.device->Touch(x, y); }

void PanelRig::TouchOnPixel(TouchScreen& screen, int x, int y) {
  constexpr int k = kr::touch_controller::kSubpixels;
  // Adding k / 2 goes from the pixel's corner to its centre. If k were 8, x = 3 would give 28,
  // halfway between 24 and 32.
  screen.device->TouchSubpixel(x * k + k / 2, y * k + k / 2);
}
void PanelRig::Lift(TouchScreen& screen) { screen.device->Lift(); }

void PanelRig::Tap(TouchScreen& screen, int x, int y, DWORD hold_ms) {
  Touch(screen, x, y);
  // Touch and Lift do not wait themselves, so without this pause the finger would be gone in the
  // same instant it came down.
  Pass(hold_ms);
  Lift(screen);
  Pass(30);
}

void PanelRig::SelectLine(int index) {
  HWND dialog = MainDialog();
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, 1001);
  int item = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  RECT r;
  GetWindowRect(list, &r);
  // Aims at the middle of the row, 1 pixel being allowed for the border: index 2 with rows 16 high
  // is top + 41. Rows are counted from the top of the window, so the list must not be scrolled.
  Click(r.left + 20, r.top + 1 + index * item + item / 2);
}

void PanelRig::ChooseFromCombo(HWND dialog, int id, int index) {
  ClickControl(dialog, id);
  HWND list = nullptr;
  // The dropped list is a top-level window of its own, not a child of the dialog, so it is
  // searched for by class among all of them. With several visible, the last in z-order is taken.
  for (HWND h : G().ZOrder()) {
    sim::Window w = G().Snapshot(h);
    if (w.handle != 0 && (w.style & WS_VISIBLE) != 0 && w.cls->name == u"ComboLBox") list = h;
  }
  ASSERT_NE(list, nullptr) << "the combo box did not drop its list";
  int item = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  RECT r;
  GetWindowRect(list, &r);
  Click(r.left + 10, r.top + 1 + index * item + item / 2);
}

HWND PanelRig::OpenOptions(int index) {
  SelectLine(index);
  ClickControl(MainDialog(), 1003);
  // A message box also ends the wait, since the panel may answer with one instead of the dialog.
  // The outcome is not checked here; the caller sees null for a box and for a timeout alike.
  WaitFor([&] { return OptionsDialog() != nullptr || OpenBox().has_value(); });
  return OptionsDialog();
}

std::vector<std::string> PanelRig::Tones(int64_t since_us) {
  std::vector<std::string> out;
  for (const sim::Tone& t : machine_.Get<sim::Speaker>().tones()) {
    if (t.start_us < since_us) continue;
    // Lengths are cut to whole milliseconds: divisor 1193 for 99900 us reads "1193 99ms".
    out.push_back(std::to_string(t.divisor) + " " + std::to_string(t.length_us / 1000) + "ms");
  }
  return out;
}

std::vector<sim::MessageBoxRecord> PanelRig::Boxes() { return machine_.Get<sim::MessageBoxLog>().records(); }

std::vector<std::string> PanelRig::BoxTexts(size_t from) {
  std::vector<std::string> out;
  std::vector<sim::MessageBoxRecord> all = Boxes();
  // A caller that notes Boxes().size() beforehand and passes it as from gets only the later boxes;
  // an index past the end gives an empty list.
  for (size_t i = from; i < all.size(); ++i) out.push_back(sim::ToUtf8(all[i].caption + u": " + all[i].text));
  return out;
}

std::optional<sim::MessageBoxRecord> PanelRig::OpenBox() { return machine_.Get<sim::MessageBoxLog>().open(); }

bool PanelRig::WaitForBox(DWORD timeout_ms) {
  return WaitFor([&] { return OpenBox().has_value(); }, timeout_ms);
}

void PanelRig::AnswerBox() {
  // A copy of the record, so box->box still names the window in the wait below, after the box has
  // closed.
  std::optional<sim::MessageBoxRecord> box = OpenBox();
  ASSERT_TRUE(box.has_value()) << "no message box is shown";
  HWND ok = nullptr;
  for (uint32_t c : G().Snapshot(box->box).children) {
    if (G().Snapshot(sim::ToHwnd(c)).text == u"OK") ok = sim::ToHwnd(c);
  }
  ASSERT_NE(ok, nullptr) << "the box has no OK button";
  ClickWindow(ok);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(box->box); })) << "the box stayed";
}

COLORREF PanelRig::Pixel(int x, int y) { return machine_.Get<sim::Display>().Pixel(x, y); }

std::vector<uint32_t> PanelRig::Pixels(const RECT& r) { return machine_.Get<sim::Display>().Pixels(r); }

bool PanelRig::SavePng(const std::string& name) {
  const char* modules = std::getenv("KR_MODULE_DIR");
  // With KR_MODULE_DIR set to /build/modules the picture goes to /build; without it, to the
  // system's temporary directory.
  std::filesystem::path dir = modules != nullptr ? std::filesystem::path(modules).parent_path()
                                                 : std::filesystem::temp_directory_path();
  std::string path = (dir / name).string();
  std::printf("picture: %s\n", path.c_str());
  return machine_.Get<sim::Display>().SavePng(path).has_value();
}

sim::testing::RunOutcome RunPanel(const std::function<void(PanelRig&)>& body, RigOptions options, uint64_t seed) {
  sim::MachineOptions o;
  // A seed of 0 means the harness's default and so cannot itself be asked for.
  o.seed = seed != 0 ? seed : sim::testing::DefaultSeed();
  return sim::testing::RunOnMachine(o, [&](sim::Machine& m) {
    // The rig lives inside the callback, so its destructor unplugs the screens while the machine
    // still exists.
    PanelRig rig(m, options);
    body(rig);
  });
}

}  // namespace paneltest
