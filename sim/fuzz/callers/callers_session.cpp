#include "callers_session.h"

#include <iterator>
#include <memory>
#include <string>

#include "boot/boot.h"
#include "devmgr/device_manager.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace krfuzz::callers {
namespace {

constexpr const char* kDriverModules[] = {"KRTOUCH.DLL", "KRCLASS.DLL"};

}  // namespace

CallersOutcome RunCallersSession(const CallersInput& input) {
  CallersOutcome outcome;
  sim::MachineOptions options;
  options.seed = input.seed;
  options.keep_logs = false;
  sim::Machine machine(options);
  outcome.finished = machine.Run([&] {
    sim::BootResult booted = sim::Boot(machine, sim::StandardBoot());
    if (!booted.ok || !booted.failed_built_ins.empty() || !booted.failed_usb_drivers.empty()) {
      outcome.boot_error = booted.ok ? "a built-in device or a USB driver failed at boot" : booted.error;
      return;
    }
    sim::UsbBus& bus = machine.Get<sim::UsbBus>();
    sim::DeviceManager& devices = machine.Get<sim::DeviceManager>();
    uint32_t port = 0;
    bool plugged = false;
    auto plug = [&] {
      if (plugged) return;
      sim::UsbPlugged at = bus.Plug(std::make_shared<kr::usb_devices::TouchUsbDevice>());
      plugged = static_cast<bool>(at);
      port = at.port;
    };
    auto unplug = [&] {
      if (plugged) bus.Unplug(port);
      plugged = false;
    };
    int loads_before[std::size(kDriverModules)];
    for (size_t i = 0; i < std::size(kDriverModules); ++i) loads_before[i] = machine.loader().LoadCount(kDriverModules[i]);
    CallerProgram program(input, {unplug, plug});
    const DWORD program_thread = GetCurrentThreadId();
    devices.SetControlHook([&](const sim::StreamControl& control) {
      if (GetCurrentThreadId() == program_thread) program.ControlReturned(control.ok);
    });
    if (program.Start()) {
      plug();
      program.Run();
    }
    unplug();
    bus.WaitSettled();
    program.Finish();
    devices.SetControlHook(nullptr);
    outcome.program = program.result();
    for (size_t i = 0; i < std::size(kDriverModules); ++i) {
      int loads = machine.loader().LoadCount(kDriverModules[i]);
      if (loads != loads_before[i]) {
        outcome.modules_left.push_back(std::string(kDriverModules[i]) + " loaded " + std::to_string(loads) +
                                       " times once the touch screen had gone, " + std::to_string(loads_before[i]) +
                                       " before it came");
      }
    }
  });
  outcome.report = machine.Shutdown();
  return outcome;
}

std::vector<std::string> OracleFailures(const CallersOutcome& outcome) {
  std::vector<std::string> out;
  if (!outcome.boot_error.empty()) out.push_back("the boot failed: " + outcome.boot_error);
  if (!outcome.finished || outcome.report.stopped) out.push_back("the machine stopped: " + outcome.report.stop_report);
  for (const sim::Leak& leak : outcome.report.leaks) {
    out.push_back(leak.what.empty() ? "leak: " + std::to_string(leak.bytes) + " bytes allocated at " + leak.site
                                    : "leak: " + leak.what);
  }
  for (const std::string& m : outcome.modules_left) out.push_back(m);
  for (const std::string& f : outcome.program.failures) out.push_back(f);
  return out;
}

}  // namespace krfuzz::callers
