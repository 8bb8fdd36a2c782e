// The control panel's test rig: a machine booted the usual way (config/platform.reg, KRM1:,
// KRCLASS with the USB stack, the shell's task bar) on a screen of a chosen size, virtual touch
// screens whose panel model covers that screen, KRPANEL.EXE started as a process, and a person's
// hands: clicks and keys through mouse_event and keybd_event (a second pointing device and a
// keyboard), and the finger on a touch screen's glass.
//
// The test body is the person: everything here runs on the test's thread, and the panel runs on
// its own whenever the test waits. Time is the machine's (virtual) time.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gwes/message_box_log.h"
#include "kernel/machine.h"
#include "process/processes.h"
#include "testing/harness.h"
#include "touch_settings.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace paneltest {

struct RigOptions {
  int width = 800;
  int height = 600;
  bool control_device = true;  // KRM1: (the built-in devices) is activated at boot
  bool shell = true;           // the task bar
};

// A touch screen on the machine.
struct TouchScreen {
  std::shared_ptr<kr::usb_devices::TouchUsbDevice> device;
  uint32_t port = 0;
  int n = 0;  // its KRUn:
  std::u16string line;  // its line in the panel's device list
  bool plugged = false;
  size_t requests_at_attach = 0;  // control requests the device had when it was up
};

// The panel model's mounting: how the glass is wired and how far its readings are off.
struct Mounting {
  bool swap = false;
  bool mirror_x = false;
  bool mirror_y = false;
  kr::touch_controller::PanelAxis x{40, 940};
  kr::touch_controller::PanelAxis y{40, 940};
  uint16_t noise = 0;
  uint64_t noise_seed = 1;
};

// A write of the settings record that reached the controller.
struct RecordWrite {
  int64_t time_us;
  DeviceSettingsRecord record;
};

class PanelRig {
 public:
  explicit PanelRig(sim::Machine& machine, RigOptions options = {});
  // Unplugs the touch screens that are still plugged, so that their drivers let go.
  ~PanelRig();

  sim::Machine& machine() { return machine_; }
  sim::UsbBus& bus() { return machine_.Get<sim::UsbBus>(); }
  int width() const { return options_.width; }
  int height() const { return options_.height; }

  // ---- Touch screens ----
  // Plugs a touch screen with this identity and mounting; waits until it is attached.
  TouchScreen& Plug(uint16_t product_id = 0x0101, Mounting mounting = {});
  void Unplug(TouchScreen& screen);
  // The controller's record as a read now shows it.
  DeviceSettingsRecord Record(const TouchScreen& screen);
  // Every SET_REPORT of the settings record the controller received since it was attached (the
  // touch driver's own write at attach not counted), oldest first.
  std::vector<RecordWrite> Writes(const TouchScreen& screen);
  // The next n control requests on the screen's endpoint 0 end with a USB error (no answer).
  void FailRequests(const TouchScreen& screen, uint32_t n);

  // ---- The panel ----
  // Starts KRPANEL.EXE; returns when its main dialog shows, a message box shows, or it ended.
  void Start();
  DWORD process() const { return process_; }
  bool Running();
  // Waits for its end; its exit code, or STILL_ACTIVE when it did not end within the time.
  DWORD WaitExit(DWORD timeout_ms = 5000);
  std::optional<sim::ProgramEnd> End();
  HWND MainWindow();   // the blank full-screen window
  HWND MainDialog();   // the visible "KIRNO Touchscreen Control Panel"
  HWND OptionsDialog();  // the visible "KIRNO Touchscreen Options"
  HWND TaskBar();
  std::vector<std::u16string> ListLines();
  // GDI objects the panel's thread holds now, described.
  std::vector<std::string> PanelGdiObjects();

  // ---- Time ----
  void Pass(DWORD ms);
  // Lets time pass until the panel has taken every message posted to it (its input included).
  void Settle();
  // Lets time pass until cond holds; false when timeout_ms passed first.
  bool WaitFor(const std::function<bool()>& cond, DWORD timeout_ms = 5000);
  int64_t NowUs();

  // ---- A person's hands ----
  // A plain left click at screen pixel (x, y), as a mouse gives it.
  void Click(int x, int y);
  void PointerDown(int x, int y);
  void PointerMove(int x, int y);
  void PointerUp(int x, int y);
  void ClickWindow(HWND hwnd);  // at its centre
  void ClickControl(HWND dialog, int id);
  void Key(BYTE vk);  // pressed and released
  // Clicks line `index` of the main dialog's device list.
  void SelectLine(int index);
  // Opens combo box `id` of the dialog and clicks entry `index` of its list.
  void ChooseFromCombo(HWND dialog, int id, int index);
  // Selects line `index` and presses Options; returns the options dialog (null when none came).
  HWND OpenOptions(int index = 0);
  // The finger on the glass at the point (x, y): the top-left corner of pixel (x, y), which is
  // the centre of a cross drawn through (x, y) with a 2-pixel pen. Then lifted; a short tap.
  void Touch(TouchScreen& screen, int x, int y);
  // The finger resting on pixel (x, y): at its centre.
  void TouchOnPixel(TouchScreen& screen, int x, int y);
  void Lift(TouchScreen& screen);
  void Tap(TouchScreen& screen, int x, int y, DWORD hold_ms = 60);

  // ---- Sounds ----
  // The speaker's tones from `since_us` on, as "divisor length_ms".
  std::vector<std::string> Tones(int64_t since_us = 0);

  // ---- Message boxes ----
  std::vector<sim::MessageBoxRecord> Boxes();
  // The texts of the boxes shown from the index on, as "caption: text".
  std::vector<std::string> BoxTexts(size_t from = 0);
  std::optional<sim::MessageBoxRecord> OpenBox();
  bool WaitForBox(DWORD timeout_ms = 5000);
  // Clicks the open box's OK button and waits until it has gone.
  void AnswerBox();

  // ---- The screen ----
  COLORREF Pixel(int x, int y);
  std::vector<uint32_t> Pixels(const RECT& r);  // 0x00RRGGBB, row by row; off-screen pixels 0xFFFFFFFF
  bool SavePng(const std::string& name);  // in the build tree; prints the path

 private:
  sim::Machine& machine_;
  RigOptions options_;
  std::vector<std::unique_ptr<TouchScreen>> screens_;
  DWORD process_ = 0;
};

// Runs body on a fresh machine in virtual time with a rig; returns the run's outcome.
sim::testing::RunOutcome RunPanel(const std::function<void(PanelRig&)>& body, RigOptions options = {},
                                  uint64_t seed = 0);

// The device-list line of touch screen n with this identity, as the panel shows it.
std::u16string DeviceLine(int n, uint16_t vendor, uint16_t product, uint16_t release);

}  // namespace paneltest
