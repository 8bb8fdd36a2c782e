#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <span>

#include "machine_session.h"
#include "oracles.h"
#include "usb_devices/touch_usb_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  krfuzz::SessionPlan plan;
  plan.device = [] { return std::make_shared<kr::usb_devices::TouchUsbDevice>(); };
  plan.unplug_at_ms = 300;
  krfuzz::SessionRecord record = krfuzz::RunSession(plan);
  if (std::getenv("KRFUZZ_DEBUG")) {
    std::fprintf(stderr, "booted %d finished %d plugged %d settled %d routines %llu/%llu probe %zu ann %zu end %llu us boot_error %s\n",
                 record.booted, record.finished, record.plugged, record.removal_settled,
                 (unsigned long long)record.transfers_with_routine, (unsigned long long)record.routines_run,
                 record.probe.size(), record.announcements.size(), (unsigned long long)record.ended_at_us,
                 record.boot_error.c_str());
    for (auto& t : record.threads_killed) std::fprintf(stderr, "killed %s\n", t.c_str());
  }
  krfuzz::CheckOracles(record, "krfuzz_machine", std::span(data, size));
  return 0;
}
