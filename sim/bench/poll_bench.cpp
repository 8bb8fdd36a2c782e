// Host cost of the polling loops that a calibration runs: 30 seconds of machine time of
//   (a) a loop that only polls the message queue (the result screen's loop), and
//   (b) a loop that polls the queue and reads the settings record of KRU1: over USB each pass
//       (the wait for a touch at a target),
// on the whole stack in virtual time: a virtual touch screen, KRCLASS, KRTOUCH.
//
//   build/normal/sim/bench/poll_bench [seconds]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_args.h"
#include "boot/boot.h"
#include "kernel/machine.h"
#include "touch_settings.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace {

struct Figures {
  double host_s = 0;
  DWORD machine_ms = 0;
  unsigned long passes = 0;
};

Figures PollFor(DWORD machine_ms, HWND window, HANDLE kru) {
  Figures f;
  const auto start = std::chrono::steady_clock::now();
  const DWORD t0 = GetTickCount();
  MSG msg;
  BYTE record[SETTINGS_RECORD_SIZE];
  DWORD n = 0;
  while (GetTickCount() - t0 < machine_ms) {
    PeekMessageW(&msg, window, 0, 0, PM_REMOVE);
    if (kru != INVALID_HANDLE_VALUE) DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, record, sizeof record, &n, nullptr);
    ++f.passes;
  }
  f.machine_ms = GetTickCount() - t0;
  f.host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-44s %6lu ms of machine time in %8.2f ms of host time (%.2f ms per simulated second, %lu passes)\n",
              what, static_cast<unsigned long>(f.machine_ms), f.host_s * 1e3, f.host_s * 1e6 / f.machine_ms, f.passes);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument args[] = {{"SECONDS", "machine time of each loop", 1, 3600, 30}};
  if (int status = bench::ParseArguments(argc, argv, "Host time of the calibration's polling loops.", args); status >= 0) {
    return status;
  }
  const DWORD seconds = static_cast<DWORD>(args[0].value);
  sim::Machine machine;
  Figures queue_only, with_record;
  bool ok = false;
  machine.Run([&] {
    if (!sim::Boot(machine, sim::StandardBoot())) return;
    auto device = std::make_shared<kr::usb_devices::TouchUsbDevice>(kr::usb_devices::TouchUsbConfig{});
    sim::UsbBus& bus = machine.Get<sim::UsbBus>();
    const uint32_t port = bus.Plug(device).port;
    bus.WaitSettled();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = TEXT("PollBench");
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, TEXT("PollBench"), TEXT(""), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HANDLE kru = CreateFileW(TEXT("KRU1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ok = kru != INVALID_HANDLE_VALUE;
    queue_only = PollFor(seconds * 1000, window, INVALID_HANDLE_VALUE);
    with_record = PollFor(seconds * 1000, window, kru);
    CloseHandle(kru);
    DestroyWindow(window);
    bus.Unplug(port);
    bus.WaitSettled();
  });
  machine.Shutdown();
  if (!ok) {
    std::fprintf(stderr, "poll_bench: KRU1: did not come up\n");
    return 1;
  }
  Print("PeekMessageW only", queue_only);
  Print("PeekMessageW and a settings record over USB", with_record);
  return 0;
}
