// Reports per second through ReadInputReport -> ProcessReport -> mouse_event in real time, with
// the class-driver double feeding KRTOUCH, and the host time each report costs.
//
//   build/normal/touch/bench/touch_bench [REPORTS]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "boot/boot.h"
#include "class_double.h"
#include "gwes/input_log.h"
#include "kernel/machine.h"
#include "bench_args.h"

int main(int argc, char** argv) {
  bench::Argument args[] = {{"REPORTS", "input reports to send", 1, 1e8, 200000}};
  const int stop = bench::ParseArguments(
      argc, argv,
      "Reports per second from a class-driver double through KRTOUCH to mouse_event, in real time,\n"
      "and the host time each report costs.",
      args);
  if (stop >= 0) return stop;
  const int reports = static_cast<int>(args[0].value);
  sim::MachineOptions o;
  o.clock = sim::ClockMode::kReal;
  sim::Machine machine(o);
  double seconds = 0;
  size_t events = 0;
  machine.Run([&] {
    if (!sim::Boot(machine, {sim::DefaultPlatformRegistry()})) return;
    touchtest::ClassDouble dev;
    if (!dev.Attach()) return;
    HANDLE kru = CreateFileW(TEXT("KRU1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    BYTE record[64];
    DWORD n = 0;
    DeviceIoControl(kru, 0xFFFF3004, nullptr, 0, record, sizeof record, &n, nullptr);
    record[16] = 1;  // pointer only: no timers, no sounds
    DeviceIoControl(kru, 0xFFFF3008, record, 38, nullptr, 0, nullptr, nullptr);
    CloseHandle(kru);
    auto& log = machine.Get<sim::InputLog>();
    size_t before = log.pointer_count();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reports; ++i) {
      dev.Report(1, static_cast<WORD>(i % 1024), 512);
      // Keep the queue of 1024 from overflowing: wait for the reader when it is far behind.
      while (i - static_cast<int>(log.pointer_count() - before) > 900) Sleep(0);
    }
    while (log.pointer_count() - before < static_cast<size_t>(reports)) Sleep(0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    events = log.pointer_count() - before;
    dev.Remove();
  });
  std::printf("%zu reports in %.3f s: %.0f reports per second, %.2f us of host time per report\n", events, seconds,
              events / seconds, seconds * 1e6 / events);
  return events == static_cast<size_t>(reports) ? 0 : 1;
}
