// --capture FILE: a hid-recorder capture (hid-tools' text format, hid_recording.h) of every HID
// device a run plugged, the touch controllers included, written as the run ends:
//
//   # krsim --capture: 2 devices
//   D: 0                                  each device: its index, then
//   R: 89 05 0d 09 04 ...                 its report descriptor,
//   N: KIRNO USB Touchscreen              its product string (or "krsim hidN" / "krsim KRUn:"),
//   P: usb-krsim-1/input0                 a physical path naming its USB port,
//   I: 3 2a7e 0101                        bus (3, USB), vendor and product ID
//   D: 0                                  the device of the events below
//   E: 000000.100000 5 01 00 02 00 02     every input report a client driver took from it
//
// An event's time is that of the frame that carried it, counted from the scenario's time 0, so a
// scenario that plugs the capture's device and replays it at its time 0 has every report carried
// in the same frame as in the run that wrote it. The events are kept in a temporary file while
// the run goes on: the capture costs no memory however long the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kr/result.h"

namespace krsim {

struct CapturedDevice {
  std::vector<uint8_t> report_descriptor;
  std::string name;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint32_t port = 0;
};

class CaptureWriter {
 public:
  CaptureWriter();
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Its index, the D: of its lines.
  int AddDevice(CapturedDevice device);
  void Report(int device, int64_t time_us, std::span<const uint8_t> bytes);
  // Writes the whole capture to `path`, or says why it cannot.
  kr::Status Write(const std::filesystem::path& path);

 private:
  std::vector<CapturedDevice> devices_;
  std::FILE* events_ = nullptr;  // the E: and D: lines so far; null when no temporary file could be made
  int last_device_ = -1;
  bool failed_ = false;          // a line could not be kept
};

}  // namespace krsim
