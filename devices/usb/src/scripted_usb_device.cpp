#include "usb_devices/scripted_usb_device.h"

#include <algorithm>
#include <cstring>
#include "kernel/locks.h"

namespace kr::usb_devices {
namespace {

constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetConfiguration = 0x08;
constexpr uint8_t kGetInterface = 0x0A;
constexpr uint8_t kHidGetReport = 0x01;
constexpr uint8_t kHidGetIdle = 0x02;
constexpr uint8_t kHidGetProtocol = 0x03;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kClass = 0x20;
constexpr size_t kLogLimit = 4096;

sim::UsbReply Send(std::span<const uint8_t> bytes, std::span<uint8_t> data) {
  const size_t n = std::min(bytes.size(), data.size());
  if (n != 0) std::memcpy(data.data(), bytes.data(), n);
  return {sim::UsbHandshake::kAck, n};
}

sim::UsbReply Stall() { return {sim::UsbHandshake::kStall, 0}; }

}  // namespace

ScriptedUsbDevice::ScriptedUsbDevice(DeviceScript script) : script_(std::move(script)) {
  used_.assign(script_.answers.size(), 0);
  // The HID descriptors of the configuration block: the first one after each interface
  // descriptor. Lengths are the descriptors' own; a zero or overlong length ends the walk.
  const std::vector<uint8_t>& c = script_.configuration;
  std::optional<uint8_t> interface;
  for (size_t at = 0; at + 2 <= c.size();) {
    const size_t length = c[at];
    if (length < 2 || at + length > c.size()) break;
    if (c[at + 1] == 0x04 && length >= 3) interface = c[at + 2];
    if (c[at + 1] == 0x21 && interface && !found_hid_.contains(*interface)) {
      found_hid_[*interface].assign(c.begin() + static_cast<ptrdiff_t>(at),
                                    c.begin() + static_cast<ptrdiff_t>(at + length));
    }
    at += length;
  }
}

void ScriptedUsbDevice::Connect(sim::UsbBusLink* link) {
  sim::MutexLock lk(mu_);
  link_ = link;
  if (link != nullptr) plugged_us_ = link->NowUs();
}

std::vector<sim::UsbSetup> ScriptedUsbDevice::Requests() const {
  sim::MutexLock lk(mu_);
  return requests_;
}

size_t ScriptedUsbDevice::ReportsSent() const {
  sim::MutexLock lk(mu_);
  return sent_count_;
}

sim::UsbReply ScriptedUsbDevice::Control(const sim::UsbSetup& s, std::span<uint8_t> data, int64_t) {
  sim::MutexLock lk(mu_);
  if (requests_.size() < kLogLimit && naked_ != s) requests_.push_back(s);
  naked_.reset();
  for (size_t i = 0; i < script_.answers.size(); ++i) {
    const ScriptedAnswer& a = script_.answers[i];
    if (a.request_type != s.request_type || a.request != s.request || a.value != s.value) continue;
    if (a.index && *a.index != s.index) continue;
    if (a.uses != 0 && used_[i] >= a.uses) continue;
    ++used_[i];
    switch (a.kind) {
      case ScriptedAnswer::Kind::kData:
        return s.DeviceToHost() ? Send(a.data, data) : sim::UsbReply{sim::UsbHandshake::kAck, 0};
      case ScriptedAnswer::Kind::kAck:
        if (s.request == kSetConfiguration && (s.request_type & kTypeMask) == 0) {
          Configure(static_cast<uint8_t>(s.value));
        }
        return {sim::UsbHandshake::kAck, 0};
      case ScriptedAnswer::Kind::kStall:
        return Stall();
      case ScriptedAnswer::Kind::kNakForever:
        naked_ = s;
        return {sim::UsbHandshake::kNak, 0};
    }
  }
  return Own(s, data);
}

sim::UsbReply ScriptedUsbDevice::Own(const sim::UsbSetup& s, std::span<uint8_t> data) {
  const uint8_t type = s.request_type & kTypeMask;
  if (type == 0 && s.request == kGetDescriptor && s.DeviceToHost()) return Descriptor(s, data);
  if (!s.DeviceToHost()) {
    if (type == 0 && s.request == kSetConfiguration) Configure(static_cast<uint8_t>(s.value));
    return {sim::UsbHandshake::kAck, 0};
  }
  const uint8_t zero[2] = {0, 0};
  if (type == 0) {
    if (s.request == kGetConfiguration) return Send(std::span(&configuration_, 1), data);
    if (s.request == kGetStatus) return Send(zero, data);
    if (s.request == kGetInterface) return Send(std::span(zero, 1), data);
  }
  if (type == kClass) {
    const uint8_t report_protocol = 1;
    if (s.request == kHidGetIdle) return Send(std::span(zero, 1), data);
    if (s.request == kHidGetProtocol) return Send(std::span(&report_protocol, 1), data);
    if (s.request == kHidGetReport) return Stall();
  }
  return Stall();
}

void ScriptedUsbDevice::Configure(uint8_t value) {
  configuration_ = value;
  // The endpoints said they had nothing coming while unconfigured.
  if (link_ != nullptr) link_->DataReady();
}

const std::vector<uint8_t>* ScriptedUsbDevice::HidDescriptorOf(uint8_t interface) {
  if (auto it = script_.hid.find(interface); it != script_.hid.end()) return &it->second;
  if (auto it = found_hid_.find(interface); it != found_hid_.end()) return &it->second;
  return nullptr;
}

sim::UsbReply ScriptedUsbDevice::Descriptor(const sim::UsbSetup& s, std::span<uint8_t> data) {
  const uint8_t kind = static_cast<uint8_t>(s.value >> 8);
  const uint8_t index = static_cast<uint8_t>(s.value);
  const uint8_t interface = static_cast<uint8_t>(s.index);
  const std::vector<uint8_t>* bytes = nullptr;
  switch (kind) {
    case 0x01:
      bytes = &script_.device_descriptor;
      break;
    case 0x02:
      bytes = &script_.configuration;
      break;
    case 0x03:
      if (auto it = script_.strings.find(index); it != script_.strings.end()) bytes = &it->second;
      break;
    case 0x21:
      bytes = HidDescriptorOf(interface);
      break;
    case 0x22:
      if (auto it = script_.report_descriptors.find(interface); it != script_.report_descriptors.end()) {
        bytes = &it->second;
      }
      break;
    default:
      break;
  }
  if (bytes == nullptr || (kind != 0x01 && kind != 0x02 && bytes->empty())) return Stall();
  return Send(*bytes, data);
}

size_t ScriptedUsbDevice::NextReport(uint8_t endpoint) {
  size_t& at = cursor_[endpoint];
  while (at < script_.reports.size() && script_.reports[at].endpoint != endpoint) ++at;
  return at;
}

sim::UsbReply ScriptedUsbDevice::In(uint8_t endpoint, std::span<uint8_t> packet, int64_t frame_us) {
  sim::MutexLock lk(mu_);
  if (configuration_ == 0 && !script_.send_before_configuration) return {sim::UsbHandshake::kNak, 0};
  const size_t i = NextReport(endpoint);
  if (i >= script_.reports.size() || DueUs(script_.reports[i]) > frame_us) return {sim::UsbHandshake::kNak, 0};
  const std::vector<uint8_t>& bytes = script_.reports[i].bytes;
  const size_t n = std::min(bytes.size(), packet.size());
  if (n != 0) std::memcpy(packet.data(), bytes.data(), n);
  ++cursor_[endpoint];
  ++sent_count_;
  return {sim::UsbHandshake::kAck, bytes.size()};
}

int64_t ScriptedUsbDevice::InReadyUs(uint8_t endpoint, int64_t) {
  sim::MutexLock lk(mu_);
  if (configuration_ == 0 && !script_.send_before_configuration) return INT64_MAX;
  const size_t i = NextReport(endpoint);
  return i < script_.reports.size() ? DueUs(script_.reports[i]) : INT64_MAX;
}

}  // namespace kr::usb_devices
