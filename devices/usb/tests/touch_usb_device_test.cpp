// The touch controller as a USB device, on the simulated bus: what it answers, what it sends
// and when, and the control requests it records.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "device_test_support.h"
#include "testing/harness.h"
#include "usb_devices/report_descriptors.h"
#include "usb_devices/touch_usb_device.h"

namespace {

using devtest::NowUs;
using devtest::OnBus;
using devtest::Outcome;
using kr::usb_devices::TouchUsbConfig;
using kr::usb_devices::TouchUsbDevice;
using sim::testing::Clean;
using sim::testing::RunVirtual;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kFeatureReport0 = 0x0300;  // report type 3, ID 0
// The configuration, interface and HID descriptors of 9 bytes each and one endpoint descriptor of
// 7: 34 bytes.
constexpr size_t kConfigurationLength = 9 + 9 + 9 + 7;

TEST(TouchUsbDevice, RecordsTheEnumerationRequestsWithTheirDataAndFrames) {
  auto run = RunVirtual([](sim::Machine&) {
    auto touch = std::make_shared<TouchUsbDevice>();
    OnBus bus(touch);
    // OnBus returns once enumeration is over, so a log taken before any other request holds the
    // stack's own requests and nothing else.
    const auto log = touch->RequestLog();
    ASSERT_EQ(log.size(), 5u);
    // The configuration is read twice: its 9-byte header first, for the total length it carries,
    // then the whole block of 34 bytes. The order matters, as the log is compared entry by entry.
    const sim::UsbSetup expected[] = {
        {0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 18},
        {0x00, USB_REQUEST_SET_ADDRESS, 1, 0, 0},
        {0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, 9},
        {0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, kConfigurationLength},
        {0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0},
    };
    // The bytes each request carried. The two SET requests have no data stage, hence their zeros.
    const size_t answered[] = {18, 0, 9, kConfigurationLength, 0};
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(log[i].setup, expected[i]);
      EXPECT_EQ(log[i].data.size(), answered[i]);
      EXPECT_EQ(log[i].answer, sim::UsbHandshake::kAck);
      // One request per 1-ms frame, the first at the moment of the plug: request 3 is expected at
      // the plug time + 3000 us.
      EXPECT_EQ(log[i].time_us, bus.plugged_us() + static_cast<int64_t>(i) * 1000);
    }
    // Little-endian at offset 8 of the device descriptor: 0x7E | 0x2A << 8 is 0x2A7E.
    EXPECT_EQ(log[0].data[8] | log[0].data[9] << 8, 0x2A7E) << "idVendor";
    EXPECT_EQ(touch->configuration(), 1);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(TouchUsbDevice, TheFeatureReportReadsAndWritesTheSettingsRecordThroughTheModel) {
  auto run = RunVirtual([](sim::Machine&) {
    auto touch = std::make_shared<TouchUsbDevice>();
    OnBus bus(touch);
    Bytes record(37);
    // With flags 0 a short answer is not allowed, so the device must send all 37 bytes.
    ASSERT_EQ(bus.Control(0xA1, 0x01, kFeatureReport0, 0, &record, 0), (Outcome{37, USB_NO_ERROR}));
    const auto model = touch->Settings();
    // The model's bytes have one more in front, which does not travel on the bus. Index i of the
    // record is therefore byte i + 1 of the model: record[31] is byte 32.
    EXPECT_EQ(record, Bytes(model.Bytes().begin() + 1, model.Bytes().end()));
    EXPECT_EQ(record[31], 0) << "TouchFlag (record byte 32) while untouched";
    touch->Touch(400, 300);
    bus.Control(0xA1, 0x01, kFeatureReport0, 0, &record, 0);
    EXPECT_EQ(record[31], 1) << "live TouchFlag";
    record[15] = 2;  // ClickMode, record byte 16
    // Taken right before the request, because the log must show exactly this time. Anything that
    // lets time pass between the two lines would break the comparison below.
    const int64_t sent = NowUs();
    ASSERT_EQ(bus.Control(0x21, 0x09, kFeatureReport0, 0, &record, 0), (Outcome{37, USB_NO_ERROR}));
    EXPECT_EQ(touch->Settings().Bytes()[16], 2);
    const auto log = touch->RequestLog();
    EXPECT_EQ(log.back().setup, (sim::UsbSetup{0x21, 0x09, kFeatureReport0, 0, 37}));
    EXPECT_EQ(log.back().data, record);
    EXPECT_EQ(log.back().time_us, sent);
    // An input report read by GET_REPORT is the current touch.
    Bytes input(5);
    // The high byte of the value is the report type, 1 for input, and the low byte the report ID,
    // 0.
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0100, 0, &input), (Outcome{5, USB_NO_ERROR}));
    EXPECT_EQ(input[0], 1);
    Bytes other(4);
    EXPECT_EQ(bus.Control(0xA1, 0x01, 0x0305, 0, &other), (Outcome{0, USB_STALL_ERROR})) << "no report 5";
  });
  EXPECT_TRUE(Clean(run));
}

TEST(TouchUsbDevice, SendsInputReportsWhenTheModelHasThemDue) {
  auto run = RunVirtual([](sim::Machine&) {
    auto touch = std::make_shared<TouchUsbDevice>();
    OnBus bus(touch);
    // A second model, given the same touch, supplies the expected bytes, so the test does not
    // spell out the report's format.
    kr::touch_controller::TouchController model;
    model.Touch(400, 300, 0);
    const auto down = model.CurrentReport().Bytes();
    // A reader is waiting when the finger comes down at t.
    struct Reader {
      OnBus* bus;
      Bytes report = Bytes(8);
      Outcome outcome;
      int64_t at_us = 0;
    } first{&bus};
    // The thread works on `first` and on the bus through plain pointers to this stack frame. The
    // main thread touches neither until it has waited for the thread to end.
    HANDLE reader = CreateThread(nullptr, 0, [](LPVOID p) WINAPI -> DWORD {
      auto* r = static_cast<Reader*>(p);
      r->outcome = r->bus->Interrupt(0x81, &r->report);
      r->at_us = NowUs();
      return 0;
    }, &first, 0, nullptr);
    // Gives the reader time to have its transfer pending, so that the time measured is that of the
    // touch and not of the thread's start.
    Sleep(3);
    const int64_t t = NowUs();
    touch->Touch(400, 300);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    EXPECT_EQ(first.outcome, (Outcome{5, USB_NO_ERROR}));
    // The report goes out in the next 1-ms frame after the touch.
    EXPECT_EQ(first.at_us, t + 1000);
    EXPECT_EQ(first.report, Bytes(down.begin(), down.end()));
    // While touched, at the model's 100 reports a second; one report at lift-off.
    Bytes report(8);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{5, USB_NO_ERROR}));
    // 100 reports a second are 10 ms apart: 1000 + 10000 us after t.
    EXPECT_EQ(NowUs(), t + 11000);
    Sleep(4);
    touch->Lift();
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{5, USB_NO_ERROR}));
    // The lift comes 4 ms after the last report, at t + 15000, and its report goes out one frame
    // later. Waiting for the regular 10 ms step would have given t + 21000.
    EXPECT_EQ(NowUs(), t + 16000);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(bus.Interrupt(0x81, &report, 50).error, static_cast<DWORD>(USB_NOT_COMPLETE_ERROR)) << "then silence";
  });
  EXPECT_TRUE(Clean(run));
}

// A configuration and what the descriptors must then say. The two `extra` fields count the
// class-specific bytes the stack found after the interface and after the endpoint descriptor: the
// 9-byte HID descriptor shows up in one or the other. A string index of 0 means that there is no
// such string.
struct LayoutRow {
  const char* what;
  TouchUsbConfig config;
  uint8_t subclass;
  DWORD interface_extra;
  DWORD endpoint_extra;
  uint8_t interval;
  uint8_t attributes;
  uint8_t string_indexes[3];
};

// Starts from the defaults and applies the change, so a row names only the settings in which it
// differs.
TouchUsbConfig Config(std::function<void(TouchUsbConfig&)> change) {
  TouchUsbConfig c;
  change(c);
  return c;
}

TEST(TouchUsbDevice, ItsDescriptorsFollowItsConfiguration) {
  const LayoutRow rows[] = {
      {"the defaults", {}, 0, 9, 0, 1, 0x80, {1, 2, 3}},
      {"boot subclass, HID descriptor after the endpoint, 8 ms, remote wakeup", Config([](TouchUsbConfig& c) {
         c.subclass = 1;
         // Moves the HID descriptor's 9 bytes from the interface's extra bytes to the endpoint's.
         c.hid_after_endpoint = true;
         c.interval_ms = 8;
         // Adds bit 0x20 to the attributes: 0x80 becomes 0xA0.
         c.remote_wakeup = true;
       }),
       1, 0, 9, 8, 0xA0, {1, 2, 3}},
      {"no strings", Config([](TouchUsbConfig& c) { c.manufacturer = c.product = c.serial_number = std::nullopt; }), 0, 9, 0,
       1, 0x80, {0, 0, 0}},
  };
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(row.what);
    auto run = RunVirtual([&](sim::Machine&) {
      OnBus bus(std::make_shared<TouchUsbDevice>(row.config));
      const USB_INTERFACE& i = bus.Interface(0);
      EXPECT_EQ(i.Descriptor.bInterfaceClass, 3);
      EXPECT_EQ(i.Descriptor.bInterfaceSubClass, row.subclass);
      EXPECT_EQ(i.cbExtra, row.interface_extra);
      // Must hold before lpEndpoints[0] is read: an interface without endpoints has a null pointer
      // there.
      ASSERT_EQ(i.Descriptor.bNumEndpoints, 1);
      EXPECT_EQ(i.lpEndpoints[0].cbExtra, row.endpoint_extra);
      EXPECT_EQ(i.lpEndpoints[0].Descriptor.bEndpointAddress, 0x81);
      EXPECT_EQ(i.lpEndpoints[0].Descriptor.bInterval, row.interval);
      EXPECT_EQ(bus.Info()->lpActiveConfig->Descriptor.bmAttributes, row.attributes);
      const USB_DEVICE_DESCRIPTOR& d = bus.Info()->Descriptor;
      EXPECT_EQ((std::array<uint8_t, 3>{d.iManufacturer, d.iProduct, d.iSerialNumber}),
                (std::array<uint8_t, 3>{row.string_indexes[0], row.string_indexes[1], row.string_indexes[2]}));
      // Remote wakeup is enabled only where it is offered.
      const DWORD wakeup = bus.Control(0x00, USB_REQUEST_SET_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, nullptr).error;
      // & binds tighter than ?:, so this tests the remote wakeup bit: 0xA0 expects success, 0x80 a
      // stall.
      EXPECT_EQ(wakeup, row.attributes & 0x20 ? USB_NO_ERROR : USB_STALL_ERROR);
    });
    EXPECT_TRUE(Clean(run));
  }
}

TEST(TouchUsbDevice, StringsAreInUsEnglishAndAbsentOnesAreStalled) {
  auto run = RunVirtual([](sim::Machine&) {
    TouchUsbConfig config;
    config.serial_number = std::nullopt;
    OnBus bus(std::make_shared<TouchUsbDevice>(config));
    Bytes languages(255);
    EXPECT_EQ(bus.Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0300, 0, &languages), (Outcome{4, USB_NO_ERROR}));
    // Length 4, type 3, then language 0x0409 with its low byte first. The comparison also relies
    // on Control having cut the 255-byte vector down to the 4 received.
    EXPECT_EQ(languages, (Bytes{4, 3, 0x09, 0x04}));
    Bytes product(255);
    bus.Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0302, 0x0409, &product);
    const std::u16string expected = u"KIRNO USB Touchscreen";
    // Two bytes of length and type, then UTF-16 without a terminator: 21 characters make 44 bytes.
    ASSERT_EQ(product.size(), 2 + 2 * expected.size());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(product.data() + 2), expected.size()), expected);
    Bytes other(255);
    EXPECT_EQ(bus.Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0302, 0x0407, &other).error,
              static_cast<DWORD>(USB_STALL_ERROR))
        << "German";
    EXPECT_EQ(bus.Control(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0303, 0x0409, &other).error,
              static_cast<DWORD>(USB_STALL_ERROR))
        << "no serial number";
  });
  EXPECT_TRUE(Clean(run));
}

TEST(TouchUsbDevice, AcceptsIdleAndProtocolAndAnswersClassRequestsAtItsEndpoint) {
  auto run = RunVirtual([](sim::Machine&) {
    TouchUsbConfig config;
    config.hid_after_endpoint = true;
    auto touch = std::make_shared<TouchUsbDevice>(config);
    OnBus bus(touch);
    // The duration is in the high byte of the value and the report ID in the low one, so 50 << 8
    // sets 50 for report 0.
    EXPECT_EQ(bus.Control(0x21, 0x0A, 50 << 8, 0, nullptr).error, static_cast<DWORD>(USB_NO_ERROR)) << "SET_IDLE";
    EXPECT_EQ(touch->idle_rate(0, 0), 50);
    EXPECT_EQ(bus.Control(0x21, 0x0B, 0, 0, nullptr).error, static_cast<DWORD>(USB_NO_ERROR)) << "SET_PROTOCOL";
    Bytes protocol(1);
    bus.Control(0xA1, 0x03, 0, 0, &protocol);
    EXPECT_EQ(protocol, Bytes{0});
    // Addressed to the interrupt endpoint (recipient 2, index 0x81), as the interface's are.
    Bytes record(37);
    EXPECT_EQ(bus.Control(0xA2, 0x01, kFeatureReport0, 0x81, &record, 0), (Outcome{37, USB_NO_ERROR}));
    // The same request as above in all but its target: an index that names no interface is
    // stalled, not answered for interface 0.
    EXPECT_EQ(bus.Control(0xA1, 0x01, kFeatureReport0, 5, &record, 0).error, static_cast<DWORD>(USB_STALL_ERROR))
        << "no interface 5";
  });
  EXPECT_TRUE(Clean(run));
}

TEST(TouchUsbDevice, AnEndpointHaltedBySetFeatureStallsUntilCleared) {
  auto run = RunVirtual([](sim::Machine&) {
    auto touch = std::make_shared<TouchUsbDevice>();
    OnBus bus(touch);
    EXPECT_EQ(bus.Control(0x02, USB_REQUEST_SET_FEATURE, USB_FEATURE_ENDPOINT_STALL, 0x81, nullptr).error,
              static_cast<DWORD>(USB_NO_ERROR));
    Bytes status(2);
    // Bit 0 of an endpoint's status is its halt, so {1, 0} means halted.
    bus.Control(0x82, USB_REQUEST_GET_STATUS, 0, 0x81, &status);
    EXPECT_EQ(status, (Bytes{1, 0})) << "halted";
    // Put in place before the read, so that the transfer ends because of the halt and not for want
    // of data. The report outlives the stall and is the one read at the end.
    touch->ForceReport(1, 9, 9);
    Bytes report(8);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{0, USB_STALL_ERROR}));
    bus.Control(0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, 0x81, nullptr);
    // The halt has two sides: CLEAR_FEATURE ends it in the device, this ends it in the stack's
    // pipe, which halted when the transfer failed.
    bus.ResetPipe(0x81);
    // The stalled transfer brought 0 bytes and the buffer takes the length received, so it needs
    // its room back.
    report.assign(8, 0);
    EXPECT_EQ(bus.Interrupt(0x81, &report), (Outcome{5, USB_NO_ERROR}));
    EXPECT_EQ(report[1], 9);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(TouchUsbDevice, DescriptorsCanLie) {
  const size_t actual = kr::usb_devices::TouchControllerReportDescriptor().size();
  for (int delta : {10, -10}) {
    SCOPED_TRACE("report descriptor length off by " + std::to_string(delta));
    auto run = RunVirtual([&](sim::Machine&) {
      TouchUsbConfig config;
      config.lies.report_length_delta = delta;
      OnBus bus(std::make_shared<TouchUsbDevice>(config));
      const BYTE* hid = bus.Interface(0).lpbExtra;
      // Bytes 7 and 8 of the HID descriptor hold the report descriptor's length, low byte first.
      const size_t declared = hid[7] | hid[8] << 8;
      // With -10 the sum is unsigned and wraps around, which still gives actual - 10.
      EXPECT_EQ(declared, actual + delta);
      Bytes report(declared);
      const Outcome o = bus.Control(0x81, USB_REQUEST_GET_DESCRIPTOR, 0x2200, 0, &report);
      // Declared 10 too long, the answer ends early at the real length; declared 10 too short, the
      // request itself cuts it.
      EXPECT_EQ(o.bytes, std::min(declared, actual)) << "the device sends what it has";
    });
    EXPECT_TRUE(Clean(run));
  }
  auto run = RunVirtual([](sim::Machine&) {
    TouchUsbConfig config;
    config.lies.hid_descriptor_length = 6;
    config.lies.omit_endpoint = true;
    OnBus bus(std::make_shared<TouchUsbDevice>(config));
    const USB_INTERFACE& i = bus.Interface(0);
    EXPECT_EQ(i.cbExtra, 6u);
    EXPECT_EQ(i.lpbExtra[0], 6);
    EXPECT_EQ(i.Descriptor.bNumEndpoints, 0);
    EXPECT_EQ(i.lpEndpoints, nullptr);
    Bytes report(8);
    // A default Outcome has ~0 in both fields, which tells a transfer that was not issued from one
    // that failed with 0 bytes.
    EXPECT_EQ(bus.Interrupt(0x81, &report), Outcome{}) << "no pipe to a missing endpoint";
  });
  EXPECT_TRUE(Clean(run));
}

}  // namespace
