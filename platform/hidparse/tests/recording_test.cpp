// Reading hid-recorder captures: what a capture of two devices holds, and the first fault of a
// bad capture named with its line.
#include <gtest/gtest.h>

#include <string>

#include "hidparse/recording.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

// Feeds hid-recorder text held in string literals to ParseRecording and checks the devices or the
// error that come back, so no capture file is needed. The first test reads one capture whose D:
// lines switch between two devices and checks what each device gathered. The second runs a table
// of bad captures and looks for each expected message in the error's description. The last covers
// LooksLikeRecording, which tells a capture from plain hex text.
TEST(HidRecording, ReadsEveryLineKindOfTwoDevices) {
  const char* capture =
      "# hid-recorder 0.3\n"
      "D: 0\n"
      "R: 7 05 01 09 02 a1 01 c0\n"
      "N: Vendor Mouse é\n"
      "P: usb-0000:00:14.0-1/input0\n"
      "I: 3 046d c077\n"
      "D: 1\n"
      "R: 2 05 0d\n"
      "D: 0\n"
      "E: 000000.000000 3 01 02 03\n"
      "D: 1\n"
      "E: 0.5 1 ff\n"
      "D: 0\n"
      "E: 000001.000250 0\n";
  const auto devices = ParseRecording(capture);
  ASSERT_TRUE(devices.has_value()) << devices.error().Describe();
  ASSERT_EQ(devices.value().size(), 2u);
  const RecordedDevice& mouse = devices.value()[0];
  EXPECT_EQ(mouse.index, 0u);
  // The comment and the D: line count too, so this R: line is the third of the capture.
  EXPECT_EQ(mouse.descriptor_line, 3u);
  EXPECT_EQ(mouse.descriptor, (Bytes{0x05, 0x01, 0x09, 0x02, 0xa1, 0x01, 0xc0}));
  EXPECT_EQ(mouse.name, "Vendor Mouse é");
  EXPECT_EQ(mouse.phys, "usb-0000:00:14.0-1/input0");
  EXPECT_TRUE(mouse.has_identity);
  EXPECT_EQ(mouse.bus, 3);
  EXPECT_EQ(mouse.vendor_id, 0x046d);
  EXPECT_EQ(mouse.product_id, 0xc077);
  // Both events belong to device 0 although lines of device 1 stand between them: an E: line goes
  // to the device that the latest D: line chose.
  ASSERT_EQ(mouse.events.size(), 2u);
  EXPECT_EQ(mouse.events[0].time_us, 0);
  EXPECT_EQ(mouse.events[0].report, (Bytes{1, 2, 3}));
  // 1 second and 250 microseconds: 1 * 1000000 + 250.
  EXPECT_EQ(mouse.events[1].time_us, 1000250);
  EXPECT_TRUE(mouse.events[1].report.empty());
  const RecordedDevice& pad = devices.value()[1];
  EXPECT_EQ(pad.index, 1u);
  EXPECT_EQ(pad.descriptor, (Bytes{0x05, 0x0d}));
  EXPECT_FALSE(pad.has_identity);
  ASSERT_EQ(pad.events.size(), 1u);
  EXPECT_EQ(pad.events[0].time_us, 500000);  // "0.5": tenths, not microseconds
}

TEST(HidRecording, NamesTheLineOfTheFirstFault) {
  // The 70000 row has no bytes after the length, so the limit must be tested before the byte
  // count, or the message would be that 0 follow. A device without an R: line is reported with no
  // line number, as only the end of the capture proves it.
  const std::pair<const char*, const char*> kCases[] = {
      {"R: 3 05 01\n", "line 1: R: says 3 bytes, 2 follow"},
      {"R: 1 05 01\n", "line 1: R: says 1 bytes, 2 follow"},
      {"R: x 05\n", "line 1: R: 'x' is not a length"},
      {"R: 1 5\n", "line 1: R: '5' is not a hex byte"},
      {"R: 1 0x05\n", "line 1: R: '0x05' is not a hex byte"},
      {"R: 70000\n", "line 1: R: 70000 bytes exceed the limit of 65535"},
      {"R: 1 05\nR: 1 05\n", "line 2: a second R: line for device 0 (the first is on line 1)"},
      {"R: 1 05\nI: 3 046d\n", "line 2: I: '' is not a 16-bit hex number"},
      {"R: 1 05\nI: 3 10000 1\n", "line 2: I: '10000' is not a 16-bit hex number"},
      {"R: 1 05\nI: 3 1 2 4\n", "line 2: I: '4' after BUS VENDOR PRODUCT"},
      {"R: 1 05\nE: -1.0 1 00\n", "line 2: E: '-1.0' is not a time in seconds"},
      {"R: 1 05\nE: 1.0000001 1 00\n", "line 2: E: '1.0000001' is not a time"},
      {"R: 1 05\nE: 0.1 2 00\n", "line 2: E: says 2 bytes, 1 follow"},
      {"D: one\n", "line 1: D: 'one' is not a device number"},
      {"R: 1 05\n\n# note\nX: 1\n", "line 4: unknown line kind 'X:'"},
      {"R: 1 05\n05 01\n", "line 2: '05 01' is not a hid-recorder line"},
      {"N: a name\n", "device 0 has no R: line"},
      {"R: 1 05\nD: 2\nE: 0.1 1 00\n", "device 2 has no R: line"},
      {"# only a comment\n", "no R: line (report descriptor) in the recording"},
  };
  for (const auto& [capture, message] : kCases) {
    SCOPED_TRACE(capture);
    const auto devices = ParseRecording(capture);
    ASSERT_FALSE(devices.has_value());
    // A substring search, so a row may give just part of the message.
    EXPECT_NE(devices.error().Describe().find(message), std::string::npos) << devices.error().Describe();
  }
}

TEST(HidRecording, IsToldFromHexText) {
  EXPECT_TRUE(LooksLikeRecording("# capture\nR: 1 05\n"));
  EXPECT_TRUE(LooksLikeRecording("  N: only a name"));
  // The R: here comes after hex bytes and inside a comment, so it must not count.
  EXPECT_FALSE(LooksLikeRecording("05 01 09 02 // Usage Page: Generic Desktop\n# R: in a comment\n"));
  EXPECT_FALSE(LooksLikeRecording("0x05, 0x01,"));
}

}  // namespace
}  // namespace kr::hidparse::testing
