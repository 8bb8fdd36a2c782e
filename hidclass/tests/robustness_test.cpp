// The class driver under stress: removal at any moment, every allocation of a setup failing in
// turn, a program polling the touch screen while it goes, and many plug cycles; under several
// seeds, with the heap checked afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gwes/input_log.h"
#include "hid_rig.h"
#include "registry/registry_service.h"
#include "testing/harness.h"
#include "touch_settings.h"

namespace hidtest {
namespace {

using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;
using sim::testing::Clean;
using sim::testing::ForSeeds;
using sim::testing::RunVirtual;

constexpr char kEveryCollectionToA[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n\"Dll\"=\"HIDTCLA.DLL\"\n";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What the machine holds before a device is plugged, that the device's going must give back.
struct Held {
  size_t registry_keys;  // keys open in the registry
  int touch_loads;       // KRTOUCH.DLL's load count (KRM1: holds it)
};
Held HeldNow(sim::Machine& m) {
  return {m.Get<sim::RegistryService>().registry().OpenHandleCount(), m.loader().LoadCount("KRTOUCH.DLL")};
}

// Nothing of the device is left: no class device, no touch screen, no pipe, no transfer, KRCLASS
// unloaded, KRTOUCH loaded only for KRM1:, no registry key left open and no volatile key.
void ExpectAllGone(HidRig& rig, const Held& before) {
  EXPECT_EQ(rig.Devices(), std::vector<std::u16string>{u"KRM1:"});
  EXPECT_EQ(rig.bus().OpenPipeCount(), 0u);
  EXPECT_EQ(rig.bus().OpenTransferCount(), 0u);
  EXPECT_EQ(rig.machine().loader().LoadCount("KRCLASS.DLL"), 0);
  const Held now = HeldNow(rig.machine());
  EXPECT_EQ(now.registry_keys, before.registry_keys) << "registry keys left open";
  EXPECT_EQ(now.touch_loads, before.touch_loads);
  EXPECT_FALSE(rig.machine().Get<sim::RegistryService>().registry().Snapshot(
      HKEY_LOCAL_MACHINE, u"Drivers\\HID\\ClientDrivers\\KrTouch\\KRU1:"))
      << "a volatile key left";
}

struct Poll {
  HANDLE started;
  int successes = 0;
  DWORD last_error = 0;
};

// A program that reads the settings record as fast as it can, as the calibration does, until a
// read fails.
DWORD WINAPI PollSettings(LPVOID parameter) {
  auto* p = static_cast<Poll*>(parameter);
  HANDLE kru = CreateFileW(TEXT("KRU1:"), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetEvent(p->started);
  if (kru == INVALID_HANDLE_VALUE) return 0;
  for (;;) {
    DeviceSettingsRecord r{};
    DWORD n = 0;
    if (!DeviceIoControl(kru, IOCTL_GET_SETTINGS_RECORD, nullptr, 0, &r, sizeof r, &n, nullptr)) break;
    ++p->successes;
  }
  p->last_error = GetLastError();
  CloseHandle(kru);
  return 0;
}

TEST(KrclassRobustness, AProgramPollingTheSettingsWhileTheTouchScreenIsUnplugged) {
  for (DWORD unplug_after_ms : {0u, 1u, 2u, 3u, 5u, 8u, 13u}) {
    ForSeeds(1, 3, [&](uint64_t seed) {
      auto run = RunVirtual(
          [&](sim::Machine& m) {
            SCOPED_TRACE("unplugged after " + std::to_string(unplug_after_ms) + " ms");
            HidRig rig(m);
            const Held held = HeldNow(m);
            uint32_t port = rig.Plug(std::make_shared<TouchUsbDevice>());
            const size_t live = m.heap().live_count();
            Poll poll{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
            HANDLE poller = CreateThread(nullptr, 0, PollSettings, &poll, 0, nullptr);
            WaitForSingleObject(poll.started, INFINITE);
            Sleep(unplug_after_ms);
            rig.Unplug(port);
            WaitForSingleObject(poller, INFINITE);
            CloseHandle(poller);
            CloseHandle(poll.started);
            EXPECT_NE(poll.last_error, 0u);
            if (unplug_after_ms >= 2) {
              EXPECT_GT(poll.successes, 0);
            }
            ExpectAllGone(rig, held);
            EXPECT_LT(m.heap().live_count(), live);
          },
          seed);
      EXPECT_TRUE(Clean(run));
    });
  }
}

// What became of a touch screen plugged while one allocation failed.
enum class Outcome { kNotSetUp, kNoClient, kNoInput, kWorking };
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kNotSetUp: return "not set up";
    case Outcome::kNoClient: return "set up without client";
    case Outcome::kNoInput: return "set up without input";
    case Outcome::kWorking: return "working";
  }
  return "?";
}

Outcome Observe(HidRig& rig, TouchUsbDevice& touch) {
  if (rig.ClassDevices().empty()) return Outcome::kNotSetUp;
  std::vector<std::u16string> devices = rig.Devices();
  if (std::find(devices.begin(), devices.end(), u"KRU1:") == devices.end()) return Outcome::kNoClient;
  const size_t events = rig.machine().Get<sim::InputLog>().pointer_count();
  touch.ForceReport(1, 512, 512);
  Sleep(20);
  return rig.machine().Get<sim::InputLog>().pointer_count() > events ? Outcome::kWorking : Outcome::kNoInput;
}

// The allocations of one plug of a touch screen in order, by the code that made them ("" for a
// block freed again before the plug settled, whose maker the heap no longer knows).
std::vector<std::string> AllocationsOfOnePlug() {
  std::vector<std::string> sites;
  auto run = RunVirtual([&](sim::Machine& m) {
    HidRig rig(m);
    const uint64_t before = m.heap().allocations();
    uint32_t port = rig.Plug(std::make_shared<TouchUsbDevice>());
    Sleep(5);
    sites.assign(m.heap().allocations() - before, "");
    for (const sim::Leak& block : m.heap().LiveBlocks()) {
      if (block.sequence > before && block.sequence - before <= sites.size()) sites[block.sequence - before - 1] = block.site;
    }
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
  return sites;
}

// Every allocation made while a touch screen is plugged fails in turn. The driver's rules say
// what must come of it: an allocation of the setup fails it (KRCLASS's records, the report
// descriptor, the parser's description, the queues); one of KRTOUCH's inside HIDDeviceAttach
// makes it refuse, and the interface runs without client; the queue KRTOUCH asks for is refused
// and KRTOUCH goes on with 10 slots; the interrupt thread's slot block ends the thread and the
// interface runs without input. Nothing leaks, and unplugging removes everything.
TEST(KrclassRobustness, EveryAllocationOfAPlugFailingInTurn) {
  const std::vector<std::string> sites = AllocationsOfOnePlug();
  ASSERT_GE(sites.size(), 10u);
  size_t first_client = sites.size();
  for (size_t i = 0; i < sites.size(); ++i) {
    if (sites[i].find("KRTOUCH") != std::string::npos && first_client == sites.size()) first_client = i;
  }
  ASSERT_LT(first_client, sites.size());
  for (size_t k = 0; k < sites.size(); ++k) {
    Outcome expected = Outcome::kNotSetUp;
    if (sites[k].find("InterruptThreadProc") != std::string::npos) {
      expected = Outcome::kNoInput;
    } else if (sites[k].find("KRTOUCH") != std::string::npos) {
      expected = Outcome::kNoClient;
    } else if (k > first_client) {
      expected = Outcome::kWorking;  // SetReportQueueSize refused inside HIDDeviceAttach
    }
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE("allocation " + std::to_string(k + 1) + " of " + std::to_string(sites.size()) + ": " +
                   (sites[k].empty() ? "freed during the plug" : sites[k]));
      HidRig rig(m);
      const Held held = HeldNow(m);
      auto touch = std::make_shared<TouchUsbDevice>();
      const size_t live = m.heap().live_count();
      m.faults().FailNth(sim::FaultKind::kAllocation, k + 1);
      uint32_t port = rig.Plug(touch);
      Sleep(5);
      EXPECT_EQ(m.faults().injected(sim::FaultKind::kAllocation), 1u);
      m.faults().Clear();
      EXPECT_STREQ(Name(Observe(rig, *touch)), Name(expected));
      rig.Unplug(port);
      ExpectAllGone(rig, held);
      EXPECT_EQ(m.heap().live_count(), live);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// The device goes at the nth call of the function table that concerns it, for every n of the
// setup and the first traffic: whatever was built goes again.
TEST(KrclassRobustness, RemovalAtEveryCallOfTheSetup) {
  ForSeeds(1, 3, [](uint64_t seed) {
    for (uint32_t n = 1;; ++n) {
      bool removed_in_time = false;
      auto run = RunVirtual(
          [&](sim::Machine& m) {
            SCOPED_TRACE("removed at call " + std::to_string(n));
            HidRig rig(m);
            const Held held = HeldNow(m);
            const size_t live = m.heap().live_count();
            rig.bus().faults().RemoveOnCall(1, n);
            auto touch = std::make_shared<TouchUsbDevice>();
            sim::UsbPlugged at = rig.bus().Plug(touch);
            ASSERT_TRUE(at);
            EXPECT_TRUE(rig.bus().WaitSettled());
            touch->ForceReport(1, 100, 100);
            Sleep(5);
            EXPECT_TRUE(rig.bus().WaitSettled());
            removed_in_time = rig.bus().DeviceHandle(at.port) == nullptr;
            if (!removed_in_time) {
              rig.bus().faults().Clear();
              rig.Unplug(at.port);
            }
            ExpectAllGone(rig, held);
            EXPECT_EQ(m.heap().live_count(), live);
          },
          seed);
      EXPECT_TRUE(Clean(run));
      if (!removed_in_time || HasFailure()) break;
      ASSERT_LT(n, 200u);
    }
  });
}

// Removal during traffic while a reader waits in ReadInputReport and a getter keeps a
// GetDeviceReport outstanding: at every call of the device's traffic in turn.
TEST(KrclassRobustness, RemovalDuringTrafficWithConcurrentReadersAndGetters) {
  ForSeeds(1, 3, [](uint64_t seed) {
    for (uint32_t n = 1; n <= 60; ++n) {
      auto run = RunVirtual(
          [&](sim::Machine& m) {
            SCOPED_TRACE("removed at call " + std::to_string(n) + " of the traffic");
            HidRig rig(m);
            const Held held = HeldNow(m);
            ClientBehaviour busy;
            busy.reader = true;
            busy.getter = true;
            busy.get_timeout = n % 2 == 0 ? INFINITE : 3;
            ClientLibrary client(kClientA, busy);
            rig.ClientKeys(kEveryCollectionToA);
            auto device = MakeTouchLike();
            device->StoreReport(0, HID_REPORT_TYPE_FEATURE, 0, std::vector<uint8_t>(37, 7));
            const size_t live = m.heap().live_count();
            uint32_t port = rig.Plug(device);
            for (BYTE i = 1; i <= 30; ++i) device->QueueInput(0, {i, 0, 0, 0, 0});
            rig.bus().faults().RemoveOnCall(port, n);
            Sleep(40);
            EXPECT_TRUE(rig.bus().WaitSettled());
            ASSERT_EQ(rig.bus().DeviceHandle(port), nullptr) << "removed within the traffic";
            ASSERT_EQ(client.count(), 1u);
            const ClientCollection& c = client.at(0);
            EXPECT_EQ(c.notifications, 1);
            std::vector<ReadRecord> reads = client.Reads(0);
            ASSERT_FALSE(reads.empty());
            EXPECT_EQ(reads.back().result, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
            for (size_t i = 0; i + 1 < reads.size(); ++i) {
              EXPECT_EQ(reads[i].bytes, (std::vector<BYTE>{0, static_cast<BYTE>(i + 1), 0, 0, 0, 0}));
            }
            for (DWORD result : client.Gets(0)) {
              EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_GEN_FAILURE || result == ERROR_TIMEOUT) << result;
            }
            ExpectAllGone(rig, held);
            EXPECT_EQ(m.heap().live_count(), live);
          },
          seed);
      EXPECT_TRUE(Clean(run));
      if (HasFailure()) return;
    }
  });
}

// Two touch screens plugged and unplugged again and again, with a touch on each while they are
// there; the heap comes back to where it started. A thousand cycles under one seed (a fifth in
// the sanitizer builds, which are some ten times slower), a tenth under two more.
void PlugCycles(int cycles, uint64_t seed) {
  auto run = RunVirtual(
        [&](sim::Machine& m) {
          HidRig rig(m);
          const Held held = HeldNow(m);
          const size_t live = m.heap().live_count();
          auto& input = m.Get<sim::InputLog>();
          for (int i = 0; i < cycles && !::testing::Test::HasFailure(); ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i));
            TouchUsbConfig second;
            second.product_id = 0x0102;
            auto a = std::make_shared<TouchUsbDevice>();
            auto b = std::make_shared<TouchUsbDevice>(second);
            sim::UsbPlugged pa = rig.bus().Plug(a);
            sim::UsbPlugged pb = rig.bus().Plug(b);
            EXPECT_TRUE(rig.bus().WaitSettled());
            const size_t events = input.pointer_count();
            a->ForceReport(1, 100, 100);
            b->ForceReport(1, 200, 200);
            Sleep(3);
            EXPECT_EQ(input.pointer_count() - events, 2u);
            EXPECT_EQ(rig.Devices().size(), 4u);  // KRM1:, HID1:, KRU1:, KRU2:
            // Unplugged in the order of the seed's choosing, the second while the first goes.
            rig.bus().Unplug(i % 2 == 0 ? pa.port : pb.port);
            rig.bus().Unplug(i % 2 == 0 ? pb.port : pa.port);
            EXPECT_TRUE(rig.bus().WaitSettled());
            EXPECT_EQ(rig.TakeAnnouncements().size(), 4u);
            ExpectAllGone(rig, held);
          }
          EXPECT_EQ(m.heap().live_count(), live);
        },
        seed);
  EXPECT_TRUE(Clean(run));
}

TEST(KrclassRobustness, AThousandPlugCyclesOfTwoTouchScreens) {
  const int cycles = kSanitized ? 200 : 1000;
  PlugCycles(cycles, sim::testing::DefaultSeed());
  if (std::getenv("KR_SEED") == nullptr) {
    for (uint64_t seed : {2, 3}) PlugCycles(cycles / 10, seed);
  }
}

}  // namespace
}  // namespace hidtest
