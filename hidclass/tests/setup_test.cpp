// Device setup in its variants, the settings of the client key and of the class key, and the
// end of an interface: the requests each variant sends (the device's log), whether the
// interface is set up, and what the client sees at removal.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hid_rig.h"
#include "testing/harness.h"
#include "usb_devices/sample_devices.h"

namespace hidtest {
namespace {

using kr::usb_devices::HidInterfaceConfig;
using sim::testing::Clean;
using sim::testing::RunVirtual;

// The text ends inside the client key, after a complete line, so a test can append further value
// lines such as "RemoteWakeup" or "IdleRate" and they land in that same key. Keep the trailing
// newline for this reason.
constexpr char kEveryCollectionToA[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients\\Default\\Default\\Default\\C]\n\"Dll\"=\"HIDTCLA.DLL\"\n";
// Just the key's header: a value line appended to it goes into the class key, and with an empty
// string appended no value is touched.
constexpr char kClassKey[] = "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Class]\n";

// Computed during static initialization. It has to stay above kGetReportDescriptor, which copies
// it, because objects in one source file are initialized from top to bottom.
const uint16_t kLength = TouchReportDescriptorLength();
// The last field is the number of bytes asked for. A case whose HID descriptor announces another
// length therefore spells out its own request instead of using this one.
const sim::UsbSetup kGetReportDescriptor{0x81, 0x06, 0x2200, 0, kLength};
// In SET_IDLE the high byte of the value is the rate and the low byte the report ID. 0x0000 is
// thus rate 0 (report only on change) for report ID 0, which means every report.
const sim::UsbSetup kSetIdleAll{0x21, 0x0A, 0x0000, 0, 0};

// The requests in sent are compared for equality, in order and with nothing extra. An empty list
// says the setup gives up before it has sent anything.
struct SetupCase {
  const char* name;
  HidInterfaceConfig config;
  bool set_up;
  std::vector<sim::UsbSetup> sent;
};

// Changes its own copy of the standard touch interface, so a case differs from the working one
// just in what its lambda sets. The parameter is a plain function pointer, so the lambdas passed
// here cannot capture.
HidInterfaceConfig With(void (*change)(HidInterfaceConfig&)) {
  HidInterfaceConfig s = TouchInterface();
  change(s);
  return s;
}

// The failing cases show where the setup stops. With a bad report descriptor the GET goes out and
// no SET_IDLE follows: the six-byte descriptor is asked for with length 6 and then rejected. With
// a bad HID descriptor or no endpoint, not even the GET is sent.
TEST(KrclassSetup, EachVariantSendsItsRequestsAndIsSetUpOrNot) {
  const SetupCase cases[] = {
      {"a report-protocol interface", TouchInterface(), true, {kGetReportDescriptor, kSetIdleAll}},
      {"a boot interface gets SET_PROTOCOL(report) first", With([](HidInterfaceConfig& s) { s.subclass = 1; }), true,
       {{0x21, 0x0B, 0x0001, 0, 0}, kGetReportDescriptor, kSetIdleAll}},
      {"the HID descriptor after the endpoint: requests to the endpoint",
       With([](HidInterfaceConfig& s) { s.hid_after_endpoint = true; }), true,
       {{0x82, 0x06, 0x2200, 0x0081, kLength}, {0x22, 0x0A, 0x0000, 0x0081, 0}}},
      {"a report descriptor shorter than announced",
       With([](HidInterfaceConfig& s) { s.lies.report_length_delta = 5; }), false,
       {{0x81, 0x06, 0x2200, 0, static_cast<uint16_t>(kLength + 5)}}},
      {"a report descriptor the parser rejects",
       With([](HidInterfaceConfig& s) { s.report_descriptor = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01}; }), false,
       {{0x81, 0x06, 0x2200, 0, 6}}},
      {"a HID descriptor of 8 bytes", With([](HidInterfaceConfig& s) { s.lies.hid_descriptor_length = 8; }), false, {}},
      {"a HID descriptor of 7 bytes", With([](HidInterfaceConfig& s) { s.lies.hid_descriptor_length = 7; }), false, {}},
      {"a HID descriptor of 2 bytes", With([](HidInterfaceConfig& s) { s.lies.hid_descriptor_length = 2; }), false, {}},
      {"no endpoint", With([](HidInterfaceConfig& s) { s.lies.omit_endpoint = true; }), false, {}},
  };
  for (const SetupCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientLibrary client(kClientA);
      // The keys must be written before Plug, because the client is looked up and loaded during
      // the setup that Plug sets off.
      rig.ClientKeys(kEveryCollectionToA);
      auto device = MakeDevice(Identity(), {c.config});
      uint32_t port = rig.Plug(device);
      EXPECT_EQ(SetupsAfterEnumeration(*device), c.sent);
      std::vector<sim::UsbOffer> offers = rig.ClassOffers();
      ASSERT_EQ(offers.size(), 1u);
      EXPECT_TRUE(offers[0].accepted) << "claimed, also when the setup fails";
      // Accepting and succeeding are reported separately: accepted stays true for a failed setup,
      // while returned carries the setup's result. With "no endpoint" the pair is true and false.
      EXPECT_EQ(offers[0].returned, c.set_up);
      EXPECT_EQ(rig.ClassDevices().size(), c.set_up ? 1u : 0u);
      EXPECT_EQ(client.count(), c.set_up ? 1u : 0u);
      // The request log shows that SET_PROTOCOL was sent; this shows that the device took the
      // value 1 from it.
      if (c.config.subclass == 1) {
        EXPECT_EQ(device->protocol(0), 1);
      }
      rig.Unplug(port);
      // Checked for the failed setups too: neither the driver nor the client library may stay
      // loaded once the device is gone.
      EXPECT_EQ(m.loader().LoadCount("KRCLASS.DLL"), 0);
      EXPECT_EQ(client.ClassLoads(), 0);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// USBDeviceAttach called as the stack would with what is not a HID interface.
TEST(KrclassSetup, OnlyHidInterfacesAreClaimed) {
  auto run = RunVirtual([](sim::Machine& m) {
    HMODULE krclass = LoadLibraryW(TEXT("KRCLASS.DLL"));
    ASSERT_NE(krclass, nullptr);
    // The detour through void (*)() is the usual way to cast between unrelated function pointer
    // types without a compiler warning about mismatched signatures.
    auto attach = reinterpret_cast<LPUSB_DEVICE_ATTACH>(
        reinterpret_cast<void (*)()>(GetProcAddressW(krclass, TEXT("USBDeviceAttach"))));
    ASSERT_NE(attach, nullptr);
    USB_INTERFACE mass_storage{};
    mass_storage.dwCount = sizeof mass_storage;
    // A well-formed interface descriptor whose class is 8, mass storage, where HID would be 3. The
    // class alone has to be reason enough to refuse it.
    mass_storage.Descriptor = {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, 0, 0, 8, 6, 0x50, 0};
    // Counted after LoadLibraryW, so whatever loading the driver allocates is not mistaken for
    // something the attach calls built.
    const size_t live = m.heap().live_count();
    const LPCUSB_INTERFACE infos[] = {nullptr, &mass_storage};
    for (LPCUSB_INTERFACE info : infos) {
      // Starts as TRUE so that the check below proves the driver itself wrote FALSE; starting from
      // FALSE, a driver that left it alone would pass as well.
      BOOL accept = TRUE;
      // The device handle is null, so the refusal has to be decided from the interface description
      // before any request is made to a device.
      EXPECT_FALSE(attach(nullptr, sim::UsbFunctionTable(), info, TEXT("KrHid_Class"), &accept, nullptr, 0));
      EXPECT_FALSE(accept);
    }
    EXPECT_EQ(m.heap().live_count(), live) << "nothing built";
    FreeLibrary(krclass);
  });
  EXPECT_TRUE(Clean(run));
}

// offered goes into the device's identity and value into the client's key, so the device's ability
// and the client's wish vary independently.
struct WakeupCase {
  const char* name;
  bool offered;
  std::string value;  // the "RemoteWakeup" line of the client key
  bool sent;
};

TEST(KrclassSetup, RemoteWakeupIsAskedForOnlyWhenTheDeviceOffersIt) {
  // Three things must hold together: the device offers wakeup, the value is a DWORD of the proper
  // size, and it is not 0. The hex(4) line has the DWORD type but two bytes of data, so it counts
  // as no request.
  const WakeupCase cases[] = {
      {"offered and asked for", true, "\"RemoteWakeup\"=dword:00000001\n", true},
      {"asked for, not offered", false, "\"RemoteWakeup\"=dword:00000001\n", false},
      {"offered, value 0", true, "\"RemoteWakeup\"=dword:00000000\n", false},
      {"offered, a string value", true, "\"RemoteWakeup\"=\"1\"\n", false},
      {"offered, a value of another size", true, "\"RemoteWakeup\"=hex(4):01,00\n", false},
      {"offered, no value", true, "", false},
  };
  for (const WakeupCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientLibrary client(kClientA);
      rig.ClientKeys(kEveryCollectionToA + c.value);
      auto device = MakeDevice(Identity(0x0501, c.offered), {TouchInterface()});
      uint32_t port = rig.Plug(device);
      std::vector<sim::UsbSetup> expected{kGetReportDescriptor, kSetIdleAll};
      // Expected last, after the setup's own requests. The request type 0x00 addresses the device
      // as a whole, unlike the two before it, which go to the interface.
      if (c.sent) expected.push_back({0x00, USB_REQUEST_SET_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, 0});
      EXPECT_EQ(SetupsAfterEnumeration(*device), expected);
      EXPECT_EQ(device->remote_wakeup_enabled(), c.sent);
      // The client is attached in every case; an unusable or refused wakeup setting does not cost
      // the device its client.
      EXPECT_EQ(client.count(), 1u);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

struct IdleCase {
  const char* name;
  std::string value;  // the "IdleRate" line of the client key
  std::vector<sim::UsbSetup> sent_after_setup;
};

TEST(KrclassSetup, TheIdleRateIsSentForTheCollectionsReportIds) {
  // The rate travels in the high byte, so 7 becomes 0x0700. It is capped at 255 before being
  // shifted: 300 gives 0xFF00, where keeping its low byte would give 0x2C00. A rate of 0 is still
  // a rate and is sent; a missing value or a string sends nothing.
  const IdleCase cases[] = {
      {"7", "\"IdleRate\"=dword:00000007\n", {{0x21, 0x0A, 0x0700, 0, 0}}},
      {"255", "\"IdleRate\"=dword:000000ff\n", {{0x21, 0x0A, 0xFF00, 0, 0}}},
      {"256, one past, goes out as 255", "\"IdleRate\"=dword:00000100\n", {{0x21, 0x0A, 0xFF00, 0, 0}}},
      {"300 goes out as 255", "\"IdleRate\"=dword:0000012c\n", {{0x21, 0x0A, 0xFF00, 0, 0}}},
      {"0", "\"IdleRate\"=dword:00000000\n", {{0x21, 0x0A, 0x0000, 0, 0}}},
      {"a string is no rate", "\"IdleRate\"=\"7\"\n", {}},
      {"no value", "", {}},
  };
  for (const IdleCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientLibrary client(kClientA);
      rig.ClientKeys(kEveryCollectionToA + c.value);
      auto device = MakeTouchLike();
      uint32_t port = rig.Plug(device);
      // The setup's own SET_IDLE goes out whatever the key holds, and the client's rate follows
      // it. For "IdleRate" 0 the same request is therefore expected twice.
      std::vector<sim::UsbSetup> expected{kGetReportDescriptor, kSetIdleAll};
      expected.insert(expected.end(), c.sent_after_setup.begin(), c.sent_after_setup.end());
      EXPECT_EQ(SetupsAfterEnumeration(*device), expected);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

struct CountCase {
  const char* name;
  std::string value;  // the "QueuedTransferCount" line of the class key
  size_t outstanding;
};

// The interrupt transfers an interface keeps outstanding, as the bus counts them while the
// device has nothing to send.
TEST(KrclassSetup, QueuedTransferCountIsClampedAndReadAtEverySetup) {
  // The registry values are hexadecimal: 0x40 is 64, 0x41 is 65 and 0x64 is 100. Numbers are held
  // to the range 1 to 64, while "=-" deletes the value and so tests its absence against the
  // installed 2.
  const CountCase cases[] = {
      {"the installed 2", "", 2},
      {"0 gives 1", "\"QueuedTransferCount\"=dword:00000000\n", 1},
      {"1", "\"QueuedTransferCount\"=dword:00000001\n", 1},
      {"64", "\"QueuedTransferCount\"=dword:00000040\n", 64},
      {"65, one past, gives 64", "\"QueuedTransferCount\"=dword:00000041\n", 64},
      {"100 gives 64", "\"QueuedTransferCount\"=dword:00000064\n", 64},
      {"a string leaves the count as it was", "\"QueuedTransferCount\"=\"5\"\n", 2},
      {"no value leaves the count as it was", "\"QueuedTransferCount\"=-\n", 2},
  };
  for (const CountCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientBehaviour reading;
      reading.reader = true;
      ClientLibrary client(kClientA, reading);
      rig.ClientKeys(kEveryCollectionToA);
      // Must come before Plug, since the count is read while the interface is being set up.
      rig.Registry(kClassKey + c.value);
      auto device = MakeTouchLike();
      uint32_t port = rig.Plug(device);
      // The transfers are issued by the interrupt thread, not by the setup itself, so it needs
      // time to run before they are counted.
      Sleep(5);
      EXPECT_EQ(rig.bus().OpenTransferCount(), c.outstanding);
      // Reports flow with any count.
      for (BYTE i = 1; i <= 5; ++i) device->QueueInput(0, {i, 0, 0, 0, 0});
      Sleep(20);
      // Five and not six: the reader is by now blocked in a further read, and a read is recorded
      // when it returns.
      EXPECT_EQ(client.Reads(0).size(), 5u);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// The count is process-wide: a value that is no number leaves the one in force, here the 64 the
// first interface set.
TEST(KrclassSetup, AnUnusableCountLeavesTheCountInForce) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    // 0x64 is 100, which is clamped to 64.
    rig.Registry(std::string(kClassKey) + "\"QueuedTransferCount\"=dword:00000064\n");
    uint32_t first = rig.Plug(MakeTouchLike(0x0501));
    Sleep(5);
    EXPECT_EQ(rig.bus().OpenTransferCount(), 64u);
    rig.Registry(std::string(kClassKey) + "\"QueuedTransferCount\"=\"5\"\n");
    // The first device stays plugged, which keeps KRCLASS loaded and with it the count. The total
    // tells the outcomes apart: 64 + 64 = 128 if the count was kept, 64 + 2 = 66 had it gone back
    // to the installed value.
    uint32_t second = rig.Plug(MakeTouchLike(0x0502));
    Sleep(5);
    EXPECT_EQ(rig.bus().OpenTransferCount(), 128u);
    rig.Unplug(first);
    rig.Unplug(second);
  });
  EXPECT_TRUE(Clean(run));
}

// Only feature reports: no input, so no interrupt thread and no transfer; the client's control
// requests work.
TEST(KrclassSetup, AFeatureOnlyDeviceRunsWithoutInterruptThread) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary client(kClientA);
    rig.ClientKeys(kEveryCollectionToA);
    auto device = kr::usb_devices::MakeFeatureOnlyDevice();
    // Taken before the plug; the same number afterwards shows that no thread was started for this
    // interface.
    const size_t threads = m.kernel().LiveThreadNames().size();
    uint32_t port = rig.Plug(device);
    Sleep(5);
    EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
    EXPECT_EQ(rig.bus().OpenTransferCount(), 0u);
    EXPECT_EQ(m.kernel().LiveThreadNames().size(), threads);
    ASSERT_EQ(client.count(), 1u);
    const ClientCollection& c = client.at(0);
    // Byte 0 holds the ID of the report wanted. What the device sends is placed after it, so the
    // device's own ID byte turns up at report[1], and the 4 bytes counted leave out the caller's
    // byte.
    BYTE report[5] = {1};
    DWORD bytes = 0;
    EXPECT_EQ(c.table->GetDeviceReport(c.handle, HID_REPORT_TYPE_FEATURE, report, 5, &bytes, 100), 0u);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(report[1], 1) << "the device sends the ID first";
    // The first 2 selects the report and the second is already data: the device stores the 16
    // bytes from set + 1 on, beginning with that second 2.
    BYTE set[17] = {2, 2, 9, 8, 7};
    EXPECT_EQ(c.table->SetDeviceReport(c.handle, HID_REPORT_TYPE_FEATURE, set, 17, INFINITE), 0u);
    EXPECT_EQ(device->StoredReport(0, HID_REPORT_TYPE_FEATURE, 2), std::vector<uint8_t>(set + 1, set + 17));
    // The report queue exists and answers for its size even though no input will ever enter it.
    DWORD slots = 0;
    EXPECT_EQ(c.table->GetReportQueueSize(c.handle, &slots), 0u);
    EXPECT_EQ(slots, 10u);
    rig.Unplug(port);
    EXPECT_EQ(client.at(0).notifications, 1);
  });
  EXPECT_TRUE(Clean(run));
}

// A client blocked in ReadInputReport at removal gets the reports still queued, then 1617, and
// HIDDeviceNotifications comes with the interrupt thread ended and the pipe closed.
TEST(KrclassSetup, AtRemovalABlockedReaderGetsTheQueuedReportsThen1617) {
  struct TeardownCase {
    const char* name;
    int reports;
    DWORD pause_ms;
  };
  const TeardownCase cases[] = {
      {"blocked on an empty queue", 0, 0},
      {"a slow reader with five reports queued", 5, 10},
  };
  for (const TeardownCase& c : cases) {
    sim::testing::ForSeeds(1, 3, [&](uint64_t seed) {
      auto run = RunVirtual(
          [&](sim::Machine& m) {
            SCOPED_TRACE(c.name);
            HidRig rig(m);
            ClientBehaviour slow;
            slow.reader = true;
            slow.read_pause_ms = c.pause_ms;
            ClientLibrary client(kClientA, slow);
            rig.ClientKeys(kEveryCollectionToA);
            auto device = MakeTouchLike();
            uint32_t port = rig.Plug(device);
            for (int i = 1; i <= c.reports; ++i) device->QueueInput(0, {static_cast<BYTE>(i), 0, 0, 0, 0});
            // One millisecond per report and one to spare lets the reports reach the queue. With
            // five reports that is 6 ms, less than the reader's 10 ms pause, so most of them are
            // still unread when the device goes.
            Sleep(static_cast<DWORD>(c.reports + 1));
            rig.Unplug(port);
            ASSERT_EQ(client.count(), 1u);
            ClientCollection& record = client.at(0);
            std::vector<ReadRecord> reads = client.Reads(0);
            // One read per report, plus the last one, which returns the removal error and ends the
            // reader.
            ASSERT_EQ(reads.size(), static_cast<size_t>(c.reports + 1));
            for (int i = 0; i < c.reports; ++i) {
              EXPECT_EQ(reads[i].result, 0u);
              // The device has no report IDs, so a 0 byte stands before the five bytes sent: the
              // first report, {1, 0, 0, 0, 0}, is read as {0, 1, 0, 0, 0, 0}.
              EXPECT_EQ(reads[i].bytes, (std::vector<BYTE>{0, static_cast<BYTE>(i + 1), 0, 0, 0, 0}));
            }
            EXPECT_EQ(reads.back().result, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
            EXPECT_EQ(record.notifications, 1);
            EXPECT_EQ(record.code, 1u);
            EXPECT_EQ(record.parameter, 0u);
            EXPECT_EQ(record.context, &record);
            EXPECT_EQ(record.notify_thread, rig.bus().attach_thread_id());
            // Left out for the empty queue, where the reader's single read may return before or
            // after the notification starts.
            if (c.reports > 0) {
              EXPECT_LT(record.reads_at_notify, reads.size()) << "told while reports were queued";
            }
            // The reader has received its final error before the client's notification handler
            // returns, so no read is still under way when the driver goes on to dismantle the
            // interface.
            EXPECT_LT(reads.back().seq, record.notify_return_seq);
            EXPECT_EQ(record.open_pipes_at_notify, 0u);
            EXPECT_EQ(record.open_transfers_at_notify, 0u);
            EXPECT_EQ(client.ClassLoads(), 0);
          },
          seed);
      EXPECT_TRUE(Clean(run));
    });
  }
}

// The interrupt thread's own failures: the interface stays attached, its client gets no input
// until the removal, and the debug port has the driver's two lines where it cannot issue.
TEST(KrclassSetup, AnInterruptThreadThatCannotRunLeavesTheInterfaceAttached) {
  // fault gets the port because refusing a transfer is set per device, while the allocation and
  // event faults are aimed at the thread by its function's name. debug holds the exact lines
  // expected.
  struct ThreadCase {
    const char* name;
    std::function<void(sim::Machine&, uint32_t port)> fault;
    std::vector<std::string> debug;
  };
  // A failed slot block ends the thread silently; the debug line appears where slots exist but
  // none could be issued. One refused transfer is enough for that, although two are asked for,
  // because the thread stops issuing at the first failure.
  const ThreadCase cases[] = {
      {"its slot block cannot be allocated",
       [](sim::Machine& m, uint32_t) { m.faults().FailFrom(sim::FaultKind::kAllocation, "InterruptThreadProc"); }, {}},
      {"no transfer is accepted",
       [](sim::Machine& m, uint32_t port) { m.Get<sim::UsbBus>().faults().RefuseNext(port, 0x81, 1); },
       {"ERROR: setup line 739: USB HID: Unable to issue interrupt transfers"}},
      {"no slot event can be created",
       [](sim::Machine& m, uint32_t) { m.faults().FailFrom(sim::FaultKind::kEventCreation, "InterruptThreadProc"); },
       {"ERROR: setup line 739: USB HID: Unable to issue interrupt transfers"}},
  };
  for (const ThreadCase& c : cases) {
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE(c.name);
      HidRig rig(m);
      ClientBehaviour reading;
      reading.reader = true;
      ClientLibrary client(kClientA, reading);
      rig.ClientKeys(kEveryCollectionToA);
      auto device = MakeTouchLike();
      const size_t debug_lines = m.debug().Lines().size();
      // Armed before Plug, as the thread starts during it. The port is not known yet, so this
      // relies on the first device plugged into a new rig getting port 1.
      c.fault(m, 1);
      uint32_t port = rig.Plug(device);
      device->QueueInput(0, {1, 0, 0, 0, 0});
      Sleep(10);
      // The faults end here so that the removal below runs undisturbed and the checks after it
      // concern the driver's teardown alone.
      m.faults().Clear();
      EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
      EXPECT_EQ(rig.bus().OpenTransferCount(), 0u);
      EXPECT_TRUE(client.Reads(0).empty());
      std::vector<std::string> lines = m.debug().Lines();
      EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(debug_lines), lines.end()), c.debug);
      rig.Unplug(port);
      // The read that has been blocked since the setup returns once, because of the removal; the
      // report queued above never reached the client.
      EXPECT_EQ(client.Reads(0).size(), 1u);
      EXPECT_EQ(client.at(0).notifications, 1);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// With fewer slots issued than asked for, the thread goes round the issued ones only: reports
// keep flowing through the one transfer, and no wait on a slot that was never issued fails.
TEST(KrclassSetup, TheThreadCyclesOverTheSlotsItIssued) {
  // The events created while a device is plugged: the last one is the second slot's.
  uint64_t events = 0;
  auto reference = RunVirtual([&](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary client(kClientA);
    rig.ClientKeys(kEveryCollectionToA);
    const uint64_t before = m.faults().calls(sim::FaultKind::kEventCreation);
    uint32_t port = rig.Plug(MakeTouchLike());
    Sleep(5);
    // This number is used below as the position of the event to fail, so it has to be taken after
    // the interrupt thread has created its last one, hence the Sleep before it.
    events = m.faults().calls(sim::FaultKind::kEventCreation) - before;
    rig.Unplug(port);
  });
  // An assertion rather than an expectation: with a failed reference run the number of events
  // would mean nothing and the second run would fail the wrong call.
  ASSERT_TRUE(Clean(reference));
  auto run = RunVirtual([&](sim::Machine& m) {
    HidRig rig(m);
    ClientBehaviour reading;
    reading.reader = true;
    ClientLibrary client(kClientA, reading);
    rig.ClientKeys(kEveryCollectionToA);
    auto device = MakeTouchLike();
    const size_t debug_lines = m.debug().Lines().size();
    // Counting starts here, so the plug below must create its events in the same order as the
    // reference run did. An event added to one run and not the other would shift the failure to a
    // different call.
    m.faults().FailNth(sim::FaultKind::kEventCreation, events);
    uint32_t port = rig.Plug(device);
    Sleep(5);
    EXPECT_EQ(m.faults().injected(sim::FaultKind::kEventCreation), 1u);
    // Confirms that the right event was hit: a failure at the first slot would leave 0 transfers,
    // and one outside the slots would leave 2.
    EXPECT_EQ(rig.bus().OpenTransferCount(), 1u);
    for (BYTE i = 1; i <= 5; ++i) device->QueueInput(0, {i, 0, 0, 0, 0});
    Sleep(20);
    EXPECT_EQ(client.Reads(0).size(), 5u);
    // A thread that went on to the second slot would wait on an event that does not exist, and the
    // failed wait would show up as a new debug line.
    EXPECT_EQ(m.debug().Lines().size(), debug_lines) << "no failed wait";
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

// The interrupt thread cannot be created: the setup fails after the client was loaded, so the
// client is told and unloaded, and the instance goes again.
TEST(KrclassSetup, AThreadCreationFailureUndoesTheAttachedClient) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    ClientLibrary client(kClientA);
    rig.ClientKeys(kEveryCollectionToA);
    // Limited to threads that KRCLASS creates, so the simulated system's own threads still start.
    m.faults().FailFrom(sim::FaultKind::kThreadCreation, "KRCLASS");
    uint32_t port = rig.Plug(MakeTouchLike());
    m.faults().Clear();
    ASSERT_EQ(client.count(), 1u);
    // Checked before the unplug: the client was told and unloaded by the failing setup itself, not
    // by the later removal.
    EXPECT_EQ(client.at(0).notifications, 1);
    EXPECT_EQ(client.ClassLoads(), 0);
    EXPECT_TRUE(rig.ClassDevices().empty());
    ASSERT_EQ(rig.ClassOffers().size(), 1u);
    EXPECT_FALSE(rig.ClassOffers()[0].returned);
    EXPECT_TRUE(rig.ClassOffers()[0].accepted);
    // The device is still in its port although its setup failed, so its removal must also work
    // with no instance behind it.
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
}  // namespace hidtest
