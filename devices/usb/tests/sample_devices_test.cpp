// The composite keyboard, the feature-only device and the two-collection device on the bus.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "device_test_support.h"
#include "testing/harness.h"
#include "usb_devices/sample_devices.h"

namespace {

using devtest::NowUs;
using devtest::OnBus;
using devtest::Outcome;
using sim::testing::Clean;
using sim::testing::RunVirtual;
using namespace kr::usb_devices;
using Bytes = std::vector<uint8_t>;

// Covers the descriptors of both interfaces, the separate input queue of each, and a protocol
// switch that must touch only the interface it names.
TEST(SampleDevices, TheCompositeKeyboardHasABootInterfaceAndOneWithReportIds) {
  auto run = RunVirtual([](sim::Machine&) {
    auto keyboard = MakeCompositeKeyboard();
    OnBus bus(keyboard);
    ASSERT_EQ(bus.Info()->lpActiveConfig->dwNumInterfaces, 2u);
    const USB_INTERFACE& boot = bus.Interface(kBootKeyboardInterface);
    const USB_INTERFACE& multimedia = bus.Interface(kMultimediaInterface);
    EXPECT_EQ(boot.Descriptor.bInterfaceSubClass, 1);
    EXPECT_EQ(boot.Descriptor.bInterfaceProtocol, 1);
    EXPECT_EQ(boot.lpEndpoints[0].Descriptor.wMaxPacketSize, 8);
    EXPECT_EQ(multimedia.Descriptor.bInterfaceSubClass, 0);
    EXPECT_EQ(multimedia.lpEndpoints[0].Descriptor.bEndpointAddress, 0x82);
    // Each interface's reports come on its own endpoint, polled every 10 ms.
    keyboard->QueueInput(kMultimediaInterface, {kSystemReportId, 0x01});
    keyboard->QueueInput(kBootKeyboardInterface, {0x02, 0, 0x04, 0, 0, 0, 0, 0});
    Bytes report(16);
    // The buffer has room for 16 bytes, but a short packet ends the transfer, and Interrupt cuts
    // the buffer to the 2 bytes received.
    EXPECT_EQ(bus.Interrupt(0x82, &report), (Outcome{2, USB_NO_ERROR}));
    EXPECT_EQ(report, (Bytes{kSystemReportId, 0x01}));
    // With a 10-ms interval the endpoint is polled in frames 0, 10, 20 and so on, and the transfer
    // completes when that 1-ms frame ends, so 1000 us remain.
    EXPECT_EQ(NowUs() % 10000, 1000) << "completed at the end of a frame numbered by tens";
    // The last read left the buffer 2 bytes long; it must grow again to hold a boot report.
    report.assign(8, 0);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{8, USB_NO_ERROR}));
    EXPECT_EQ(report[2], 0x04) << "key A";
    EXPECT_EQ(keyboard->QueuedInputCount(kMultimediaInterface), 0u);
    // The boot interface switches to the boot protocol and back.
    EXPECT_EQ(bus.Control(0x21, 0x0B, 0, kBootKeyboardInterface, nullptr).error, static_cast<DWORD>(USB_NO_ERROR));
    EXPECT_EQ(keyboard->protocol(kBootKeyboardInterface), 0);
    EXPECT_EQ(keyboard->protocol(kMultimediaInterface), 1);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(SampleDevices, TheFeatureOnlyDeviceKeepsWhatIsSetAndNeverSendsInput) {
  auto run = RunVirtual([](sim::Machine&) {
    auto device = MakeFeatureOnlyDevice();
    OnBus bus(device);
    Bytes report1(5);
    // GET_REPORT takes the report type in the high byte of the value and the ID in the low byte:
    // 0x0301 is feature report 1. Flags of 0 drop the default that allows short answers, so all 5
    // bytes must come.
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0301, 0, &report1, 0), (Outcome{5, USB_NO_ERROR}));
    EXPECT_EQ(report1, (Bytes{1, 0, 0, 0, 0}));
    Bytes report2(17, 0x5A);
    // A numbered report carries its ID as its first byte, also in a control transfer.
    report2[0] = 2;
    EXPECT_EQ(bus.Control(0x21, 0x09, 0x0302, 0, &report2), (Outcome{17, USB_NO_ERROR}));
    EXPECT_EQ(device->StoredReport(0, 3, 2), report2);
    Bytes back(17);
    bus.Control(0xA1, 0x01, 0x0302, 0, &back, 0);
    EXPECT_EQ(back, report2);
    Bytes input(8);
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0101, 0, &input).error, static_cast<DWORD>(USB_STALL_ERROR)) << "no input";
    // Nothing is ever queued, so the transfer is still pending when the 40 ms run out.
    EXPECT_EQ(bus.Interrupt(0x81, &input, 40).error, static_cast<DWORD>(USB_NOT_COMPLETE_ERROR));
  });
  EXPECT_TRUE(Clean(run));
}

TEST(SampleDevices, TheTwoCollectionDeviceSendsBothReportsInOrderOnOneEndpoint) {
  auto run = RunVirtual([](sim::Machine&) {
    auto device = MakeTwoCollectionDevice();
    OnBus bus(device);
    device->QueueInput(0, {1, 10, 11, 12, 13});
    device->QueueInput(0, {2, 20, 21, 22, 23, 24, 25, 26, 27});
    Bytes report(16);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{5, USB_NO_ERROR}));
    EXPECT_EQ(report[0], 1);
    const int64_t first = NowUs();
    report.assign(16, 0);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{9, USB_NO_ERROR}));
    EXPECT_EQ(report[0], 2);
    // Both reports were queued beforehand, so the gap is purely the polling interval: the second
    // waits for the next poll, 4 ms later.
    EXPECT_EQ(NowUs() - first, 4000) << "bInterval 4";
    Bytes feature(3);
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0302, 0, &feature, 0), (Outcome{3, USB_NO_ERROR}));
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
