// Captures in the text format of hid-tools' hid-recorder: one or more HID devices, each with its
// report descriptor, identity and the input reports it sent.
//
//   # a comment
//   D: 0                              the device the lines that follow are about (default 0)
//   R: 7 05 01 09 02 a1 01 c0         report descriptor: its length in bytes, then the bytes in hex
//   N: Vendor Touch Screen            name
//   P: usb-0000:00:14.0-1/input0      physical path
//   I: 3 0eef 0001                    bus (3 is USB), vendor and product ID, in hex
//   E: 0.008000 3 01 ff 00            an input report: seconds.microseconds since the start,
//                                     its length, its bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kr/result.h"

namespace kr::hidparse {

struct RecordedEvent {
  std::int64_t time_us = 0;
  std::vector<std::uint8_t> report;
};

struct RecordedDevice {
  unsigned index = 0;              // its D: number
  std::size_t descriptor_line = 0;  // of its R: line, counted from 1
  std::vector<std::uint8_t> descriptor;
  std::string name;  // N:, empty when absent
  std::string phys;  // P:, empty when absent
  bool has_identity = false;  // an I: line was given
  std::uint16_t bus = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::vector<RecordedEvent> events;  // in the order of the capture
};

// True when a line of the text starts with a capital letter and a colon ("R:", "N:"), which
// no line of hex text does.
bool LooksLikeRecording(std::string_view text);

// The devices of a capture in the order in which they first appear; every one has an R: line.
// The error's file_line is the line of the fault (described: "line 3: R: says 50 bytes, 49 follow").
kr::Result<std::vector<RecordedDevice>> ParseRecording(std::string_view text);

}  // namespace kr::hidparse
