// Plugging devices in: enumeration, offering interfaces to client drivers, claims and the
// unloading of their libraries, and the removal notification.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "testing/harness.h"
#include "usb_devices/sample_devices.h"
#include "usb_devices/touch_usb_device.h"
#include "usb_test_support.h"

namespace {

using sim::testing::Clean;
using sim::testing::RunVirtual;
using usbtest::Bus;
using usbtest::Match;
using usbtest::TestClient;

// These must agree with the ids MakeCompositeKeyboard reports: the rules below match on them, and
// a wrong value would leave a driver without an offer rather than cause an error.
constexpr DWORD kKeyboardVendor = 0x2A7E;
constexpr DWORD kKeyboardProduct = 0x0201;

TEST(UsbBinding, ACompositeDeviceOffersEachDriverExactlyTheInterfacesItMatches) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    // Class 3 with subclass 1 fits interface 0 only.
    client.Add(u"Boot", {.interface_class = 3, .interface_subclass = 1});
    // Subclass 0 is a value to match, not a blank: it keeps this driver off interface 0, whose
    // subclass is 1, although vendor, product and class fit both interfaces.
    client.Add(u"Multimedia", {.vendor = kKeyboardVendor, .product = kKeyboardProduct, .interface_class = 3,
                               .interface_subclass = 0});
    ASSERT_TRUE(client.Install());
    // Taken before plugging, so that the attach time can be checked against the length of the
    // enumeration.
    const int64_t plugged_ms = usbtest::NowUs() / 1000;
    auto at = usbtest::PlugAndSettle(kr::usb_devices::MakeCompositeKeyboard());
    ASSERT_EQ(client.attach_count(), 2u);
    const TestClientAttach& boot = client.attach(0);
    const TestClientAttach& multimedia = client.attach(1);
    EXPECT_EQ(std::u16string(boot.id), u"Boot");
    EXPECT_EQ(boot.interface_number, 0);
    EXPECT_EQ(std::u16string(multimedia.id), u"Multimedia");
    EXPECT_EQ(multimedia.interface_number, 1);
    // Five enumeration requests, one frame each, come first.
    EXPECT_EQ(boot.time_ms, plugged_ms + 5);
    EXPECT_EQ(boot.thread_id, Bus().attach_thread_id());
    EXPECT_EQ(boot.device, at.device);
    // The interface record carries its HID descriptor as extra bytes, then its endpoint.
    const USB_INTERFACE* i = boot.interface_info;
    EXPECT_EQ(i->Descriptor.bInterfaceSubClass, 1);
    ASSERT_EQ(i->cbExtra, 9u);
    // Byte 0 of a descriptor is its length and byte 1 its type; 0x21 is the HID descriptor.
    EXPECT_EQ(i->lpbExtra[1], 0x21);
    ASSERT_EQ(i->Descriptor.bNumEndpoints, 1);
    EXPECT_EQ(i->lpEndpoints[0].Descriptor.bEndpointAddress, 0x81);
    LPCUSB_DEVICE_INFO info = boot.funcs->GetDeviceInfo(boot.device);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Descriptor.idVendor, kKeyboardVendor);
    EXPECT_EQ(info->lpActiveConfig->dwNumInterfaces, 2u);
    // Loads are counted, not libraries: each of the two attached drivers holds one.
    EXPECT_EQ(client.StackLoads(), 2);
    usbtest::UnplugAndSettle(at.port);
    EXPECT_EQ(client.StackLoads(), 0);
    EXPECT_EQ(boot.notifications, 1);
    EXPECT_EQ(multimedia.notifications, 1);
  });
  EXPECT_TRUE(Clean(run));
}

// What the first of two matching drivers does, and what follows for the interface and library.
struct ClaimRow {
  const char* what;
  BOOL result;
  BOOL accept;
  BOOL register_notification;
  BOOL fault;
  bool claimed;  // the second driver is not offered the interface
  bool kept;     // the first driver's library stays loaded until the removal
};

// Every row plugs in the same keyboard with two drivers installed. First matches both interfaces
// by vendor and class; Second matches only interface 0 and shows, by being offered it or not,
// whether First claimed it.
TEST(UsbBinding, AcceptClaimsTheInterfaceAndOnlyDriversStillInUseStayLoaded) {
  const ClaimRow rows[] = {
      {"returns TRUE and accepts", TRUE, TRUE, TRUE, FALSE, true, true},
      {"accepts, then fails its setup (FALSE, nothing registered)", FALSE, TRUE, FALSE, FALSE, true, false},
      {"accepts, returns FALSE but registered for removal", FALSE, TRUE, TRUE, FALSE, true, true},
      {"refuses", FALSE, FALSE, FALSE, FALSE, false, false},
      {"returns TRUE without accepting", TRUE, FALSE, FALSE, FALSE, false, true},
      {"accepts and faults", TRUE, TRUE, FALSE, TRUE, true, false},
  };
  for (const ClaimRow& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row has a machine run of its own, so no registration, offer or library load carries
    // over from the row before.
    auto run = RunVirtual([&](sim::Machine&) {
      TestClient client;
      TestClientBehaviour& first = client.Add(u"First", {.vendor = kKeyboardVendor, .interface_class = 3});
      first.result = row.result;
      first.accept = row.accept;
      first.register_notification = row.register_notification;
      first.fault = row.fault;
      client.Add(u"Second", {.interface_class = 3, .interface_subclass = 1});
      ASSERT_TRUE(client.Install());
      auto at = usbtest::PlugAndSettle(kr::usb_devices::MakeCompositeKeyboard());
      // Interface 1 is First's alone; interface 0 is First's, then Second's unless claimed.
      std::vector<sim::UsbOffer> offers = Bus().Offers();
      // In the "refuses" row the offers are First on 0, Second on 0 and First on 1, which makes 3.
      // With a claim the middle one is missing, which leaves 2. Either way offers[0] is First on
      // interface 0.
      ASSERT_EQ(offers.size(), row.claimed ? 2u : 3u);
      EXPECT_EQ(offers[0].faulted, row.fault == TRUE);
      EXPECT_EQ(offers[0].accepted, row.accept == TRUE);
      EXPECT_EQ(offers[0].kept, row.kept);
      const int second_loads = row.claimed ? 0 : 1;
      // First is offered both interfaces and acts the same on each, so keeping it means two loads.
      // Second keeps its default behaviour and stays loaded once if it was offered interface 0.
      // "Returns TRUE without accepting" thus gives 2 + 1 = 3, "refuses" 0 + 1 = 1, and "accepts
      // and faults" 0 + 0 = 0.
      EXPECT_EQ(client.StackLoads(), (row.kept ? 2 : 0) + second_loads);
      usbtest::UnplugAndSettle(at.port);
      EXPECT_EQ(client.StackLoads(), 0);
      // Only a driver that registered is told of the removal; returning TRUE or accepting is not
      // enough.
      EXPECT_EQ(client.attach(0).notifications, row.register_notification ? 1 : 0);
    });
    EXPECT_TRUE(Clean(run));
  }
}

// The device goes away while its driver is still inside the attach call. The notification has to
// wait until that call is over, because both run on the attach thread.
TEST(UsbBinding, RemovalInsideUSBDeviceAttachFailsItsRequestsAtOnceAndNotifiesAfterwards) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    TestClientBehaviour& b = client.Add(u"Any", {.interface_class = 3});
    b.attach_requests = 3;  // each: GetDescriptor, GetTransferStatus, CloseTransfer
    b.keep_transfers = 2;
    ASSERT_TRUE(client.Install());
    // The 4th call concerning the device is the second GetDescriptor.
    Bus().faults().RemoveOnCall(1, 4);
    // The port number is kept for the last check; by the time WaitSettled returns, both the attach
    // and the removal have been dealt with.
    auto at = Bus().Plug(kr::usb_devices::MakeCompositeKeyboard());
    ASSERT_TRUE(Bus().WaitSettled());
    ASSERT_EQ(client.attach_count(), 1u) << "the second interface is offered to no one";
    const TestClientAttach& a = client.attach(0);
    // Calls 1 to 3 make up the first request, which succeeds; call 4 takes the device away, so
    // requests two and three fail.
    EXPECT_EQ(a.requests_ok, 1u);
    EXPECT_EQ(a.pipe, nullptr) << "OpenPipe on the removed device fails";
    EXPECT_EQ(a.notifications, 1);
    EXPECT_EQ(a.notify_thread, Bus().attach_thread_id());
    EXPECT_EQ(a.notify_code, static_cast<DWORD>(USB_CLOSE_DEVICE));
    // One request took one frame; the failed ones took no time.
    EXPECT_EQ(a.notify_time_ms, a.time_ms + 1);
    EXPECT_EQ(client.StackLoads(), 0);
    // The injected removal has already emptied the port, so there is nothing left to unplug.
    EXPECT_FALSE(Bus().Unplug(at.port));
  });
  EXPECT_TRUE(Clean(run));
}

// Completion routines and the removal notification run on different threads, so their order is not
// given by itself: the stack must hold the notification back until the last routine has run.
TEST(UsbBinding, TheRemovalNotificationComesAfterEveryOutstandingTransferHasCompleted) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    client.Add(u"Touch", {.interface_class = 3}).keep_transfers = 4;
    ASSERT_TRUE(client.Install());
    auto at = usbtest::PlugAndSettle(std::make_shared<kr::usb_devices::TouchUsbDevice>());
    const TestClientAttach& a = client.attach(0);
    ASSERT_EQ(a.transfers_issued, 4u);
    Sleep(20);  // no touch: the transfers stay outstanding
    const DWORD unplugged_ms = GetTickCount();
    usbtest::UnplugAndSettle(at.port);
    EXPECT_EQ(a.notifications, 1);
    EXPECT_EQ(a.notify_time_ms, unplugged_ms);
    // The count was recorded inside the notification; reading the counters now would not show
    // which came first.
    EXPECT_EQ(a.routines_run_at_notify, 4) << "routines ran before the notification";
    for (const TestClientTransfer& t : a.transfers) {
      // Slots in which no transfer was issued have no routine to check.
      if (t.transfer == nullptr) continue;
      EXPECT_EQ(t.routine_runs, 1);
      EXPECT_EQ(t.routine_thread, Bus().completion_thread_id());
    }
    EXPECT_EQ(Bus().OpenTransferCount(), 0u);
    EXPECT_EQ(Bus().OpenPipeCount(), 0u);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbBinding, ADeviceThatFailsEnumerationIsOfferedToNoDriver) {
  auto run = RunVirtual([](sim::Machine& m) {
    TestClient client;
    // An empty rule matches any interface, so the missing offer can only come from the failed
    // enumeration.
    client.Add(u"Any", {});
    ASSERT_TRUE(client.Install());
    // Set before plugging, for the port the device will get. Endpoint 0 is the default pipe, and
    // its first transfer is the request for the device descriptor, so enumeration ends at its
    // first step.
    Bus().faults().FailNext(1, 0, 1, USB_STALL_ERROR);
    auto at = usbtest::PlugAndSettle(kr::usb_devices::MakeCompositeKeyboard());
    EXPECT_EQ(client.attach_count(), 0u);
    // The device still occupies its port and must be unplugged below, but it never got a handle.
    EXPECT_EQ(Bus().DeviceHandle(at.port), nullptr);
    EXPECT_NE(m.debug().Text().find("port 1: enumeration failed: GET_DESCRIPTOR(device) ended with USB error 4"),
              std::string::npos)
        << m.debug().Text();
    usbtest::UnplugAndSettle(at.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbBinding, AnUninstalledDriverIsNoLongerOffered) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    client.Add(u"Any", {.interface_class = 3});
    ASSERT_TRUE(client.Install());
    ASSERT_TRUE(client.Uninstall());
    auto at = usbtest::PlugAndSettle(kr::usb_devices::MakeCompositeKeyboard());
    // The list of offers is checked rather than the attach count: it shows that the stack did not
    // even try the driver.
    EXPECT_TRUE(Bus().Offers().empty());
    usbtest::UnplugAndSettle(at.port);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
