// Captures of hid-recorder (hid-tools), the text format in which HID devices are recorded on
// Linux, read one line at a time so that a capture of any length takes no more memory than its
// longest line:
//
//   # any comment; hid-recorder writes the decoded descriptor and reports as comments
//   R: 52 05 01 09 02 a1 01 ... c0      the report descriptor: its length, then its bytes in hex
//   N: Vendor Mouse                     the device's name
//   P: usb-0000:00:14.0-1/input0        its physical path (ignored)
//   I: 3 046d c077                      bus, vendor and product ID, in hex
//   D: 0                                the device the following lines are about
//   E: 000000.125000 4 00 01 00 00      an input report at 0.125 s: its length, then its bytes
//
// A report's bytes are those on the wire, with the report ID first when the device uses IDs.
// Event times are in seconds with up to six decimals, counted from the start of the capture; a
// device's never go back, and they are bounded by one day. A capture of several devices gives
// each its lines after a "D: N" line (without one, the lines are device 0's); a reader reads one
// device of it, chosen by its N, and passes over the others' lines. A second "R:" line for one
// device is refused. Every line that breaks these rules is reported with its number and what was
// wrong (a kr::Error with the capture's file and line); the reader stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "kr/result.h"

namespace kr::usb_devices {

inline constexpr int64_t kMaxRecordingUs = int64_t{86'400} * 1'000'000;  // one day

struct RecordingHeader {
  std::vector<uint8_t> report_descriptor;  // empty until an "R:" line is read
  std::optional<std::string> name;         // "N:"
  bool has_identity = false;               // an "I:" line was read
  uint16_t bus = 0;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
};

struct RecordedEvent {
  int64_t time_us = 0;
  std::vector<uint8_t> report;
  size_t line = 0;
};

inline constexpr int kMaxRecordedDevice = 255;  // the highest "D:" read

class RecordingReader {
 public:
  // `file` names the capture in errors.
  explicit RecordingReader(std::istream& in, int device = 0, std::string file = {})
      : in_(in), device_(device), file_(std::move(file)) {}
  // The next "E:" line, reading the header lines before it; false at the end of the capture or
  // at a malformed line (status() then says which, with its line).
  bool NextEvent(RecordedEvent* event);
  const RecordingHeader& header() const { return header_; }
  const kr::Status& status() const { return status_; }

 private:
  bool Fail(std::string message);
  bool Header(char kind, const std::string& rest);
  bool Event(const std::string& rest, RecordedEvent* event);

  std::istream& in_;
  const int device_;    // the device whose lines are read
  const std::string file_;
  int current_ = 0;     // the device of the lines now, by the last "D:"
  size_t line_ = 0;
  bool events_started_ = false;
  int64_t last_us_ = 0;
  RecordingHeader header_;
  kr::Status status_;  // the first malformed line, once read
};

// What a scan of a whole capture found: its header and the extent of its events.
struct RecordingSummary {
  RecordingHeader header;
  size_t events = 0;
  int64_t last_event_us = 0;  // 0 when there are none
  size_t longest_report = 0;
};

// Reads the file once to its end, for device `device` of the capture; an error names the file and
// the line, or no line when the file cannot be read (a directory, a missing file).
kr::Result<RecordingSummary> ScanRecording(const std::filesystem::path& path, int device = 0);
// Reads only the header, up to the device's first event (which is checked too); the summary then
// counts at most that one event.
kr::Result<RecordingSummary> ReadRecordingHeader(const std::filesystem::path& path, int device = 0);

}  // namespace kr::usb_devices
