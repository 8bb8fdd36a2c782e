// Host cost of one whole machine's life, as a fuzzer that builds a fresh machine per input pays
// it: machines per host second of
//   (a) a new machine in virtual time, the standard boot (registry file, built-ins, KRCLASS
//       installed, the shell), shutdown and destruction;
//   (b) the same with one touch screen plugged in after the boot, 50 ms of machine time, and the
//       screen unplugged again before the shutdown.
// Every machine must shut down clean (not stopped, nothing leaked); the first that does not stops
// the program.
//
//   build/normal/sim/bench/machine_cycle_bench [SECONDS]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench_args.h"
#include "boot/boot.h"
#include "kernel/machine.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace {

// One machine's life around `body` (run after the boot, on the machine's main thread). Returns
// the reason it was not clean, or "".
std::string OneMachine(uint64_t seed, const std::function<void(sim::Machine&)>& body) {
  sim::MachineOptions options;
  options.seed = seed;
  options.keep_logs = false;
  sim::Machine machine(options);
  bool booted = false;
  machine.Run([&] {
    booted = sim::Boot(machine, sim::StandardBoot()).has_value();
    if (booted) body(machine);
  });
  const sim::ShutdownReport& report = machine.Shutdown();
  if (!booted) return "the boot failed\n" + report.Describe();
  if (report.stopped || !report.leaks.empty()) return report.Describe();
  return "";
}

void PlugTouchAndUnplug(sim::Machine& machine) {
  sim::UsbBus& bus = machine.Get<sim::UsbBus>();
  const uint32_t port = bus.Plug(std::make_shared<kr::usb_devices::TouchUsbDevice>(kr::usb_devices::TouchUsbConfig{})).port;
  bus.WaitSettled();
  Sleep(50);
  bus.Unplug(port);
  bus.WaitSettled();
}

// Machines per host second over about `seconds`, after a few to warm up. False on a machine that was not clean.
bool Measure(const char* what, double seconds, const std::function<void(sim::Machine&)>& body) {
  uint64_t seed = 1;
  for (int i = 0; i < 5; ++i) {
    if (std::string why = OneMachine(seed++, body); !why.empty()) {
      std::fprintf(stderr, "machine_cycle_bench: %s: machine %llu was not clean:\n%s", what,
                   static_cast<unsigned long long>(seed - 1), why.c_str());
      return false;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  unsigned long machines = 0;
  while (elapsed < seconds) {
    if (std::string why = OneMachine(seed++, body); !why.empty()) {
      std::fprintf(stderr, "machine_cycle_bench: %s: machine %llu was not clean:\n%s", what,
                   static_cast<unsigned long long>(seed - 1), why.c_str());
      return false;
    }
    ++machines;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("%-46s %7.0f machines per host second (%lu in %.2f s, %.1f us each)\n", what, machines / elapsed,
              machines, elapsed, elapsed * 1e6 / machines);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument args[] = {{"SECONDS", "host time of each measurement", 0.1, 3600, 3, false}};
  if (int status = bench::ParseArguments(argc, argv, "Machines per host second: boot and shutdown, and with a touch screen plugged.", args);
      status >= 0) {
    return status;
  }
  const double seconds = args[0].value;
  if (!Measure("(a) new machine, boot, shutdown", seconds, [](sim::Machine&) {})) return 1;
  if (!Measure("(b) (a) + touch screen plugged 50 ms, unplugged", seconds, PlugTouchAndUnplug)) return 1;
  return 0;
}
