// The scripted device on the bus: raw descriptors, scripted answers and timed reports.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "device_test_support.h"
#include "testing/harness.h"
#include "usb_devices/descriptors.h"
#include "usb_devices/report_descriptors.h"
#include "usb_devices/scripted_usb_device.h"

namespace {

using devtest::NowUs;
using devtest::OnBus;
using devtest::Outcome;
using sim::testing::Clean;
using sim::testing::RunVirtual;
using namespace kr::usb_devices;
using Bytes = std::vector<uint8_t>;
using Kind = ScriptedAnswer::Kind;

// The touch controller's descriptors as raw bytes: a script any test can bend.
DeviceScript TouchScript() {
  // The product ID 0x0601 is what the test reads back from the enumerated device, so the two must
  // change together.
  DeviceIdentity identity{0x2A7E, 0x0601, 0x0100, std::nullopt, std::nullopt, std::nullopt, false};
  HidInterfaceConfig interface;
  auto report = TouchControllerReportDescriptor();
  interface.report_descriptor.assign(report.begin(), report.end());
  DeviceScript script;
  script.device_descriptor = DeviceDescriptor(identity);
  script.configuration = ConfigurationDescriptor(identity, {interface});
  // Keyed by interface number. Only 0 is filled in, so a request for interface 1's report
  // descriptor finds nothing and stalls.
  script.report_descriptors[0] = interface.report_descriptor;
  script.strings[0] = LanguageDescriptor();
  return script;
}

TEST(ScriptedUsbDevice, AnswersFromItsScriptFirstAndFromItsDescriptorsOtherwise) {
  auto run = RunVirtual([](sim::Machine&) {
    DeviceScript script = TouchScript();
    const Bytes report_descriptor = script.report_descriptors[0];
    // GET_REPORT(feature 0): a short answer twice, then the device's own answer (a stall).
    script.answers.push_back({0xA1, 0x01, 0x0300, std::nullopt, Kind::kData, {1, 2, 3}, 2});
    // GET_DESCRIPTOR(string 2) stalls; GET_STATUS of interface 0 only is a lie of 4 bytes.
    script.answers.push_back({0x80, 0x06, 0x0302, std::nullopt, Kind::kStall, {}, 0});
    // The index is given here, unlike in the two answers above, so the same request for interface
    // 1 passes this entry by and gets the device's real status.
    script.answers.push_back({0x81, 0x00, 0, uint16_t{0}, Kind::kData, {9, 9, 9, 9}, 0});
    auto device = std::make_shared<ScriptedUsbDevice>(script);
    OnBus bus(device);
    // An ASSERT that fails in here leaves only the lambda, not the test, so the check of the run
    // below still happens.
    ASSERT_EQ(bus.Info()->lpActiveConfig->dwNumInterfaces, 1u);
    EXPECT_EQ(bus.Info()->Descriptor.idProduct, 0x0601);

    Bytes data(8);
    // Three bytes into a buffer of 8 is no error because Control allows short transfers by
    // default.
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0300, 0, &data), (Outcome{3, USB_NO_ERROR}));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0300, 0, &data).bytes, 3u);
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0300, 0, &data).error, static_cast<DWORD>(USB_STALL_ERROR))
        << "used up: the device's own answer";
    // The vector's size is the request's wLength, and Control shrinks it to what arrived. It is
    // therefore sized again before a request that needs a certain length.
    data.assign(8, 0);
    EXPECT_EQ(bus.Control(0x80, 0x06, 0x0302, 0x0409, &data).error, static_cast<DWORD>(USB_STALL_ERROR));
    data.assign(2, 0);
    EXPECT_EQ(bus.Control(0x81, 0x00, 0, 0, &data), (Outcome{2, USB_NO_ERROR})) << "cut to wLength";
    EXPECT_EQ(data, (Bytes{9, 9}));
    EXPECT_EQ(bus.Control(0x81, 0x00, 0, 1, &data), (Outcome{2, USB_NO_ERROR})) << "another index: its own";
    EXPECT_EQ(data, (Bytes{0, 0}));
    // The HID descriptor is the one in the configuration block; the report descriptor as given.
    data.assign(9, 0);
    EXPECT_EQ(bus.Control(0x81, 0x06, 0x2100, 0, &data), (Outcome{9, USB_NO_ERROR}));
    EXPECT_EQ(data[1], 0x21);
    // Ten bytes more than there are, so that the count returned is the descriptor's length and not
    // merely the length asked for.
    data.assign(report_descriptor.size() + 10, 0);
    EXPECT_EQ(bus.Control(0x81, 0x06, 0x2200, 0, &data).bytes, report_descriptor.size());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(report_descriptor.size())),
              report_descriptor);
    EXPECT_EQ(bus.Control(0x81, 0x06, 0x2200, 1, &data).error, static_cast<DWORD>(USB_STALL_ERROR))
        << "no interface 1";
  });
  EXPECT_TRUE(Clean(run));
}

TEST(ScriptedUsbDevice, SendsEachReportNotBeforeItsTimeInScriptOrder) {
  auto run = RunVirtual([](sim::Machine&) {
    DeviceScript script = TouchScript();
    // Each entry is a time in ms from the plug, an endpoint and the report's bytes. The third is
    // due at 0 but stands behind the first on endpoint 0x81, so it goes out only after the 20 ms
    // one. The entry for 0x82 holds up neither.
    script.reports = {{20, 0x81, {1, 2, 3, 4, 5}}, {5, 0x82, {7}}, {0, 0x81, {6, 7}}};
    auto device = std::make_shared<ScriptedUsbDevice>(script);
    OnBus bus(device);
    Bytes report(8);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{5, USB_NO_ERROR}));
    EXPECT_GE(NowUs() - bus.plugged_us(), 20000) << "not before its time";
    EXPECT_EQ(Bytes(report.begin(), report.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{2, USB_NO_ERROR})) << "the next one, already due";
    EXPECT_EQ(bus.Interrupt(0x81, &report, 50).error, static_cast<DWORD>(USB_NOT_COMPLETE_ERROR))
        << "none left: still waiting after 50 ms";
    // Two of the three entries: nothing here reads endpoint 0x82, so its report does not count as
    // sent.
    EXPECT_EQ(device->ReportsSent(), 2u);
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
