// The interrupt pipeline: routing by report ID into the collection's queue, the queue's
// capacity, recovery from USB errors, the power check, and no allocation per report.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gwes/input_log.h"
#include "hid_rig.h"
#include "kernel/power_log.h"
#include "testing/harness.h"
#include "usb_devices/report_descriptors.h"
#include "usb_devices/sample_devices.h"

namespace hidtest {
namespace {

using kr::usb_devices::QueuedHidDevice;
using sim::testing::Clean;
using sim::testing::RunVirtual;

constexpr char kEveryCollectionToA[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n\"Dll\"=\"HIDTCLA.DLL\"\n";
constexpr char kOneTransfer[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Class]\n\"QueuedTransferCount\"=dword:00000001\n";

std::vector<BYTE> Read(const ClientCollection& c, DWORD* result) {
  std::vector<BYTE> buffer(64);
  DWORD got = 0;
  *result = c.table->ReadInputReport(c.handle, buffer.data(), 64, &got, nullptr, 0);
  buffer.resize(*result == 0 ? got : 0);
  return buffer;
}

// All the reports queued now, oldest first.
std::vector<std::vector<BYTE>> Drain(const ClientCollection& c) {
  std::vector<std::vector<BYTE>> out;
  for (DWORD result = 0;;) {
    std::vector<BYTE> r = Read(c, &result);
    if (result != 0) return out;
    out.push_back(r);
  }
}

std::vector<BYTE> Report(BYTE n) { return {n, 0, 0, 0, 0}; }
std::vector<BYTE> Queued(BYTE n) { return {0, n, 0, 0, 0, 0}; }

// Without a reader the queue fills: the 11th report and later are dropped, never an older one;
// after one read one report fits again.
TEST(KrclassPipeline, AFullQueueDropsTheNewestReport) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary client(kClientA);
    rig.ClientKeys(kEveryCollectionToA);
    auto device = MakeTouchLike();
    uint32_t port = rig.Plug(device);
    ASSERT_EQ(client.count(), 1u);
    const ClientCollection& c = client.at(0);
    for (BYTE i = 1; i <= 12; ++i) device->QueueInput(0, Report(i));
    Sleep(20);
    EXPECT_EQ(device->QueuedInputCount(0), 0u) << "all sent";
    DWORD result = 0;
    EXPECT_EQ(Read(c, &result), Queued(1));
    device->QueueInput(0, Report(13));
    device->QueueInput(0, Report(14));
    Sleep(5);
    std::vector<std::vector<BYTE>> expected;
    for (BYTE i = 2; i <= 10; ++i) expected.push_back(Queued(i));
    expected.push_back(Queued(13));
    EXPECT_EQ(Drain(c), expected);
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

struct RouteCase {
  const char* name;
  std::function<std::shared_ptr<QueuedHidDevice>()> device;
  std::vector<std::vector<BYTE>> sent;
  std::function<void(sim::UsbFaults&, uint32_t port)> faults;
  std::vector<std::vector<BYTE>> first_collection;  // what the client of collection 1 reads
};

std::shared_ptr<QueuedHidDevice> TwoCollections() { return kr::usb_devices::MakeTwoCollectionDevice(); }

TEST(KrclassPipeline, ReportsAreRoutedByReportIdAndCutToTheirSlot) {
  const auto none = [](sim::UsbFaults&, uint32_t) {};
  const RouteCase cases[] = {
      {"without report IDs a 0 byte goes first", [] { return MakeTouchLike(); }, {{1, 2, 3, 4, 5}}, none,
       {{0, 1, 2, 3, 4, 5}}},
      {"with report IDs the report is queued as sent", TwoCollections, {{1, 9, 8, 7, 6}}, none, {{1, 9, 8, 7, 6}}},
      {"an ID the descriptor does not declare is dropped", TwoCollections, {{7, 1, 1, 1, 1}, {1, 2, 2, 2, 2}}, none,
       {{1, 2, 2, 2, 2}}},
      {"another collection's report does not reach this one", TwoCollections,
       {{2, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 3, 3, 3}}, none, {{1, 3, 3, 3, 3}}},
      {"a report longer than its slot is cut to it", TwoCollections, {{1, 1, 2, 3, 4, 5, 6, 7, 8}}, none,
       {{1, 1, 2, 3, 4}}},
      {"an empty completion is dropped", [] { return MakeTouchLike(); }, {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
       [](sim::UsbFaults& f, uint32_t port) { f.ShortenNext(port, 0x81, 1, 0); }, {{0, 2, 0, 0, 0, 0}}},
      // Its 8 bytes fill the 8-byte packet: a transfer of the ID-inclusive 9 bytes would wait
      // for a short packet that never comes.
      {"a boot keyboard's report, without report ID, fills its packet and arrives at once",
       [] { return kr::usb_devices::MakeCompositeKeyboard(); }, {{0x02, 0, 0x04, 0, 0, 0, 0, 0}}, none,
       {{0, 0x02, 0, 0x04, 0, 0, 0, 0, 0}}},
  };
  for (const RouteCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientLibrary client(kClientA);
      rig.ClientKeys(kEveryCollectionToA);
      auto device = c.device();
      uint32_t port = rig.Plug(device);
      ASSERT_GE(client.count(), 1u);
      c.faults(rig.bus().faults(), port);
      for (const auto& r : c.sent) device->QueueInput(0, r);
      Sleep(20);
      EXPECT_EQ(Drain(client.at(0)), c.first_collection);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// A transfer ending with a USB error: the halted pipe is reset, a stall is also cleared on the
// device, and after 25 ms the slot is issued again; the report waiting in the device then comes.
// With one transfer the times are exact: the bus fails the waiting transfer at once, the
// CLEAR_FEATURE takes the frame that starts then (1 ms), the pause 25 ms, and the report one
// frame after the reissue.
TEST(KrclassPipeline, AUsbErrorIsRecoveredAndTrafficGoesOnAfter25Ms) {
  struct ErrorCase {
    const char* name;
    bool stall;
    int64_t report_after_us;
  };
  const ErrorCase cases[] = {
      {"a stall", true, 1000 + 25000 + 1000},
      {"a CRC error", false, 25000 + 1000},
  };
  for (const ErrorCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      rig.Registry(kOneTransfer);
      ClientBehaviour reading;
      reading.reader = true;
      ClientLibrary client(kClientA, reading);
      rig.ClientKeys(kEveryCollectionToA);
      auto device = MakeTouchLike();
      uint32_t port = rig.Plug(device);
      Sleep(3);
      const size_t before = device->RequestLog().size();
      const int64_t start = NowUs();
      if (c.stall) {
        rig.bus().faults().Stall(port, 0x81);
      } else {
        rig.bus().faults().FailNext(port, 0x81, 1, USB_CRC_ERROR);
      }
      device->QueueInput(0, Report(1));
      Sleep(40);
      std::vector<ReadRecord> reads = client.Reads(0);
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0].bytes, Queued(1));
      EXPECT_EQ(reads[0].time_us - start, c.report_after_us);
      std::vector<kr::usb_devices::ControlRecord> log = device->RequestLog();
      std::vector<sim::UsbSetup> sent;
      for (size_t i = before; i < log.size(); ++i) sent.push_back(log[i].setup);
      if (c.stall) {
        EXPECT_EQ(sent, (std::vector<sim::UsbSetup>{{0x02, USB_REQUEST_CLEAR_FEATURE, 0, 0x81, 0}}));
        EXPECT_EQ(log.back().time_us - start, 0) << "right after the stall";
      } else {
        EXPECT_TRUE(sent.empty());
      }
      // And the next report comes in the next frame again.
      device->QueueInput(0, Report(2));
      Sleep(2);
      EXPECT_EQ(client.Reads(0).size(), 2u);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// With the default two transfers both stall before the first CLEAR_FEATURE is carried; the
// traffic goes on all the same.
TEST(KrclassPipeline, AStallWithTwoTransfersOutstandingIsRecoveredToo) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientBehaviour reading;
    reading.reader = true;
    ClientLibrary client(kClientA, reading);
    rig.ClientKeys(kEveryCollectionToA);
    auto device = MakeTouchLike();
    uint32_t port = rig.Plug(device);
    Sleep(3);
    rig.bus().faults().Stall(port, 0x81);
    device->QueueInput(0, Report(1));
    Sleep(100);
    for (BYTE i = 2; i <= 4; ++i) device->QueueInput(0, Report(i));
    Sleep(10);
    std::vector<ReadRecord> reads = client.Reads(0);
    ASSERT_EQ(reads.size(), 4u);
    for (BYTE i = 0; i < 4; ++i) EXPECT_EQ(reads[i].bytes, Queued(static_cast<BYTE>(i + 1)));
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

// A reissue the stack refuses ends the interrupt thread; the interface stays until its removal,
// without further input.
TEST(KrclassPipeline, ARefusedReissueEndsTheThreadButNotTheInterface) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientBehaviour reading;
    reading.reader = true;
    ClientLibrary client(kClientA, reading);
    rig.ClientKeys(kEveryCollectionToA);
    auto device = MakeTouchLike();
    uint32_t port = rig.Plug(device);
    Sleep(3);
    rig.bus().faults().RefuseNext(port, 0x81, 1);
    device->QueueInput(0, Report(1));
    Sleep(5);
    EXPECT_EQ(rig.bus().OpenTransferCount(), 0u) << "the thread released its other transfer";
    device->QueueInput(0, Report(2));
    Sleep(20);
    EXPECT_EQ(device->QueuedInputCount(0), 1u);
    EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
    rig.Unplug(port);
    std::vector<ReadRecord> reads = client.Reads(0);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].bytes, Queued(1));
    EXPECT_EQ(reads[1].result, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  });
  EXPECT_TRUE(Clean(run));
}

struct PowerCase {
  const char* name;
  std::vector<BYTE> report;  // on the composite keyboard's second interface
  bool suspend;
};

// The composite keyboard's consumer-control and system-control collections carry the power and
// sleep buttons: the interrupt thread asks the system to suspend whether or not a client takes
// the collection (here one refuses every collection).
TEST(KrclassPipeline, PowerAndSleepButtonsAskForASuspendEvenWithoutAClient) {
  const PowerCase cases[] = {
      {"consumer control: Power", {2, 0x30, 0x00}, true},
      {"consumer control: Sleep", {2, 0x32, 0x00}, true},
      {"consumer control: Volume Increment", {2, 0xE9, 0x00}, false},
      {"system control: Power Down", {3, 0x01}, true},
      {"system control: Sleep", {3, 0x02}, true},
      {"system control: Wake Up", {3, 0x04}, false},
      {"keyboard: a key", {1, 0, 0, 0x04, 0, 0, 0, 0, 0}, false},
  };
  for (bool with_refusing_client : {false, true}) {
    for (const PowerCase& c : cases) {
      auto run = RunVirtual([&](sim::Machine& m) {
        SCOPED_TRACE(std::string(c.name) + (with_refusing_client ? ", a refusing client" : ", no client key"));
        HidRig rig(m);
        ClientBehaviour refusing;
        refusing.attach_result = 0;
        ClientLibrary client(kClientA, refusing);
        rig.ClientKeys(with_refusing_client ? kEveryCollectionToA : "");
        auto device = kr::usb_devices::MakeCompositeKeyboard();
        uint32_t port = rig.Plug(device);
        EXPECT_EQ(client.count(), with_refusing_client ? 4u : 0u);
        device->QueueInput(kr::usb_devices::kMultimediaInterface, c.report);
        Sleep(30);
        std::vector<sim::PowerRequest> requests = m.Get<sim::PowerLog>().Requests();
        ASSERT_EQ(requests.size(), c.suspend ? 1u : 0u);
        if (c.suspend) {
          EXPECT_EQ(requests[0].state_name, u"");
          EXPECT_EQ(requests[0].flags, kSuspend);
          EXPECT_EQ(requests[0].options, 0u);
        }
        rig.Unplug(port);
      });
      EXPECT_TRUE(Clean(run));
    }
  }
}

// The report an empty completion would have carried is gone without a power check, and a power
// report routed to a client is both queued and checked.
TEST(KrclassPipeline, APowerReportIsCheckedOnceAndAnEmptyCompletionNever) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary client(kClientA);
    rig.ClientKeys(kEveryCollectionToA);
    auto device = kr::usb_devices::MakeCompositeKeyboard();
    uint32_t port = rig.Plug(device);
    ASSERT_EQ(client.count(), 4u);
    rig.bus().faults().ShortenNext(port, 0x82, 1, 0);
    device->QueueInput(kr::usb_devices::kMultimediaInterface, {3, 0x01});
    Sleep(30);
    EXPECT_TRUE(m.Get<sim::PowerLog>().Requests().empty());
    device->QueueInput(kr::usb_devices::kMultimediaInterface, {3, 0x01});
    Sleep(30);
    EXPECT_EQ(m.Get<sim::PowerLog>().Requests().size(), 1u);
    const ClientCollection& system = client.at(3);
    EXPECT_EQ(system.ids.UsagePage, 1u);
    EXPECT_EQ(system.ids.Usage, 0x80u);
    EXPECT_EQ(Drain(system), (std::vector<std::vector<BYTE>>{{3, 0x01}}));
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

// The whole road of a report, from the device through KRCLASS and KRTOUCH to mouse_event,
// allocates nothing: the machine's allocation count stands still over ten thousand reports.
TEST(KrclassPipeline, NoAllocationPerReport) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    auto device = MakeTouchLike();  // KRTOUCH takes it through the platform's touch-screen key
    uint32_t port = rig.Plug(device);
    ASSERT_EQ(rig.Devices().back(), u"KRU1:");
    auto& input = m.Get<sim::InputLog>();
    auto send = [&](int from, int count) {
      for (int i = from; i < from + count; ++i) {
        const WORD x = static_cast<WORD>(i % 1024);
        device->QueueInput(0, {1, static_cast<BYTE>(x), static_cast<BYTE>(x >> 8), 0x00, 0x02});
      }
      while (device->QueuedInputCount(0) > 0) Sleep(100);
      Sleep(100);
    };
    send(0, 100);  // the touch-down and its sounds, timers and first allocations
    const uint64_t allocations = m.heap().allocations();
    const size_t events = input.pointer_count();
    send(100, 10000);
    EXPECT_EQ(input.pointer_count() - events, 10000u);
    EXPECT_EQ(m.heap().allocations(), allocations);
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace hidtest
