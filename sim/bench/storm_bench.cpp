// Plugging and unplugging a touch screen while another one is touched, on the whole stack in
// virtual time: removals per host second, the host memory each cycle leaves behind, and the
// host heap calls per report of 100 Hz touching in the steady state.
//
//   build/normal/sim/bench/storm_bench [CYCLES]
#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench_args.h"
#include "boot/boot.h"
#include "gwes/input_log.h"
#include "kernel/machine.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace {

std::atomic<uint64_t> g_news{0};

size_t HostHeapBytes() { return mallinfo2().uordblks; }

}  // namespace

// Every C++ allocation of the process, the platform's included, passes here. The replacement
// pair allocates with malloc and frees with free, which the compiler cannot tell from a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
  bench::Argument args[] = {{"CYCLES", "plug and unplug cycles", 1, 10'000'000, 100'000}};
  if (int status = bench::ParseArguments(argc, argv, "Removals while touching, and host allocations per report.", args);
      status >= 0) {
    return status;
  }
  const int cycles = static_cast<int>(args[0].value);
  using kr::usb_devices::TouchUsbDevice;
  sim::MachineOptions options;
  options.keep_logs = false;
  sim::Machine machine(options);
  double storm_s = 0, news_per_report = 0;
  long long heap_growth = 0, host_growth_per_cycle = 0;
  size_t machine_heap_before = 0, machine_heap_after = 0;
  bool ok = false;
  machine.Run([&] {
    if (!sim::Boot(machine, sim::StandardBoot())) return;
    sim::UsbBus& bus = machine.Get<sim::UsbBus>();
    auto touched = std::make_shared<TouchUsbDevice>(kr::usb_devices::TouchUsbConfig{});
    const uint32_t touched_port = bus.Plug(touched).port;
    bus.WaitSettled();
    touched->Touch(400, 300);
    auto& log = machine.Get<sim::InputLog>();

    // Steady state: 100 Hz reports of the touched screen.
    Sleep(10'000);
    const uint64_t news0 = g_news.load();
    const size_t reports0 = log.pointer_count();
    Sleep(60'000);
    news_per_report = static_cast<double>(g_news.load() - news0) / static_cast<double>(log.pointer_count() - reports0);

    // The storm: a second screen comes and goes, touched, while the first stays touched.
    auto cycle = [&] {
      auto other = std::make_shared<TouchUsbDevice>(kr::usb_devices::TouchUsbConfig{});
      const uint32_t port = bus.Plug(other).port;
      bus.WaitSettled();
      other->Touch(200, 100);
      Sleep(5);
      bus.Unplug(port);
      bus.WaitSettled();
    };
    for (int i = 0; i < 100; ++i) cycle();  // warm up: recycled blocks, grown tables
    machine_heap_before = machine.heap().live_bytes();
    const size_t host_before = HostHeapBytes();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cycles; ++i) cycle();
    storm_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    host_growth_per_cycle = (static_cast<long long>(HostHeapBytes()) - static_cast<long long>(host_before)) / cycles;
    machine_heap_after = machine.heap().live_bytes();
    heap_growth = static_cast<long long>(machine_heap_after) - static_cast<long long>(machine_heap_before);
    touched->Lift();
    bus.Unplug(touched_port);
    bus.WaitSettled();
    ok = true;
  });
  const sim::ShutdownReport& report = machine.Shutdown();
  if (!ok) {
    std::fprintf(stderr, "storm_bench: the machine did not come up\n%s", report.Describe().c_str());
    return 1;
  }
  std::printf("steady 100 Hz touching: %.3f host allocations per report\n", news_per_report);
  std::printf("%d plug/unplug cycles while touching in %.2f s: %.0f removals per host second\n", cycles, storm_s,
              cycles / storm_s);
  std::printf("machine heap: %zu bytes live before the storm, %zu after (%+lld)\n", machine_heap_before,
              machine_heap_after, heap_growth);
  std::printf("host heap: %+lld bytes per cycle\n", host_growth_per_cycle);
  std::printf("shutdown: %s\n", report.leaks.empty() && !report.stopped ? "clean" : report.Describe().c_str());
  return 0;
}
