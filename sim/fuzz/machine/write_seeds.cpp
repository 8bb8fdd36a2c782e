// krfuzz_machine_seeds DIR: writes the seed corpus of krfuzz_machine into DIR, each seed an input
// in the format of machine_input.h:
//   - every real descriptor of $KR_SHARED_DIR/hid-descriptors/descriptors.json (default: ../shared
//     beside the source tree) as a described HID device with a few input reports, and every
//     eighth one also as a scripted device with the same descriptors;
//   - the project's own devices: the touch controller (plain, touched, with descriptor lies, with
//     odd settings-record values) and the sample devices of devices/usb as scripted devices,
//     their descriptors read from the devices themselves;
//   - the touch controller under each kind of USB and machine fault, and removed early;
//   - the probe client calling the client table (the trailing section of the format).
// krfuzz_machine_seeds --cases DIR writes the hand-made regression cases (.case text) instead.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <usbdi.h>

#include <nlohmann/json.hpp>

#include "kernel/paths.h"
#include "machine_input.h"
#include "oracles.h"
#include "usb_devices/report_descriptors.h"
#include "usb_devices/sample_devices.h"
#include "usb_devices/touch_usb_device.h"

namespace {

using namespace krfuzz::machine;
using kr::usb_devices::DeviceScript;
using Bytes = std::vector<uint8_t>;
using Step = TouchStep::Op;
using FaultKind = krfuzz::UsbFaultRule::Kind;

// GET_DESCRIPTOR to the device itself, outside any bus; empty when stalled.
Bytes Ask(sim::VirtualUsbDevice& device, uint8_t request_type, uint16_t value, uint16_t index, uint16_t length) {
  Bytes data(length);
  sim::UsbReply reply = device.Control({request_type, 0x06, value, index, length}, data, 0);
  if (reply.handshake != sim::UsbHandshake::kAck) return {};
  data.resize(std::min<size_t>(reply.length, length));
  return data;
}

// A device's descriptors as a script: device, configuration, strings 0-3, and the report
// descriptor of every interface in the configuration.
DeviceScript Capture(sim::VirtualUsbDevice& device) {
  DeviceScript s;
  s.device_descriptor = Ask(device, 0x80, 0x0100, 0, 18);
  Bytes head = Ask(device, 0x80, 0x0200, 0, 9);
  const uint16_t total = head.size() >= 4 ? static_cast<uint16_t>(head[2] | head[3] << 8) : 9;
  s.configuration = Ask(device, 0x80, 0x0200, 0, total);
  for (uint8_t i = 0; i < 4; ++i) {
    Bytes string = Ask(device, 0x80, static_cast<uint16_t>(0x0300 | i), i == 0 ? 0 : 0x0409, 255);
    if (!string.empty()) s.strings[i] = string;
  }
  const Bytes& c = s.configuration;
  for (size_t at = 0; at + 2 <= c.size() && c[at] >= 2; at += c[at]) {
    if (c[at + 1] == 0x04 && at + 2 < c.size()) {
      const uint8_t interface = c[at + 2];
      s.report_descriptors[interface] = Ask(device, 0x81, 0x2200, interface, 4096);
    }
  }
  return s;
}

// Three input reports of `size` bytes: zeros, a pattern, all ones, 8 ms apart.
std::vector<TimedReport> Reports(size_t size, uint8_t endpoint = 0x81, uint8_t first = 0) {
  std::vector<TimedReport> out;
  for (uint8_t pattern : {0x00, 0x55, 0xFF}) {
    Bytes bytes(size, pattern);
    if (first != 0 && !bytes.empty()) bytes[0] = first;
    out.push_back({8, endpoint, bytes});
  }
  return out;
}

MachineInput Touch(std::vector<TouchStep> steps = {}) {
  MachineInput m;
  m.kind = DeviceKind::kTouch;
  m.touch.steps = std::move(steps);
  return m;
}

std::vector<TouchStep> Tap() { return {{20, Step::kTouch, 400, 300}, {30, Step::kTouch, 410, 305}, {30, Step::kLift, 0, 0}}; }

uint8_t FieldIndex(std::string_view name) { return SettingsFieldCode(name); }

MachineInput Scripted(DeviceScript script, std::vector<TimedReport> reports) {
  MachineInput m;
  m.kind = DeviceKind::kScripted;
  m.script = std::move(script);
  m.reports = std::move(reports);
  return m;
}

struct Seed {
  std::string name;
  MachineInput input;
};

std::vector<Seed> ProjectSeeds() {
  std::vector<Seed> out;
  out.push_back({"touch-plain", Touch()});
  out.push_back({"touch-tap", Touch(Tap())});
  {
    MachineInput m = Touch({{10, Step::kForce, 1, 1}, {5, Step::kForce, 1023, 1023}, {5, Step::kForce, 0, 0}});
    m.touch.reports_per_second = 0;
    out.push_back({"touch-forced", m});
  }
  {
    MachineInput m = Touch(Tap());
    m.touch.flags = 1 | 2 | 4 | 16 | 32;
    m.touch.interval_ms = 10;
    m.touch.noise = 8;
    out.push_back({"touch-boot-exchanged", m});
  }
  for (uint8_t length : {0, 5, 7}) {
    MachineInput m = Touch(Tap());
    m.touch.hid_descriptor_length = length;
    out.push_back({"touch-hid-cut-" + std::to_string(length), m});
  }
  for (int8_t delta : {-20, -1, 7}) {
    MachineInput m = Touch(Tap());
    m.touch.report_length_delta = delta;
    out.push_back({"touch-report-length" + std::to_string(delta), m});
  }
  {
    MachineInput m = Touch(Tap());
    m.touch.flags = 8;
    out.push_back({"touch-no-endpoint", m});
  }
  {
    MachineInput m = Touch(Tap());
    m.touch.fields = {{FieldIndex("xMin"), 1000}, {FieldIndex("xMax"), 10}, {FieldIndex("yCenter"), 0},
                      {FieldIndex("OrientationCode"), 0xFF}, {FieldIndex("FeedbackSound"), 3},
                      {FieldIndex("FeedbackDuration"), 200}, {FieldIndex("ClickMode"), 0xFF},
                      {FieldIndex("NotifyMode"), 0}, {FieldIndex("ToggleOnTime"), 0xFF}};
    out.push_back({"touch-odd-settings", m});
  }
  {
    MachineInput m;
    m.kind = DeviceKind::kDescribed;
    auto descriptor = kr::usb_devices::KeyboardConsumerSystemReportDescriptor();
    m.described.report_descriptor.assign(descriptor.begin(), descriptor.end());
    m.reports = Reports(9, 0x81, kr::usb_devices::kKeyboardReportId);
    for (TimedReport& r : Reports(3, 0x81, kr::usb_devices::kSystemReportId)) m.reports.push_back(r);
    out.push_back({"described-keyboard-consumer-system", m});
  }
  // The probe client calls the whole client table on collections with strings and reports:
  // on the attach with its own lengths and with odd ones, and on its reader thread while
  // the device goes, with "RemoteWakeup" and an idle rate beyond the request's in its key.
  {
    MachineInput m;
    m.kind = DeviceKind::kDescribed;
    auto descriptor = kr::usb_devices::KeyboardConsumerSystemReportDescriptor();
    m.described.report_descriptor.assign(descriptor.begin(), descriptor.end());
    m.reports = Reports(9, 0x81, kr::usb_devices::kKeyboardReportId);
    m.probe_ops = ProbeOps{0x0F, 2, kr::usb_devices::kKeyboardReportId, 20, {}, {1, 7, 1024}};
    out.push_back({"probe-ops", m});
    m.probe_ops = ProbeOps{0x7F, 1, 0, 5, {0, 1, 2, 3, 126, 127, 128, 1024}, {2}, 300};
    m.unplug_at_ms = 40;
    out.push_back({"probe-ops-reader-wakeup", m});
  }
  // The sample devices, and the touch controller, as scripts.
  {
    auto keyboard = kr::usb_devices::MakeCompositeKeyboard();
    std::vector<TimedReport> reports = Reports(8, 0x81);
    for (TimedReport& r : Reports(3, 0x82, kr::usb_devices::kConsumerReportId)) reports.push_back(r);
    out.push_back({"scripted-composite-keyboard", Scripted(Capture(*keyboard), reports)});
  }
  {
    auto device = kr::usb_devices::MakeFeatureOnlyDevice();
    MachineInput m = Scripted(Capture(*device), {});
    m.script.answers.push_back({0xA1, 0x01, 0x0301, std::nullopt, kr::usb_devices::ScriptedAnswer::Kind::kData,
                                {1, 2, 3, 4, 5}, 0});
    out.push_back({"scripted-feature-only", m});
    m.probe_ops = ProbeOps{0x07, 3, 1, 50, {1, 5, 6, 17, 18, 255}, {}};
    out.push_back({"scripted-feature-only-probe-ops", m});
    // Report requests that the device never answers, made without a time limit on the
    // reader thread: the removal has to end them.
    m.script.answers.insert(m.script.answers.begin(), {0xA1, 0x01, 0x0301, std::nullopt,
                                                       kr::usb_devices::ScriptedAnswer::Kind::kNakForever, {}, 0});
    m.probe_ops = ProbeOps{0x14, 3, 1, 255, {6}, {}};
    m.unplug_at_ms = 100;
    out.push_back({"scripted-feature-only-probe-ops-nak", m});
  }
  {
    auto device = kr::usb_devices::MakeTwoCollectionDevice();
    std::vector<TimedReport> reports = Reports(5, 0x81, 1);
    for (TimedReport& r : Reports(9, 0x81, 2)) reports.push_back(r);
    out.push_back({"scripted-two-collections", Scripted(Capture(*device), reports)});
  }
  {
    kr::usb_devices::TouchUsbDevice touch;
    DeviceScript script = Capture(touch);
    Bytes record(37, 0);
    script.answers.push_back({0xA1, 0x01, 0x0300, std::nullopt, kr::usb_devices::ScriptedAnswer::Kind::kData,
                              record, 0});
    out.push_back({"scripted-touch", Scripted(script, {{20, 0x81, {1, 0, 2, 0, 2}}, {10, 0x81, {0, 0, 2, 0, 2}}})});
    // A record that sounds a long tone at every touch-down and lift-off, and taps to sound it.
    MachineInput loud = Scripted(script, {});
    Bytes loud_record = record;
    loud_record[22] = 4;     // FeedbackSound: both
    loud_record[25] = 0xFF;  // FeedbackDuration
    loud_record[26] = 0xFF;
    loud.script.answers.back().data = loud_record;
    for (int i = 0; i < 20; ++i) loud.reports.push_back({5, 0x81, {static_cast<uint8_t>(i & 1 ? 0 : 1), 0, 2, 0, 2}});
    out.push_back({"scripted-touch-loud", loud});
    MachineInput refused = Scripted(script, {});
    refused.script.answers.push_back({0x00, 0x09, 1, std::nullopt, kr::usb_devices::ScriptedAnswer::Kind::kStall,
                                      {}, 0});
    out.push_back({"scripted-touch-refuses-configuration", refused});
    MachineInput nak = Scripted(script, {});
    nak.script.answers.push_back({0x81, 0x06, 0x2200, std::nullopt,
                                  kr::usb_devices::ScriptedAnswer::Kind::kNakForever, {}, 0});
    out.push_back({"scripted-touch-naks-report-descriptor", nak});
  }
  // Faults on the touch controller.
  const struct {
    const char* name;
    krfuzz::UsbFaultRule rule;
  } usb_faults[] = {
      {"stall-ep1", {FaultKind::kStall, 0x81, 1, 0}},
      {"fail-ep0", {FaultKind::kFailNext, 0, 2, USB_STALL_ERROR}},
      {"fail-ep1", {FaultKind::kFailNext, 0x81, 3, USB_DEVICE_NOT_RESPONDING_ERROR}},
      {"refuse-ep0", {FaultKind::kRefuseNext, 0, 2, 0}},
      {"refuse-ep1", {FaultKind::kRefuseNext, 0x81, 2, 0}},
      {"shorten-ep0-empty", {FaultKind::kShortenNext, 0, 3, 0}},
      {"shorten-ep1", {FaultKind::kShortenNext, 0x81, 2, 3}},
      {"delay-ep0", {FaultKind::kDelayNext, 0, 2, 100}},
      {"delay-ep1", {FaultKind::kDelayNext, 0x81, 2, 50}},
      {"remove-on-call-3", {FaultKind::kRemoveOnCall, 0, 1, 3}},
      {"remove-on-call-12", {FaultKind::kRemoveOnCall, 0, 1, 12}},
  };
  for (const auto& f : usb_faults) {
    MachineInput m = Touch(Tap());
    m.usb_faults = {f.rule};
    out.push_back({std::string("touch-usb-") + f.name, m});
  }
  for (uint8_t kind = 0; kind < static_cast<uint8_t>(sim::FaultKind::kCount); ++kind) {
    for (uint64_t nth : {1, 3}) {
      MachineInput m = Touch(Tap());
      m.machine_faults = {{static_cast<sim::FaultKind>(kind), nth, {}}};
      out.push_back({"touch-machine-fault-" + std::to_string(kind) + "-" + std::to_string(nth), m});
    }
  }
  for (uint32_t at : {0, 2, 5, 20}) {
    MachineInput m = Touch(Tap());
    m.unplug_at_ms = at;
    out.push_back({"touch-unplug-at-" + std::to_string(at), m});
  }
  MachineInput none;
  none.kind = DeviceKind::kNone;
  out.push_back({"no-device", none});
  return out;
}

std::vector<Seed> SharedSeeds() {
  std::vector<Seed> out;
  const std::filesystem::path file = sim::SharedDir() / "hid-descriptors" / "descriptors.json";
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "krfuzz_machine_seeds: %s is missing; no seeds from real descriptors\n", file.c_str());
    return out;
  }
  const nlohmann::json entries = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!entries.is_array()) return out;
  size_t i = 0;
  for (const auto& entry : entries) {
    if (!entry.contains("bytes_hex") || !entry["bytes_hex"].is_string()) continue;
    Bytes descriptor;
    const std::string hex = entry["bytes_hex"].get<std::string>();
    for (size_t at = 0; at + 1 < hex.size();) {
      if (hex[at] == ' ') {
        ++at;
        continue;
      }
      descriptor.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
      at += 2;
    }
    const std::string id = entry.value("id", "d" + std::to_string(i));
    MachineInput m;
    m.kind = DeviceKind::kDescribed;
    m.described.report_descriptor = descriptor;
    m.reports = Reports(std::min<size_t>(kr::usb_devices::InputPacketSize(descriptor), 64));
    out.push_back({"real-" + id, m});
    if (i++ % 8 == 0) {
      auto device = kr::usb_devices::MakeDescribedHidDevice(m.described);
      out.push_back({"real-scripted-" + id, Scripted(Capture(*device), m.reports)});
    }
  }
  return out;
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool cases = argc == 3 && std::string(argv[1]) == "--cases";
  if (argc != 2 && !cases) {
    std::fprintf(stderr, "usage: %s DIR           writes the seed inputs into DIR\n"
                         "       %s --cases DIR   writes the hand-made regression cases\n", argv[0], argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::vector<Seed> seeds = ProjectSeeds();
  if (!cases) {
    for (Seed& s : SharedSeeds()) seeds.push_back(std::move(s));
  }
  for (const Seed& s : seeds) {
    const Bytes bytes = Encode(s.input);
    bool ok = cases ? [&] {
      std::ofstream out(dir / (s.name + ".case"));
      out << krfuzz::CaseText(bytes, "a hand-made case: " + s.name + "\n" + Describe(s.input) +
                                         "\ndecodes: " + DescribeInDetail(s.input));
      return static_cast<bool>(out);
    }()
                    : Write(dir / s.name, bytes);
    if (!ok) {
      std::fprintf(stderr, "krfuzz_machine_seeds: cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "krfuzz_machine_seeds: %zu %s in %s\n", seeds.size(), cases ? "cases" : "seeds", dir.c_str());
  return 0;
}
