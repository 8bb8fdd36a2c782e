#include "interactive.h"

#include <windows.h>

#include <memory>
#include <ostream>

#include "boot/boot.h"
#include "ceddk/speaker.h"
#include "gwes/front_end.h"
#include "gwes/input_log.h"
#include "kernel/machine.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace krsim {

int RunInteractive(const RunOptions& options, std::ostream& out) {
  sim::MachineOptions mo;
  mo.clock = sim::ClockMode::kReal;
  mo.seed = options.seed;
  sim::Machine machine(mo);
  std::string error;
  bool finished = machine.Run([&] {
    sim::BootOptions boot = sim::StandardBoot();
    if (!options.registry.empty()) boot.registry_file = options.registry;
    sim::BootResult booted = sim::Boot(machine, boot);
    if (!booted.ok) {
      error = "boot failed: " + booted.error;
      return;
    }
    auto touch = std::make_shared<kr::usb_devices::TouchUsbDevice>();
    sim::UsbPlugged at = machine.Get<sim::UsbBus>().Plug(touch);
    machine.Get<sim::UsbBus>().WaitSettled();
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sim::FrontEnd& front = machine.Get<sim::FrontEnd>();
    // The host mouse is the finger on the touch screen, never the CE pointer itself.
    front.SetFingerHook([touch](const sim::FingerEvent& f) {
      if (f.kind == sim::FingerEvent::Kind::kUp) {
        touch->Lift();
      } else {
        touch->Touch(f.x, f.y);
      }
    });
    front.SetQuitHook([closed] { SetEvent(closed); });
    // The speaker's tones on the host's audio, each as it ends.
    machine.Get<sim::Speaker>().SetToneEndedHook([&front](const sim::Tone& t) {
      front.PlayTone(static_cast<int>(t.hz), static_cast<int>(t.length_us / 1000));
    });
    if (!front.Run(&error)) {
      CloseHandle(closed);
      return;
    }
    out << "interactive: the window shows the machine's screen; the mouse is the finger on KRU1:. Close it to stop.\n";
    WaitForSingleObject(closed, INFINITE);
    machine.Get<sim::Speaker>().SetToneEndedHook(nullptr);
    front.Stop();
    CloseHandle(closed);
    machine.Get<sim::UsbBus>().Unplug(at.port);
    machine.Get<sim::UsbBus>().WaitSettled();
    out << "pointer events: " << machine.Get<sim::InputLog>().pointer_count() << "\n";
  });
  const sim::ShutdownReport& report = machine.Shutdown();
  if (!error.empty()) out << "error: " << error << "\n";
  bool clean = finished && report.leaks.empty();
  out << "shutdown: " << (clean ? "clean\n" : report.Describe());
  return error.empty() && clean ? 0 : 1;
}

}  // namespace krsim
