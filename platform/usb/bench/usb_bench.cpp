// USB bus figures: how fast interrupt transfers complete when a driver keeps them going as fast as
// it can, the way the HID class driver's interrupt thread does (n transfers outstanding, each
// waited for on its event, then read, closed and issued again).
//
//   build/normal/platform/usb/bench/usb_bench [REAL_SECONDS [VIRTUAL_TRANSFERS]]
//
// Real time: frames follow the host clock, so a pipe with bInterval 1 can complete at most 1000
// transfers a second; the figures show whether the bus keeps that pace and how regular it is.
// Virtual time: the clock jumps, so the figure is the host's cost per transfer.
#include <usbdi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "usb/usb_bus.h"
#include "bench_args.h"

namespace {

using Clock = std::chrono::steady_clock;

// A device with one interrupt IN endpoint (0x81, bInterval 1) that always has a 4-byte report and
// acknowledges every control request (answering GET_DESCRIPTOR). Faults: none.
class AlwaysReady final : public sim::VirtualUsbDevice {
 public:
  void Connect(sim::UsbBusLink*) override {}
  sim::UsbReply Control(const sim::UsbSetup& s, std::span<uint8_t> data, int64_t) override {
    static const uint8_t kDevice[18] = {18, 1, 0, 2, 0, 0, 0, 8, 0x7E, 0x2A, 0x99, 0x09, 0, 1, 0, 0, 0, 1};
    static const uint8_t kConfiguration[25] = {9, 2, 25, 0, 1, 1, 0, 0x80, 50,  //
                                               9, 4, 0, 0, 1, 0xFF, 0, 0, 0,    //
                                               7, 5, 0x81, 3, 8, 0, 1};
    if (s.request != USB_REQUEST_GET_DESCRIPTOR) return {sim::UsbHandshake::kAck, 0};
    const uint8_t* bytes = (s.value >> 8) == USB_DEVICE_DESCRIPTOR_TYPE ? kDevice : kConfiguration;
    const size_t size = bytes == kDevice ? sizeof kDevice : sizeof kConfiguration;
    const size_t n = std::min(size, data.size());
    std::memcpy(data.data(), bytes, n);
    return {sim::UsbHandshake::kAck, n};
  }
  sim::UsbReply In(uint8_t, std::span<uint8_t> packet, int64_t) override {
    const size_t n = std::min<size_t>(4, packet.size());
    std::memset(packet.data(), 0x5A, n);
    return {sim::UsbHandshake::kAck, n};
  }
  int64_t InReadyUs(uint8_t, int64_t) override { return 0; }
};

DWORD WINAPI SetSlotEvent(LPVOID event) {
  SetEvent(event);
  return 0;
}

// One driver thread's loop over its slots, until `stop` or `limit` completions.
struct Driver {
  USB_PIPE pipe = nullptr;
  int slots = 2;
  int64_t limit = INT64_MAX;
  std::atomic<bool>* stop = nullptr;
  std::vector<int64_t> completed_us;  // machine time of each completion seen
};

DWORD WINAPI DriverLoop(LPVOID p) {
  auto* d = static_cast<Driver*>(p);
  LPCUSB_FUNCS f = sim::UsbFunctionTable();
  std::vector<HANDLE> events(d->slots);
  std::vector<USB_TRANSFER> transfers(d->slots);
  std::vector<std::array<uint8_t, 8>> buffers(d->slots);
  auto issue = [&](int i) {
    transfers[i] = f->IssueInterruptTransfer(d->pipe, SetSlotEvent, events[i], USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK,
                                             8, buffers[i].data(), 0);
  };
  for (int i = 0; i < d->slots; ++i) {
    events[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    issue(i);
  }
  for (int i = 0; !d->stop->load() && static_cast<int64_t>(d->completed_us.size()) < d->limit; i = (i + 1) % d->slots) {
    WaitForSingleObject(events[i], INFINITE);
    DWORD bytes = 0, error = 0;
    f->GetTransferStatus(transfers[i], &bytes, &error);
    f->CloseTransfer(transfers[i]);
    d->completed_us.push_back(sim::Machine::Current().kernel().NowUs());
    issue(i);
  }
  for (int i = 0; i < d->slots; ++i) {
    f->CloseTransfer(transfers[i]);
    CloseHandle(events[i]);
  }
  return 0;
}

struct Figures {
  int64_t transfers = 0;
  double host_seconds = 0;
  double machine_seconds = 0;
  double mean_gap_us = 0;  // between completions of one pipe
  int64_t max_gap_us = 0;
  int64_t late_gaps = 0;   // gaps of more than 1.5 frames: a frame the pipe missed
};

Figures Run(sim::ClockMode clock, int devices, int slots, double real_seconds, int64_t per_device) {
  sim::MachineOptions options;
  options.clock = clock;
  sim::Machine machine(options);
  Figures out;
  machine.Run([&] {
    auto& bus = machine.Get<sim::UsbBus>();
    std::atomic<bool> stop{false};
    std::vector<Driver> drivers(devices);
    std::vector<uint32_t> ports;
    LPCUSB_FUNCS f = sim::UsbFunctionTable();
    for (auto& d : drivers) {
      ports.push_back(bus.Plug(std::make_shared<AlwaysReady>()).port);
      bus.WaitSettled();
      USB_ENDPOINT_DESCRIPTOR e{7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x81};
      d = {f->OpenPipe(bus.DeviceHandle(ports.back()), &e), slots, per_device, &stop};
    }
    const auto host_start = Clock::now();
    const int64_t machine_start = machine.kernel().NowUs();
    std::vector<HANDLE> threads;
    for (auto& d : drivers) threads.push_back(CreateThread(nullptr, 0, DriverLoop, &d, 0, nullptr));
    if (clock == sim::ClockMode::kReal) {
      Sleep(static_cast<DWORD>(real_seconds * 1000));
      stop = true;
    }
    for (HANDLE t : threads) {
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
    }
    out.host_seconds = std::chrono::duration<double>(Clock::now() - host_start).count();
    out.machine_seconds = static_cast<double>(machine.kernel().NowUs() - machine_start) / 1e6;
    int64_t gaps = 0, gap_sum = 0;
    for (auto& d : drivers) {
      out.transfers += static_cast<int64_t>(d.completed_us.size());
      for (size_t i = 1; i < d.completed_us.size(); ++i) {
        const int64_t gap = d.completed_us[i] - d.completed_us[i - 1];
        ++gaps;
        gap_sum += gap;
        out.max_gap_us = std::max(out.max_gap_us, gap);
        if (gap > 1500) ++out.late_gaps;
      }
      f->ClosePipe(d.pipe);
    }
    out.mean_gap_us = gaps > 0 ? static_cast<double>(gap_sum) / static_cast<double>(gaps) : 0;
    for (uint32_t port : ports) bus.Unplug(port);
    bus.WaitSettled();
  });
  return out;
}

void Print(const char* what, int devices, const Figures& r) {
  std::printf("%-8s %2d device(s): %8lld transfers, %10.0f per host second, %7.0f per machine second, "
              "pipe gap mean %7.1f us max %6lld us, missed frames %lld\n",
              what, devices, static_cast<long long>(r.transfers), static_cast<double>(r.transfers) / r.host_seconds,
              r.machine_seconds > 0 ? static_cast<double>(r.transfers) / r.machine_seconds : 0.0, r.mean_gap_us,
              static_cast<long long>(r.max_gap_us), static_cast<long long>(r.late_gaps));
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument args[] = {{"REAL_SECONDS", "seconds of each real-time run", 0.1, 3600, 2.0, false},
                            {"VIRTUAL_TRANSFERS", "transfers of each virtual-time run", 16, 1e9, 20000}};
  const int stop = bench::ParseArguments(
      argc, argv,
      "Interrupt transfers on the virtual USB bus with 1, 4 and 16 devices, kept going by a driver\n"
      "thread: the pace and regularity in real time, the host cost per transfer in virtual time.",
      args);
  if (stop >= 0) return stop;
  const double real_seconds = args[0].value;
  const auto virtual_transfers = static_cast<int64_t>(args[1].value);
  std::printf("interrupt IN, bInterval 1, 2 transfers outstanding per pipe, reissued by a driver thread\n");
  for (int devices : {1, 4, 16}) {
    Print("real", devices, Run(sim::ClockMode::kReal, devices, 2, real_seconds, INT64_MAX));
  }
  for (int devices : {1, 4, 16}) {
    Print("virtual", devices, Run(sim::ClockMode::kVirtual, devices, 2, 0, virtual_transfers / devices));
  }
  return 0;
}
