#include "callers_session.h"

#include <memory>

#include "devmgr/device_manager.h"
#include "oracles.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace krfuzz::callers {
namespace {

std::shared_ptr<sim::VirtualUsbDevice> TouchScreen() { return std::make_shared<kr::usb_devices::TouchUsbDevice>(); }

// The program on the session's `during` thread.
void RunProgram(const CallersInput& input, SessionContext& context, ProgramResult& result) {
  sim::UsbBus& bus = context.machine.Get<sim::UsbBus>();
  bool plugged = true;  // the session plugged the touch screen before starting the program
  auto unplug = [&] {
    if (plugged) bus.Unplug(context.port);
    plugged = false;
  };
  auto plug = [&] {
    if (plugged || context.unplugged) return;
    context.device = TouchScreen();
    sim::UsbPlugged at = bus.Plug(context.device);
    plugged = static_cast<bool>(at);
    if (plugged) context.port = at.port;
  };
  auto touch_screen = [&] { return dynamic_cast<kr::usb_devices::TouchUsbDevice*>(context.device.get()); };
  auto touch = [&](int x, int y) {
    if (auto* device = touch_screen()) device->Touch(x, y);
  };
  auto lift = [&] {
    if (auto* device = touch_screen()) device->Lift();
  };
  CallerProgram program(input, {unplug, plug, touch, lift});
  sim::DeviceManager& devices = context.machine.Get<sim::DeviceManager>();
  devices.SetControlHook([&](const sim::StreamControl& control) { program.ControlReturned(control.ok); });
  if (program.Start()) program.Run();
  unplug();
  bus.WaitSettled();
  program.Finish();
  devices.SetControlHook(nullptr);
  result = program.result();
}

}  // namespace

CallersOutcome RunCallersSession(const CallersInput& input) {
  CallersOutcome outcome;
  SessionPlan plan;
  plan.seed = input.seed;
  plan.device = TouchScreen;
  plan.register_window = false;
  plan.unplug_when_during_ends = true;
  // The program ends the touch screen's life itself: its steps may take long (kMaxSteps sleeps of
  // 255 ms, settings written 130 ms each) and must not find it pulled out under them.
  plan.unplug_at_ms = 600000;
  plan.run_limit_ms = 600000;
  plan.during = [&](SessionContext& context) { RunProgram(input, context, outcome.program); };
  outcome.session = RunSession(plan);
  return outcome;
}

std::vector<std::string> OracleFailures(const CallersOutcome& outcome) {
  std::vector<std::string> out = FailedOracles(outcome.session);
  for (const std::string& f : outcome.program.failures) out.push_back("program: " + f);
  return out;
}

}  // namespace krfuzz::callers
