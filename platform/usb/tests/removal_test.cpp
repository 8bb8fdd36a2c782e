// Removal at any moment: during enumeration, inside USBDeviceAttach, with transfers completing
// and being reissued. Whatever the moment, every issued transfer's routine runs exactly once,
// the notification comes after all of them, and nothing is left behind.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "testing/harness.h"
#include "usb_devices/sample_devices.h"
#include "usb_test_support.h"

namespace {

using sim::testing::Clean;
using sim::testing::ForSeeds;
using sim::testing::RunVirtual;
using usbtest::Bus;
using usbtest::TestClient;

// splitmix64: the moment of removal, drawn from the seed.
uint64_t Draw(uint64_t seed) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Feeder {
  std::shared_ptr<kr::usb_devices::QueuedHidDevice> keyboard;
  int reports = 0;
};

// Queues a report on both interfaces every millisecond, so that transfers keep completing.
DWORD WINAPI Feed(LPVOID p) {
  auto* f = static_cast<Feeder*>(p);
  for (int i = 0; i < f->reports; ++i) {
    f->keyboard->QueueInput(kr::usb_devices::kBootKeyboardInterface, {0, 0, 4, 0, 0, 0, 0, 0});
    f->keyboard->QueueInput(kr::usb_devices::kMultimediaInterface, {kr::usb_devices::kConsumerReportId, 0xE9, 0});
    Sleep(1);
  }
  return 0;
}

TEST(UsbRemoval, EveryRoutineRunsExactlyOnceWhereverTheRemovalFalls) {
  ForSeeds(1, 80, [](uint64_t seed) {
    auto run = RunVirtual(
        [&](sim::Machine& m) {
          TestClient client;
          TestClientBehaviour& b = client.Add(u"Any", {.interface_class = 3});
          b.attach_requests = 2;
          b.keep_transfers = 3;
          b.reissue = TRUE;
          ASSERT_TRUE(client.Install());
          kr::usb_devices::CompositeKeyboardConfig config;
          config.interval_ms = 1;
          Feeder feeder{kr::usb_devices::MakeCompositeKeyboard(config), 40};
          auto at = Bus().Plug(feeder.keyboard);
          HANDLE feed = CreateThread(nullptr, 0, Feed, &feeder, 0, nullptr);
          // Anywhere in the first 25 ms, also between two frames.
          m.kernel().SleepUs(static_cast<int64_t>(Draw(seed) % 25000));
          ASSERT_TRUE(Bus().Unplug(at.port));
          ASSERT_TRUE(Bus().WaitSettled());
          WaitForSingleObject(feed, INFINITE);
          CloseHandle(feed);
          for (size_t i = 0; i < client.attach_count(); ++i) {
            const TestClientAttach& a = client.attach(i);
            SCOPED_TRACE("attach " + std::to_string(i));
            EXPECT_EQ(a.notifications, 1);
            EXPECT_EQ(a.routines_run_at_notify, a.issued_at_notify);
            for (DWORD s = 0; s < a.transfers_issued; ++s) {
              EXPECT_EQ(a.transfers[s].routine_runs, a.transfers[s].issued) << "slot " << s;
            }
          }
          EXPECT_EQ(client.StackLoads(), 0);
          EXPECT_EQ(Bus().OpenTransferCount(), 0u);
          EXPECT_EQ(Bus().OpenPipeCount(), 0u);
        },
        seed);
    EXPECT_TRUE(Clean(run));
  });
}

}  // namespace
