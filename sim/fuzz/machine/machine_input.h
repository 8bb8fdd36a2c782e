// The input of krfuzz_machine: one machine session with one hostile USB device, as bytes.
//
// Format, version 1. Every input decodes: a value the input runs out before takes its default
// (in brackets), numbers are little-endian, "r(a..b)" is a number read as ByteReader::Range
// reads it (one byte for up to 256 values, else two, else four: low + raw % span), a "block" is
// a 16-bit length (cut to the block's maximum) and that many bytes, "n(max)" a count byte taken
// modulo max + 1.
//   u8      format version [1]; every value is read as version 1 for now
//   u32     scheduler seed [1]
//   u8      device kind % 4 [3]: 0 none, 1 scripted, 2 described HID, 3 touch controller
//   r(0..5000)  unplug, ms after the plug [300]
//   u8      probe client: bit 0 refuses the collection, bit 1 runs no reader thread [0]
//   u8      probe client's SetReportQueueSize slots, 0 for none [0]
//   n(8)    USB fault rules for the device's port, each:
//             u8 kind % 6 (stall, fail next, refuse next, shorten next, delay next, remove on
//             call), u8 endpoint (with the direction bit; 0 the default pipe), r(1..255) count,
//             value: fail next r(0..31) the USB error; shorten next r(0..64) bytes; delay next
//             r(0..2000) ms; remove on call r(1..2000) the nth call; the others none
//   n(4)    machine fault rules (armed from the plug to the unplug), each:
//             u8 kind % 9 (allocation, thread creation, event creation, library load,
//             registry, device activation, window class, timer, window: sim::FaultKind's
//             kinds of format 1, whatever it holds later), r(0..255) nth call (0: every call)
//   then by device kind:
//   scripted (kr::usb_devices::DeviceScript):
//             block(255) device descriptor, block(2048) configuration block,
//             n(8) strings: u8 index, block(255);  n(4) HID descriptors: u8 interface, block(255);
//             n(4) report descriptors: u8 interface, block(4096);
//             n(16) answers: u8 request type, u8 request, u16 value, u8 flags (bit 0: index
//               follows; bits 1-2: data, ack, stall, NAK for ever), [u16 index], u8 uses
//               (0 every time), block(1024) data;
//             u8 bit 0: reports before SET_CONFIGURATION;
//             n(64) reports: r(0..1000) ms after the previous one, u8 endpoint, block(1024)
//   described HID (kr::usb_devices::HidDeviceDescription):
//             block(4096) report descriptor, u16 vendor [0x2A7E], u16 product [0x0701],
//             u16 release [0x0100], r(1..255) interval ms [1];
//             n(64) input reports: r(0..1000) ms after the previous one, block(1024)
//   touch controller (kr::usb_devices::TouchUsbDevice):
//             u8 flags: bit 0 boot subclass, bit 1 HID descriptor after the endpoint, bit 2
//               remote wakeup, bit 3 no endpoint descriptor (a lie), bit 4 axes exchanged, bit 5
//               X mirrored, bit 6 Y mirrored;
//             r(1..255) interval ms [1], r(0..9) HID descriptor length [9], u8 report
//             descriptor length delta as a signed byte [0], r(0..1000) reports per second [100],
//             r(0..64) panel noise [0];
//             n(16) settings-record fields: u8 field % 24 (the record's fields in record
//               order, ReportId to Reserved33, as format 1 names them), u32 value (cut to
//               the field's width);
//             n(64) steps: r(0..1000) ms after the previous one, u8 op % 3 (touch at (x, y)
//               pixels, lift, forced report with touch state x & 1 at (x, y)), s16 x, s16 y
//   a trailing section, added to version 1 (earlier inputs end before it, or hold bytes there
//   that do not start with its tag, and decode as they did): what the probe client calls of
//   the client table for each collection it is offered (ProbePlan of machine_session.h):
//             u8 'P', u8 'O': the tag; without it the probe calls nothing and all below is
//               the default
//             u8 ops: bits 0-4 PROBE_OP_* of probe_state.h (strings, queue sizes, reports, bad
//               handles, on the reader thread), bit 5 "RemoteWakeup"=1 in the probe's client
//               key, bit 6 "IdleRate" there (the value at the end) [0];
//             u8 index of the indexed string [1], u8 report ID [0], u8 report calls' time
//               limit ms, 255 none [20];
//             n(8) buffer lengths: r(0..1024) each (none: the probe's own set);
//             n(4) queue sizes: r(0..1024) each;
//             u16 "IdleRate" in 4-ms units [0]
// Bounds. Unplug, reports and steps lie within 5 s of machine time; anything due later never
// happens. A feedback tone may last up to 65,535 ms: the tone playing when the removal begins
// holds it up to that long, within the 70 s the session waits; reports handled after it play
// none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine_session.h"
#include "usb_devices/described_hid_device.h"
#include "usb_devices/scripted_usb_device.h"
#include "usb_devices/touch_usb_device.h"

namespace krfuzz::machine {

inline constexpr uint8_t kFormatVersion = 1;
inline constexpr uint32_t kTimeLimitMs = 5000;

enum class DeviceKind : uint8_t { kNone, kScripted, kDescribed, kTouch };

struct TimedReport {
  uint32_t after_ms = 0;  // after the previous one (the first: after the plug)
  uint8_t endpoint = 0x81;
  std::vector<uint8_t> bytes;
};

struct TouchStep {
  enum class Op : uint8_t { kTouch, kLift, kForce };
  uint32_t after_ms = 0;
  Op op = Op::kTouch;
  int16_t x = 0;
  int16_t y = 0;
};

struct TouchInput {
  uint8_t flags = 0;  // as in the format
  uint8_t interval_ms = 1;
  uint8_t hid_descriptor_length = 9;
  int8_t report_length_delta = 0;
  uint32_t reports_per_second = 100;
  uint16_t noise = 0;
  std::vector<std::pair<uint8_t, uint32_t>> fields;  // field index, value
  std::vector<TouchStep> steps;
};

// The trailing section.
struct ProbeOps {
  uint8_t flags = 0;  // as in the format
  uint8_t string_index = 1;
  uint8_t report_id = 0;
  uint8_t timeout_ms = 20;  // 255: none
  std::vector<uint32_t> lengths;
  std::vector<uint32_t> queue_sizes;
  uint16_t idle_rate = 0;  // written with flags bit 6
};

struct MachineInput {
  uint32_t seed = 1;
  DeviceKind kind = DeviceKind::kTouch;
  uint32_t unplug_at_ms = 300;
  uint8_t probe_flags = 0;
  uint8_t probe_queue_slots = 0;
  std::vector<UsbFaultRule> usb_faults;
  std::vector<MachineFaultRule> machine_faults;  // nth only (no sites)
  kr::usb_devices::DeviceScript script;          // scripted (its reports: `reports`)
  bool script_sends_before_configuration = false;
  kr::usb_devices::HidDeviceDescription described{{}, 0x2A7E, 0x0701, 0x0100, std::nullopt, 1};
  std::vector<TimedReport> reports;  // scripted and described
  TouchInput touch;
  std::optional<ProbeOps> probe_ops;  // none: the input ends before the trailing section
};

MachineInput Decode(std::span<const uint8_t> bytes);
std::vector<uint8_t> Encode(const MachineInput& input);
SessionPlan ToPlan(const MachineInput& input);
// One line per part, for the '#' lines of a case.
std::string Describe(const MachineInput& input);
// Describe and every rule and field by name: what a regression case's "# decodes:" line says.
std::string DescribeInDetail(const MachineInput& input);
// Format 1's code of a settings-record field (machine_input.cpp's table); 0 for a name it lacks.
uint8_t SettingsFieldCode(std::string_view name);

}  // namespace krfuzz::machine
