// Reports per second from a USB touch screen to mouse_event, and the latency from a transfer's
// completion to its pointer event, in real time through the whole stack: the virtual bus, the
// KRCLASS interrupt thread, KRTOUCH's report thread. The device has a report ready at every poll
// of its interrupt endpoint, so the bus completes interrupt transfers as fast as its 1-ms frames
// let it. In the same run, the same latency of bare chains of two and of three thread handoffs
// through events: the path's unavoidable part (the stack's frame thread hands the completion to
// its completion thread, whose routine wakes the interrupt thread, which wakes the report
// thread).
//
//   build/normal/hidclass/bench/hidclass_bench [SECONDS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_args.h"
#include "boot/boot.h"
#include "gwes/input_log.h"
#include "hid_client.h"
#include "kernel/machine.h"
#include "touch_settings.h"
#include "usb/usb_bus.h"
#include "usb_devices/hid_device.h"
#include "usb_devices/report_descriptors.h"

namespace {

using kr::usb_devices::DeviceIdentity;
using kr::usb_devices::HidInterfaceConfig;

kr::usb_devices::HidInterfaceConfig TouchInterface() {
  auto descriptor = kr::usb_devices::TouchControllerReportDescriptor();
  HidInterfaceConfig config;
  config.report_descriptor.assign(descriptor.begin(), descriptor.end());
  config.interval_ms = 1;
  return config;
}

// The touch controller's layout with a report at every poll while running: touched, X and Y
// carrying the report's number (X the low 10 bits, Y the next 10), and the moment the bus took
// it, which is the moment its transfer completed.
class StreamingTouch final : public kr::usb_devices::HidDevice {
 public:
  explicit StreamingTouch(size_t capacity)
      : HidDevice(DeviceIdentity{0x2A7E, 0x0101, 0x0100, u"KIRNO", u"Bench", std::nullopt, false}, {TouchInterface()}),
        taken_us_(capacity) {}

  void Start() {
    sim::UniqueMutexLock lk(mutex());
    running_ = true;
    since_us_ = BusNowUs();
    DataReady();
  }
  void Stop() {
    sim::UniqueMutexLock lk(mutex());
    running_ = false;
  }
  size_t sent() const {
    sim::UniqueMutexLock lk(mutex());
    return sent_;
  }
  int64_t TakenUs(size_t i) const {
    sim::UniqueMutexLock lk(mutex());
    return taken_us_[i];
  }

 protected:
  std::optional<size_t> GetReport(size_t, uint8_t type, uint8_t id, std::span<uint8_t> out, int64_t) override KR_REQUIRES(mutex()) {
    if (type != HID_REPORT_TYPE_FEATURE || id != 0) return std::nullopt;
    std::copy_n(record_, std::min(sizeof record_, out.size()), out.begin());
    return sizeof record_;
  }
  bool SetReport(size_t, uint8_t type, uint8_t id, std::span<const uint8_t> data, int64_t) override KR_REQUIRES(mutex()) {
    if (type != HID_REPORT_TYPE_FEATURE || id != 0) return false;
    std::copy_n(data.begin(), std::min(sizeof record_, data.size()), record_);
    return true;
  }
  std::optional<size_t> NextInput(size_t, std::span<uint8_t> packet, int64_t) override KR_REQUIRES(mutex()) {
    if (!running_ || sent_ == taken_us_.size() || packet.size() < 5) return std::nullopt;
    const size_t n = sent_;
    const uint16_t x = static_cast<uint16_t>(n % 1024), y = static_cast<uint16_t>(n / 1024 % 1024);
    const uint8_t report[5] = {1, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                               static_cast<uint8_t>(y >> 8)};
    std::copy_n(report, 5, packet.begin());
    taken_us_[n] = BusNowUs();
    ++sent_;
    return 5;
  }
  // Ready since the start (a readiness of "now" would lie after every frame the bus considers).
  int64_t InputReadyUs(size_t, int64_t) override KR_REQUIRES(mutex()) { return running_ ? since_us_ : INT64_MAX; }

 private:
  uint8_t record_[37] = {};
  bool running_ = false;
  int64_t since_us_ = 0;
  size_t sent_ = 0;
  std::vector<int64_t> taken_us_;
};

struct Percentiles {
  double median_us = 0;
  double p99_us = 0;
  size_t samples = 0;
};

Percentiles Of(std::vector<int64_t> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  p.samples = v.size();
  p.median_us = static_cast<double>(v[v.size() / 2]);
  p.p99_us = static_cast<double>(v[std::min(v.size() - 1, v.size() * 99 / 100)]);
  return p;
}

int64_t NowUs() { return sim::Machine::Current().kernel().NowUs(); }

// A chain of `handoffs` threads, each waiting for its event and setting the next one's; the
// first is set once per millisecond, like a transfer completing in every frame, and only once
// the chain has ended the last round (an auto-reset event set twice counts once).
struct Chain {
  static constexpr int kMaxHandoffs = 3;
  int handoffs = 2;
  int count = 0;
  HANDLE events[kMaxHandoffs + 1] = {};
  std::vector<int64_t> started_us, ended_us;
  struct Link {
    Chain* chain;
    int index;
  } links[kMaxHandoffs];
};

DWORD WINAPI ChainLink(LPVOID parameter) {
  auto* link = static_cast<Chain::Link*>(parameter);
  Chain& c = *link->chain;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  for (int i = 0; i < c.count; ++i) {
    WaitForSingleObject(c.events[link->index], INFINITE);
    if (link->index == c.handoffs - 1) c.ended_us[i] = NowUs();
    SetEvent(c.events[link->index + 1]);
  }
  return 0;
}

std::vector<int64_t> RunChain(int handoffs, int count) {
  Chain c;
  c.handoffs = handoffs;
  c.count = count;
  c.started_us.assign(count, 0);
  c.ended_us.assign(count, 0);
  HANDLE threads[Chain::kMaxHandoffs];
  for (int i = 0; i <= handoffs; ++i) c.events[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (int i = 0; i < handoffs; ++i) c.links[i] = {&c, i};
  for (int i = 0; i < handoffs; ++i) threads[i] = CreateThread(nullptr, 0, ChainLink, &c.links[i], 0, nullptr);
  for (int i = 0; i < count; ++i) {
    Sleep(1);
    c.started_us[i] = NowUs();
    SetEvent(c.events[0]);
    WaitForSingleObject(c.events[handoffs], INFINITE);
  }
  for (int i = 0; i < handoffs; ++i) {
    WaitForSingleObject(threads[i], INFINITE);
    CloseHandle(threads[i]);
  }
  for (int i = 0; i <= handoffs; ++i) CloseHandle(c.events[i]);
  std::vector<int64_t> latency;
  for (int i = 0; i < count; ++i) latency.push_back(c.ended_us[i] - c.started_us[i]);
  return latency;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Argument args[] = {{"SECONDS", "seconds of streaming reports", 0.1, 3600, 3.0, false}};
  const int stop = bench::ParseArguments(
      argc, argv,
      "Reports per second from a USB touch screen through KRCLASS and KRTOUCH to mouse_event in real\n"
      "time, and the latency from a transfer's completion to its pointer event, beside bare chains of\n"
      "two and three thread handoffs.",
      args);
  if (stop >= 0) return stop;
  const double seconds = args[0].value;
  const size_t capacity = static_cast<size_t>(seconds * 1100) + 100;
  sim::MachineOptions o;
  o.clock = sim::ClockMode::kReal;
  sim::Machine machine(o);
  Percentiles driver, bare2, bare3;
  double rate = 0, elapsed_s = 0;
  size_t events = 0, mismatched = 0;
  bool ok = machine.Run([&] {
    const kr::Result<sim::BootReport> booted = sim::Boot(machine, sim::StandardBoot());
    if (!booted) {
      std::fprintf(stderr, "boot: %s\n", booted.error().Describe().c_str());
      return;
    }
    auto& bus = machine.Get<sim::UsbBus>();
    auto touch = std::make_shared<StreamingTouch>(capacity);
    sim::UsbPlugged at = bus.Plug(touch);
    bus.WaitSettled();
    // Pointer output only: no click-mode timers, no sounds.
    HANDLE kru = CreateFileW(TEXT("KRU1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (kru == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "no KRU1:\n");
      return;
    }
    DeviceSettingsRecord r{};
    DWORD n = 0;
    DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, &r, sizeof r, &n, nullptr);
    r.ClickMode = 1;
    r.FeedbackSound = 1;
    DeviceIoControl(kru, IOCTL_SET_SETTINGS_RECORD, &r, sizeof r, nullptr, 0, nullptr, nullptr);
    CloseHandle(kru);

    const int chain_count = static_cast<int>(seconds * 1000);
    bare2 = Of(RunChain(2, chain_count));
    bare3 = Of(RunChain(3, chain_count));

    auto& log = machine.Get<sim::InputLog>();
    const size_t before = log.pointer_count();
    const int64_t start_us = NowUs();
    touch->Start();
    Sleep(static_cast<DWORD>(seconds * 1000));
    touch->Stop();
    elapsed_s = static_cast<double>(NowUs() - start_us) / 1e6;
    Sleep(50);  // the last reports reach mouse_event
    std::vector<sim::PointerEvent> pointer = log.Pointer();
    std::vector<int64_t> latency;
    for (size_t i = before; i < pointer.size(); ++i) {
      const size_t k = i - before;
      if (k >= touch->sent()) break;
      // The report's number, back from the 0-65535 scale.
      const DWORD x = (pointer[i].x * 1023 + 32767) / 65535, y = (pointer[i].y * 1023 + 32767) / 65535;
      if (x + 1024 * y != k % (1024 * 1024)) ++mismatched;
      if (k >= 100) latency.push_back(pointer[i].time_us - touch->TakenUs(k));  // after a warm-up
    }
    events = pointer.size() - before;
    rate = static_cast<double>(events) / elapsed_s;
    driver = Of(latency);
    bus.Unplug(at.port);
    bus.WaitSettled();
  });
  machine.Shutdown();
  if (!ok || events == 0) {
    std::fprintf(stderr, "the benchmark did not run\n%s", machine.Shutdown().Describe().c_str());
    return 1;
  }
  std::printf("reports to mouse_event: %zu in %.2f s, %.0f per second (the bus polls once per 1-ms frame)\n", events,
              elapsed_s, rate);
  if (mismatched != 0) std::printf("reports out of order or lost: %zu\n", mismatched);
  std::printf("latency, transfer complete -> mouse_event: median %.1f us, 99th percentile %.1f us (%zu reports)\n",
              driver.median_us, driver.p99_us, driver.samples);
  std::printf("bare chain of 2 thread handoffs:           median %.1f us, 99th percentile %.1f us\n", bare2.median_us,
              bare2.p99_us);
  std::printf("bare chain of 3 thread handoffs:           median %.1f us, 99th percentile %.1f us\n", bare3.median_us,
              bare3.p99_us);
  std::printf("ratio to 2 handoffs: median %.2f, 99th percentile %.2f\n", driver.median_us / bare2.median_us,
              driver.p99_us / bare2.p99_us);
  std::printf("ratio to 3 handoffs: median %.2f, 99th percentile %.2f\n", driver.median_us / bare3.median_us,
              driver.p99_us / bare3.p99_us);
  return 0;
}
