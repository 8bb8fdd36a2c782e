// The end of an interface whatever the order of its threads. The teardown sets the closing flag
// and cancels the pipe's transfers while the interrupt thread may be anywhere: not yet started,
// waiting on its transfers, or in its pause after a USB error and about to issue again. Every
// way in, under several seeds: a refused removal registration (the setup's last step, so the
// teardown meets a running interrupt thread and a device still there) and the normal unplug. A
// teardown that waited for ever would stop the machine as deadlocked.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "direct_attach.h"
#include "hid_rig.h"
#include "testing/harness.h"

namespace hidtest {
namespace {

using sim::testing::Clean;
using sim::testing::ForSeeds;
using sim::testing::RunVirtual;

constexpr char kEveryCollectionToA[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n\"Dll\"=\"HIDTCLA.DLL\"\n";

std::string TransferCount(DWORD n) {
  char value[64];
  std::snprintf(value, sizeof value, "\"QueuedTransferCount\"=dword:%08x\n", static_cast<unsigned>(n));
  return std::string("[HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Class]\n") + value;
}

// Nothing of the interface is left: no class device, no pipe, no transfer; its client was told
// once and unloaded, and its blocked reader learnt of the removal.
void ExpectInterfaceGone(HidRig& rig, ClientLibrary& client) {
  EXPECT_TRUE(rig.ClassDevices().empty());
  EXPECT_EQ(rig.bus().OpenPipeCount(), 0u);
  EXPECT_EQ(rig.bus().OpenTransferCount(), 0u);
  ASSERT_EQ(client.count(), 1u);
  EXPECT_EQ(client.at(0).notifications, 1);
  EXPECT_EQ(client.ClassLoads(), 0);
  std::vector<ReadRecord> reads = client.Reads(0);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back().result, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
}

struct RefusalCase {
  const char* name;
  DWORD transfers;       // QueuedTransferCount
  bool stalled;          // the interrupt endpoint stalls from the start
  int refuse_after_ms;   // when RegisterNotificationRoutine refuses, after the thread's start
  int64_t teardown_us;   // from the refusal to the return of USBDeviceAttach
};

// A refused registration tears down a complete interface. At once: the interrupt thread issues
// its first transfers only after the teardown's cancel. After 5 ms: the cancel completes the
// transfers the thread waits for. After 10 ms with one transfer on a stalled endpoint: the stall
// came at 1 ms, the CLEAR_FEATURE took the next frame, and the thread is in its 25 ms pause; it
// reissues at 27 ms, after the cancel, and that transfer is never cancelled.
TEST(KrclassTeardown, ARefusedRegistrationEndsTheInterfaceWhereverItsThreadIs) {
  const RefusalCase cases[] = {
      {"before the interrupt thread first ran", 2, false, 0, 0},
      {"with its transfers outstanding", 2, false, 5, 0},
      {"in the pause after a stall, one transfer", 1, true, 10, 17000},
  };
  for (const RefusalCase& c : cases) {
    ForSeeds(1, 5, [&](uint64_t seed) {
      SCOPED_TRACE(c.name);
      auto run = RunVirtual(
          [&](sim::Machine& m) {
            HidRig rig(m);
            rig.Registry(TransferCount(c.transfers));
            ClientBehaviour reading;
            reading.reader = true;
            ClientLibrary client(kClientA, reading);
            rig.ClientKeys(kEveryCollectionToA);
            DirectAttach direct(rig, MakeTouchLike(), {c.refuse_after_ms});
            if (c.stalled) rig.bus().faults().Stall(direct.port(), 0x81);
            const size_t live = m.heap().live_count();
            EXPECT_FALSE(direct.Attach()) << "an interface that can never learn of its removal is not kept";
            EXPECT_TRUE(direct.claimed());
            EXPECT_EQ(NowUs() - direct.refused_us(), c.teardown_us);
            ExpectInterfaceGone(rig, client);
            EXPECT_EQ(m.heap().live_count(), live);
          },
          seed);
      EXPECT_TRUE(Clean(run));
    });
  }
}

struct UnplugCase {
  const char* name;
  DWORD transfers;
  bool stalled;
  BYTE reports;  // queued in the device before the unplug, one a frame
  DWORD unplug_after_ms;
};

TEST(KrclassTeardown, TheNormalUnplugEndsTheInterfaceWhereverItsThreadIs) {
  const UnplugCase cases[] = {
      {"waiting on two transfers", 2, false, 0, 5},
      {"in the pause after a stall, one transfer", 1, true, 0, 10},
      {"while reports flow", 2, false, 20, 7},
  };
  for (const UnplugCase& c : cases) {
    ForSeeds(1, 5, [&](uint64_t seed) {
      SCOPED_TRACE(c.name);
      auto run = RunVirtual(
          [&](sim::Machine& m) {
            HidRig rig(m);
            rig.Registry(TransferCount(c.transfers));
            ClientBehaviour reading;
            reading.reader = true;
            ClientLibrary client(kClientA, reading);
            rig.ClientKeys(kEveryCollectionToA);
            const size_t live = m.heap().live_count();
            auto device = MakeTouchLike();
            uint32_t port = rig.Plug(device);
            if (c.stalled) rig.bus().faults().Stall(port, 0x81);
            for (BYTE i = 1; i <= c.reports; ++i) device->QueueInput(0, {i, 0, 0, 0, 0});
            Sleep(c.unplug_after_ms);
            ASSERT_TRUE(rig.bus().Unplug(port));
            EXPECT_TRUE(rig.bus().WaitSettled(1000)) << "the removal has not ended after a second";
            ExpectInterfaceGone(rig, client);
            EXPECT_EQ(m.loader().LoadCount("KRCLASS.DLL"), 0);
            EXPECT_EQ(m.heap().live_count(), live);
          },
          seed);
      EXPECT_TRUE(Clean(run));
    });
  }
}

}  // namespace
}  // namespace hidtest
