/*
 * Translates between a byte string and a MachineInput, and turns a MachineInput into the
 * SessionPlan that a session runs. Decode and Encode walk the same sections in the same order: a
 * common head, the fault rules, one device section picked by the kind, then an optional tagged
 * tail. Since the fields carry no markers, a read and its matching write must agree in place,
 * width and range. ToPlan goes one way: it sums relative gaps into absolute times and puts copies
 * of the data into the callbacks that build and drive the device.
 */
#include "machine_input.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "byte_reader.h"
#include "touch_controller/settings_fields.h"

namespace krfuzz::machine {
namespace {

using kr::usb_devices::ScriptedAnswer;
using Kind = UsbFaultRule::Kind;

constexpr size_t kUsbFaults = 8;
constexpr size_t kMachineFaults = 4;
constexpr size_t kStrings = 8;
constexpr size_t kHidDescriptors = 4;
constexpr size_t kReportDescriptors = 4;
constexpr size_t kAnswers = 16;
constexpr size_t kReports = 64;
constexpr size_t kFields = 16;
constexpr uint32_t kGapMs = 1000;
constexpr uint32_t kMaxNth = 255;  // a session makes some tens of calls of a kind

// A count byte wraps instead of being rejected: with a maximum of 8, byte 8 means eight entries
// and byte 9 means none. Input that has run out gives zero, so the list is empty.
size_t Count(ByteReader& in, size_t max) { return in.U8() % (max + 1); }
// Cuts a longer list to the maximum. The callers stop their loops at the same limit, or the count
// would disagree with the entries that follow it.
void Count(ByteWriter& out, size_t n, size_t max) { out.U8(static_cast<uint8_t>(std::min(n, max))); }

// The value range of a USB fault rule of this kind; {0, 0} for none.
std::pair<uint32_t, uint32_t> ValueRange(Kind kind) {
  // The range also fixes how wide the value is in the bytes: 0 to 64 fits one byte, 0 to 2000
  // needs two. Encoder and decoder both ask here, so a changed bound alters the layout of stored
  // inputs, not merely the values.
  switch (kind) {
    case Kind::kFailNext:
      return {0, 31};
    case Kind::kShortenNext:
      return {0, 64};
    case Kind::kDelayNext:
      return {0, 2000};
    case Kind::kRemoveOnCall:
      return {1, 2000};
    default:
      return {0, 0};
  }
}

// The codes of format version 1, frozen: a kind or field added to the machine later does not
// change what a stored input decodes to (it needs a format version of its own to be reached).
constexpr sim::FaultKind kFaultKindCodes[] = {
    sim::FaultKind::kAllocation,       sim::FaultKind::kThreadCreation, sim::FaultKind::kEventCreation,
    sim::FaultKind::kLibraryLoad,      sim::FaultKind::kRegistry,       sim::FaultKind::kDeviceActivation,
    sim::FaultKind::kWindowClass,      sim::FaultKind::kTimer,          sim::FaultKind::kWindow,
};
// The decoder takes a byte modulo this size, so a tenth entry would give stored bytes a new
// meaning: byte 9 is code 0, an allocation fault, with nine kinds but would be code 9 with ten.
static_assert(std::size(kFaultKindCodes) == 9, "format 1 has nine fault kinds");
constexpr const char* kSettingsFieldCodes[] = {
    "ReportId",      "Reserved1",     "xMin",           "xCenter",      "xMax",
    "yMin",          "yCenter",       "yMax",           "OrientationCode", "Reserved15",
    "ClickMode",     "AutoRightButtonMirror", "AutoRightButton", "ToggleOnTime", "ToggleOffTime",
    "NotifyMode",    "HoldTolerance", "FeedbackSound",  "FeedbackTone", "FeedbackDuration",
    "RawAxis1",      "RawAxis2",      "TouchFlag",      "Reserved33",
};
// A field's position is its stored code, taken modulo 24: bytes 20 and 44 both mean RawAxis1.
// Reordering the names would redirect stored values to other fields.
static_assert(std::size(kSettingsFieldCodes) == 24, "format 1 has 24 settings fields");

// Finds the stored code by searching for the kind's position. A kind outside the table yields 0,
// the same as an allocation fault, so such a rule does not survive encoding and decoding.
uint8_t FaultKindCode(sim::FaultKind kind) {
  for (size_t i = 0; i < std::size(kFaultKindCodes); ++i) {
    if (kFaultKindCodes[i] == kind) return static_cast<uint8_t>(i);
  }
  return 0;
}

void DecodeFaults(ByteReader& in, MachineInput& m) {
  for (size_t n = Count(in, kUsbFaults); n > 0; --n) {
    UsbFaultRule r;
    r.kind = static_cast<Kind>(in.U8() % 6);
    r.endpoint = in.U8();
    r.count = in.Range(1, 255, 1);
    auto [low, high] = ValueRange(r.kind);
    // The kind has to be read earlier because it selects this range. For a delay rule the bytes DC
    // 05 are 1500, below the span of 2001, so the delay is 1500 ms. Input that ends here gives the
    // low bound: 1 for remove on call, 0 for the others.
    r.value = in.Range(low, high, low);
    m.usb_faults.push_back(r);
  }
  for (size_t n = Count(in, kMachineFaults); n > 0; --n) {
    MachineFaultRule r;
    r.kind = kFaultKindCodes[in.U8() % std::size(kFaultKindCodes)];
    r.nth = in.Range(0, kMaxNth, 1);
    m.machine_faults.push_back(r);
  }
}

void EncodeFaults(ByteWriter& out, const MachineInput& m) {
  Count(out, m.usb_faults.size(), kUsbFaults);
  for (size_t i = 0; i < std::min(m.usb_faults.size(), kUsbFaults); ++i) {
    const UsbFaultRule& r = m.usb_faults[i];
    out.U8(static_cast<uint8_t>(r.kind));
    out.U8(r.endpoint);
    out.Range(1, 255, r.count);
    auto [low, high] = ValueRange(r.kind);
    out.Range(low, high, r.value);
  }
  Count(out, m.machine_faults.size(), kMachineFaults);
  for (size_t i = 0; i < std::min(m.machine_faults.size(), kMachineFaults); ++i) {
    out.U8(FaultKindCode(m.machine_faults[i].kind));
    out.Range(0, kMaxNth, static_cast<uint32_t>(m.machine_faults[i].nth));
  }
}

// with_endpoint tells whether an endpoint byte sits between the gap and the block. For a given
// device kind it must be the same here and in EncodeReports, or the block's length would be read
// one byte off. Without that byte the endpoint stays at the struct's 0x81.
void DecodeReports(ByteReader& in, MachineInput& m, bool with_endpoint) {
  for (size_t n = Count(in, kReports); n > 0; --n) {
    TimedReport r;
    r.after_ms = in.Range(0, kGapMs, 1);
    if (with_endpoint) r.endpoint = in.U8(0x81);
    r.bytes = in.Block(1024);
    m.reports.push_back(std::move(r));
  }
}

void EncodeReports(ByteWriter& out, const MachineInput& m, bool with_endpoint) {
  Count(out, m.reports.size(), kReports);
  for (size_t i = 0; i < std::min(m.reports.size(), kReports); ++i) {
    out.Range(0, kGapMs, m.reports[i].after_ms);
    if (with_endpoint) out.U8(m.reports[i].endpoint);
    out.Block(m.reports[i].bytes);
  }
}

void DecodeScript(ByteReader& in, MachineInput& m) {
  auto& s = m.script;
  s.device_descriptor = in.Block(255);
  s.configuration = in.Block(2048);
  for (size_t n = Count(in, kStrings); n > 0; --n) {
    // The key is read in a statement of its own: an assignment evaluates its right side first, so
    // a read inside the brackets would take the block before the index. A repeated index replaces
    // the earlier block.
    uint8_t index = in.U8();
    s.strings[index] = in.Block(255);
  }
  for (size_t n = Count(in, kHidDescriptors); n > 0; --n) {
    uint8_t interface = in.U8();
    s.hid[interface] = in.Block(255);
  }
  for (size_t n = Count(in, kReportDescriptors); n > 0; --n) {
    uint8_t interface = in.U8();
    s.report_descriptors[interface] = in.Block(4096);
  }
  for (size_t n = Count(in, kAnswers); n > 0; --n) {
    ScriptedAnswer a;
    a.request_type = in.U8();
    a.request = in.U8();
    a.value = in.U16();
    uint8_t flags = in.U8();
    if ((flags & 1) != 0) a.index = in.U16();
    // The shift binds tighter than the mask, so flags 7 gives 7 >> 1 = 3, then 3 & 3 = 3, the NAK
    // kind, with an index present. With bit 0 clear no index bytes are taken, which keeps "no
    // index" distinct from index 0.
    a.kind = static_cast<ScriptedAnswer::Kind>(flags >> 1 & 3);
    a.uses = in.U8();
    a.data = in.Block(1024);
    s.answers.push_back(std::move(a));
  }
  m.script_sends_before_configuration = (in.U8() & 1) != 0;
  DecodeReports(in, m, true);
}

void EncodeScript(ByteWriter& out, const MachineInput& m) {
  const auto& s = m.script;
  out.Block(s.device_descriptor);
  out.Block(s.configuration);
  // Writes a map as a count and key-block pairs in ascending key order, whatever order the input
  // had: indices 5 then 3 come out as 3 then 5.
  auto blocks = [&out](const std::map<uint8_t, std::vector<uint8_t>>& map, size_t max) {
    Count(out, map.size(), max);
    size_t i = 0;
    for (const auto& [key, bytes] : map) {
      if (i++ == max) break;
      out.U8(key);
      out.Block(bytes);
    }
  };
  blocks(s.strings, kStrings);
  blocks(s.hid, kHidDescriptors);
  blocks(s.report_descriptors, kReportDescriptors);
  Count(out, s.answers.size(), kAnswers);
  for (size_t i = 0; i < std::min(s.answers.size(), kAnswers); ++i) {
    const ScriptedAnswer& a = s.answers[i];
    out.U8(a.request_type);
    out.U8(a.request);
    out.U16(a.value);
    out.U8(static_cast<uint8_t>((a.index ? 1 : 0) | static_cast<uint8_t>(a.kind) << 1));
    if (a.index) out.U16(*a.index);
    out.U8(static_cast<uint8_t>(a.uses));
    out.Block(a.data);
  }
  out.U8(m.script_sends_before_configuration ? 1 : 0);
  EncodeReports(out, m, true);
}

void DecodeDescribed(ByteReader& in, MachineInput& m) {
  auto& d = m.described;
  d.report_descriptor = in.Block(4096);
  d.vendor_id = in.U16(0x2A7E);
  d.product_id = in.U16(0x0701);
  d.release = in.U16(0x0100);
  d.interval_ms = static_cast<uint8_t>(in.Range(1, 255, 1));
  DecodeReports(in, m, false);
}

void EncodeDescribed(ByteWriter& out, const MachineInput& m) {
  const auto& d = m.described;
  out.Block(d.report_descriptor);
  out.U16(d.vendor_id);
  out.U16(d.product_id);
  out.U16(d.release);
  out.Range(1, 255, std::max<uint8_t>(d.interval_ms, 1));
  EncodeReports(out, m, false);
}

void DecodeTouch(ByteReader& in, MachineInput& m) {
  TouchInput& t = m.touch;
  t.flags = in.U8();
  t.interval_ms = static_cast<uint8_t>(in.Range(1, 255, 1));
  t.hid_descriptor_length = static_cast<uint8_t>(in.Range(0, 9, 9));
  t.report_length_delta = static_cast<int8_t>(in.U8());
  t.reports_per_second = in.Range(0, 1000, 100);
  t.noise = static_cast<uint16_t>(in.Range(0, 64, 0));
  for (size_t n = Count(in, kFields); n > 0; --n) {
    uint8_t field = static_cast<uint8_t>(in.U8() % std::size(kSettingsFieldCodes));
    // The full 32 bits are kept here and cut to the field's width in MakeTouch, so encoding gives
    // back the value as it was read. A field may occur more than once; its values are then set in
    // list order.
    t.fields.emplace_back(field, in.U32());
  }
  for (size_t n = Count(in, kReports); n > 0; --n) {
    TouchStep s;
    s.after_ms = in.Range(0, kGapMs, 10);
    s.op = static_cast<TouchStep::Op>(in.U8() % 3);
    s.x = static_cast<int16_t>(in.U16(400));
    s.y = static_cast<int16_t>(in.U16(300));
    t.steps.push_back(s);
  }
}

void EncodeTouch(ByteWriter& out, const MachineInput& m) {
  const TouchInput& t = m.touch;
  out.U8(t.flags);
  out.Range(1, 255, std::max<uint8_t>(t.interval_ms, 1));
  out.Range(0, 9, t.hid_descriptor_length);
  out.U8(static_cast<uint8_t>(t.report_length_delta));
  out.Range(0, 1000, t.reports_per_second);
  out.Range(0, 64, t.noise);
  Count(out, t.fields.size(), kFields);
  for (size_t i = 0; i < std::min(t.fields.size(), kFields); ++i) {
    out.U8(t.fields[i].first);
    out.U32(t.fields[i].second);
  }
  Count(out, t.steps.size(), kReports);
  for (size_t i = 0; i < std::min(t.steps.size(), kReports); ++i) {
    const TouchStep& s = t.steps[i];
    out.Range(0, kGapMs, s.after_ms);
    out.U8(static_cast<uint8_t>(s.op));
    out.U16(static_cast<uint16_t>(s.x));
    out.U16(static_cast<uint16_t>(s.y));
  }
}

constexpr uint8_t kProbeTag[2] = {'P', 'O'};
constexpr size_t kProbeLengths = 8;
constexpr size_t kProbeQueueSizes = 4;
constexpr uint32_t kProbeMaxLength = 1024;
constexpr uint32_t kProbeMaxQueueSize = 1024;
constexpr uint8_t kProbeOpBits = 0x1F;
constexpr uint8_t kProbeRemoteWakeup = 0x20;
constexpr uint8_t kProbeIdleRate = 0x40;
constexpr uint8_t kProbeNoTimeout = 255;

std::optional<ProbeOps> DecodeProbeOps(ByteReader& in) {
  // The tests run left to right, and the length check comes first so that a lone 'P' is refused
  // without reading fallback bytes. After a mismatch one or two bytes are already consumed, which
  // is harmless while Decode reads nothing afterwards; a section added behind this one would start
  // at the wrong place.
  if (in.left() < sizeof kProbeTag || in.U8() != kProbeTag[0] || in.U8() != kProbeTag[1]) return std::nullopt;
  ProbeOps p;
  // From here on missing bytes are tolerated: a bare tag yields a present block with string index
  // 1, time limit 20 and empty lists, which is not the same as no block.
  p.flags = in.U8();
  p.string_index = in.U8(1);
  p.report_id = in.U8();
  p.timeout_ms = in.U8(20);
  for (size_t n = Count(in, kProbeLengths); n > 0; --n) p.lengths.push_back(in.Range(0, kProbeMaxLength, 0));
  for (size_t n = Count(in, kProbeQueueSizes); n > 0; --n) p.queue_sizes.push_back(in.Range(0, kProbeMaxQueueSize, 0));
  p.idle_rate = in.U16();
  return p;
}

void EncodeProbeOps(ByteWriter& out, const ProbeOps& p) {
  out.U8(kProbeTag[0]);
  out.U8(kProbeTag[1]);
  out.U8(p.flags);
  out.U8(p.string_index);
  out.U8(p.report_id);
  out.U8(p.timeout_ms);
  Count(out, p.lengths.size(), kProbeLengths);
  for (size_t i = 0; i < std::min(p.lengths.size(), kProbeLengths); ++i) {
    out.Range(0, kProbeMaxLength, std::min(p.lengths[i], kProbeMaxLength));
  }
  Count(out, p.queue_sizes.size(), kProbeQueueSizes);
  for (size_t i = 0; i < std::min(p.queue_sizes.size(), kProbeQueueSizes); ++i) {
    out.Range(0, kProbeMaxQueueSize, std::min(p.queue_sizes[i], kProbeMaxQueueSize));
  }
  out.U16(p.idle_rate);
}

// Spreads the flag bits over the descriptor layout, the descriptor lies and the panel's axes, then
// sets the fields on the finished device. Flags 0x50, for example, are 64 + 16: Y mirrored and
// axes exchanged.
std::shared_ptr<kr::usb_devices::TouchUsbDevice> MakeTouch(const TouchInput& t) {
  kr::usb_devices::TouchUsbConfig c;
  c.subclass = (t.flags & 1) != 0 ? 1 : 0;
  c.hid_after_endpoint = (t.flags & 2) != 0;
  c.remote_wakeup = (t.flags & 4) != 0;
  c.lies.omit_endpoint = (t.flags & 8) != 0;
  c.lies.hid_descriptor_length = t.hid_descriptor_length;
  c.lies.report_length_delta = t.report_length_delta;
  c.interval_ms = std::max<uint8_t>(t.interval_ms, 1);
  c.controller.panel.axes_exchanged = (t.flags & 16) != 0;
  c.controller.panel.x_mirrored = (t.flags & 32) != 0;
  c.controller.panel.y_mirrored = (t.flags & 64) != 0;
  c.controller.panel.noise_raw = t.noise;
  c.controller.reports_per_second = t.reports_per_second;
  auto device = std::make_shared<kr::usb_devices::TouchUsbDevice>(c);
  for (const auto& [code, value] : t.fields) {
    const kr::touch_controller::SettingsField* field =
        kr::touch_controller::FindSettingsField(kSettingsFieldCodes[code % std::size(kSettingsFieldCodes)]);
    if (field == nullptr) continue;  // a field the model no longer has
    uint64_t v = value;
    // The width counts bytes. For width 1 the mask is (1 << 8) - 1 = 0xFF, so 0xFFFFFFFF becomes
    // 255. Width 8 skips the mask because shifting a 64-bit value by 64 is undefined.
    if (field->width < 8) v &= (uint64_t{1} << (8 * field->width)) - 1;
    device->SetField(field->name, v);
  }
  return device;
}

}  // namespace

std::string DescribeInDetail(const MachineInput& m) {
  static const char* const kUsbKinds[] = {"stall", "fail next", "refuse next", "shorten next", "delay next",
                                          "remove on call"};
  static const char* const kMachineKinds[] = {"allocation", "thread creation", "event creation", "library load",
                                              "registry", "device activation", "window class", "timer", "window"};
  // The names are looked up by stored code, not by enumerator value, so they must follow
  // kFaultKindCodes entry for entry. This checks their number, not their order.
  static_assert(std::size(kMachineKinds) == std::size(kFaultKindCodes));
  std::string text = Describe(m);
  for (const UsbFaultRule& r : m.usb_faults) {
    text += "; USB " + std::string(kUsbKinds[static_cast<int>(r.kind) % 6]) + " endpoint " +
            std::to_string(r.endpoint) + " count " + std::to_string(r.count) + " value " + std::to_string(r.value);
  }
  for (const MachineFaultRule& r : m.machine_faults) {
    text += "; " + std::string(kMachineKinds[FaultKindCode(r.kind)]) + " fault, nth " + std::to_string(r.nth);
  }
  if (m.kind == DeviceKind::kTouch) {
    for (const auto& [code, value] : m.touch.fields) {
      text += "; field " + std::string(kSettingsFieldCodes[code % std::size(kSettingsFieldCodes)]) + " = " +
              std::to_string(value);
    }
  }
  return text;
}

// The result 0 is also the real code of ReportId, so a caller cannot tell a misspelt name from
// that field. "RawAxis1" gives 20.
uint8_t SettingsFieldCode(std::string_view name) {
  for (size_t i = 0; i < std::size(kSettingsFieldCodes); ++i) {
    if (name == kSettingsFieldCodes[i]) return static_cast<uint8_t>(i);
  }
  return 0;
}

MachineInput Decode(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  MachineInput m;
  in.U8(kFormatVersion);
  m.seed = in.U32(1);
  // Byte 7 gives 7 % 4 = 3, a touch controller. The modulo keeps the value inside the enum, on
  // which the switch below and the name table in Describe rely.
  m.kind = static_cast<DeviceKind>(in.U8(static_cast<uint8_t>(DeviceKind::kTouch)) % 4);
  m.unplug_at_ms = in.Range(0, kTimeLimitMs, 300);
  m.probe_flags = in.U8();
  m.probe_queue_slots = in.U8();
  DecodeFaults(in, m);
  switch (m.kind) {
    case DeviceKind::kScripted:
      DecodeScript(in, m);
      break;
    case DeviceKind::kDescribed:
      DecodeDescribed(in, m);
      break;
    case DeviceKind::kTouch:
      DecodeTouch(in, m);
      break;
    case DeviceKind::kNone:
      break;
  }
  // Stays behind the device section for each kind, no device included, so that inputs without the
  // tag keep their meaning.
  m.probe_ops = DecodeProbeOps(in);
  return m;
}

// Writes a normal form, not the bytes that were decoded: wrapped numbers come out reduced and
// meaningless trailing bytes are gone. With no device, no rules and no tail it makes 12 bytes:
// version 1, seed 4, kind 1, unplug 2, probe 2, two empty counts 2.
std::vector<uint8_t> Encode(const MachineInput& m) {
  ByteWriter out;
  out.U8(kFormatVersion);
  out.U32(m.seed);
  out.U8(static_cast<uint8_t>(m.kind));
  out.Range(0, kTimeLimitMs, std::min(m.unplug_at_ms, kTimeLimitMs));
  out.U8(m.probe_flags);
  out.U8(m.probe_queue_slots);
  EncodeFaults(out, m);
  switch (m.kind) {
    case DeviceKind::kScripted:
      EncodeScript(out, m);
      break;
    case DeviceKind::kDescribed:
      EncodeDescribed(out, m);
      break;
    case DeviceKind::kTouch:
      EncodeTouch(out, m);
      break;
    case DeviceKind::kNone:
      break;
  }
  if (m.probe_ops) EncodeProbeOps(out, *m.probe_ops);
  return out.bytes();
}

namespace {

// What the probe client is told to do: attach and read, and the operations of its ops block.
ProbePlan PlanProbe(const MachineInput& m) {
  ProbePlan probe;
  // These two bits switch things off, so a zero byte, which is also the fallback, gives a client
  // that attaches and reads.
  probe.attach = (m.probe_flags & 1) == 0;
  probe.reader = (m.probe_flags & 2) == 0;
  probe.queue_slots = m.probe_queue_slots;
  if (!m.probe_ops) return probe;
  const ProbeOps& p = *m.probe_ops;
  probe.ops = p.flags & kProbeOpBits;
  probe.remote_wakeup = (p.flags & kProbeRemoteWakeup) != 0;
  probe.string_index = p.string_index;
  probe.report_id = p.report_id;
  probe.op_timeout_ms = p.timeout_ms == kProbeNoTimeout ? 0xFFFFFFFFu : p.timeout_ms;  // HID_NO_TIMEOUT
  probe.lengths = p.lengths;
  probe.queue_sizes = p.queue_sizes;
  // Stays empty unless bit 6 is set, so a requested rate of 0 remains distinct from no rate.
  if ((p.flags & kProbeIdleRate) != 0) probe.idle_rate = p.idle_rate;
  return probe;
}

// A scripted device sends its reports itself, at their times.
void PlanScriptedDevice(const MachineInput& m, SessionPlan& plan) {
  kr::usb_devices::DeviceScript script = m.script;
  script.send_before_configuration = m.script_sends_before_configuration;
  // A running sum turns gaps into times since the plug: gaps of 5 and 1000 give 5 and 1005.
  uint32_t at = 0;
  for (const TimedReport& r : m.reports) {
    at += r.after_ms;
    script.reports.push_back({at, r.endpoint, r.bytes});
  }
  // Captures the script by value, because the factory is kept in the plan and can run after this
  // local is gone.
  plan.device = [script] { return std::make_shared<kr::usb_devices::ScriptedUsbDevice>(script); };
}

// A described device is handed its reports by the session's actions.
void PlanDescribedDevice(const MachineInput& m, SessionPlan& plan) {
  kr::usb_devices::HidDeviceDescription d = m.described;
  plan.device = [d] { return kr::usb_devices::MakeDescribedHidDevice(d); };
  uint32_t at = 0;
  for (const TimedReport& r : m.reports) {
    at += r.after_ms;
    std::vector<uint8_t> bytes = r.bytes;
    plan.actions.push_back({at, [bytes](SessionContext& c) {
                              // The cast is unchecked. It holds because the same plan's factory
                              // makes the device through MakeDescribedHidDevice; these actions
                              // must not be paired with another kind's factory.
                              static_cast<kr::usb_devices::QueuedHidDevice&>(*c.device).QueueInput(0, bytes);
                            }});
  }
}

void Carry(const TouchStep& s, kr::usb_devices::TouchUsbDevice& touch) {
  switch (s.op) {
    case TouchStep::Op::kTouch:
      touch.Touch(s.x, s.y);
      break;
    case TouchStep::Op::kLift:
      touch.Lift();
      break;
    case TouchStep::Op::kForce:
      // x serves twice: its low bit is the touch state and its 16 bits are the coordinate. For x =
      // -5 and y = 700 the state is 1 and x goes out as 65531.
      touch.ForceReport(static_cast<uint8_t>(s.x & 1), static_cast<uint16_t>(s.x), static_cast<uint16_t>(s.y));
      break;
  }
}

// A touch controller's steps are the session's actions.
void PlanTouchDevice(const MachineInput& m, SessionPlan& plan) {
  TouchInput t = m.touch;
  plan.device = [t] { return MakeTouch(t); };
  uint32_t at = 0;
  for (const TouchStep& s : t.steps) {
    at += s.after_ms;
    plan.actions.push_back(
        {at, [s](SessionContext& c) { Carry(s, static_cast<kr::usb_devices::TouchUsbDevice&>(*c.device)); }});
  }
}

}  // namespace

SessionPlan ToPlan(const MachineInput& m) {
  SessionPlan plan;
  plan.seed = m.seed;
  plan.unplug_at_ms = m.unplug_at_ms;
  plan.run_limit_ms = kTimeLimitMs;
  plan.usb_faults = m.usb_faults;
  plan.machine_faults = m.machine_faults;
  plan.probe = PlanProbe(m);
  switch (m.kind) {
    case DeviceKind::kNone: break;
    case DeviceKind::kScripted: PlanScriptedDevice(m, plan); break;
    case DeviceKind::kDescribed: PlanDescribedDevice(m, plan); break;
    case DeviceKind::kTouch: PlanTouchDevice(m, plan); break;
  }
  return plan;
}

std::string Describe(const MachineInput& m) {
  static const char* const kKinds[] = {"no device", "scripted device", "described HID device", "touch controller"};
  char line[160];
  // At most 159 characters and a terminator are written, so a longer text is cut. The buffer is
  // copied into text before the probe part reuses it.
  std::snprintf(line, sizeof line, "seed %u, %s, unplugged at %u ms, %zu USB and %zu machine fault rules, %zu %s",
                m.seed, kKinds[static_cast<int>(m.kind)], m.unplug_at_ms, m.usb_faults.size(),
                m.machine_faults.size(), m.kind == DeviceKind::kTouch ? m.touch.steps.size() : m.reports.size(),
                m.kind == DeviceKind::kTouch ? "steps" : "reports");
  std::string text = line;
  if (m.probe_ops) {
    const ProbeOps& p = *m.probe_ops;
    std::snprintf(line, sizeof line,
                  ", probe ops 0x%02X (string %u, report ID %u, time limit %u, %zu lengths, %zu queue sizes)", p.flags,
                  p.string_index, p.report_id, p.timeout_ms, p.lengths.size(), p.queue_sizes.size());
    text += line;
  }
  return text;
}

}  // namespace krfuzz::machine
