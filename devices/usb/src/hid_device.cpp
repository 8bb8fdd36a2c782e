#include "usb_devices/hid_device.h"

#include <algorithm>
#include <climits>
#include "kernel/locks.h"

namespace kr::usb_devices {

HidDevice::HidDevice(DeviceIdentity identity, std::vector<HidInterfaceConfig> interfaces)
    : identity_(std::move(identity)), interfaces_(std::move(interfaces)), state_(interfaces_.size()) {
  interface_of_endpoint_.fill(-1);
  for (size_t i = interfaces_.size(); i-- > 0;) {
    interface_of_endpoint_[EndpointSlot(interfaces_[i].endpoint_address)] = static_cast<int16_t>(i);
  }
}

void HidDevice::Connect(sim::UsbBusLink* link) {
  sim::UniqueMutexLock lk(mutex());
  link_ = link;
  if (link == nullptr) {  // power is gone: the device starts over when plugged again
    address_ = 0;
    configuration_ = 0;
    remote_wakeup_enabled_ = false;
    state_.assign(interfaces_.size(), {});
  }
}

sim::UsbReply HidDevice::Control(const sim::UsbSetup& setup, std::span<uint8_t> data, int64_t frame_us) {
  sim::UniqueMutexLock lk(mutex());
  sim::UsbReply reply{sim::UsbHandshake::kStall, 0};
  switch ((setup.request_type >> 5) & 3) {
    case 0: reply = Standard(setup, data); break;
    case 1: reply = HidClass(setup, data, frame_us); break;
    default: break;  // vendor and reserved requests: none known
  }
  reply.length = std::min(reply.length, data.size());
  if (!keep_log_) return reply;
  ControlRecord record{setup, {}, reply.handshake, frame_us};
  if (!setup.DeviceToHost()) {
    record.data.assign(data.begin(), data.end());
  } else if (reply.handshake == sim::UsbHandshake::kAck) {
    record.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(reply.length));
  }
  log_.push_back(std::move(record));
  return reply;
}

sim::UsbReply HidDevice::In(uint8_t endpoint, std::span<uint8_t> packet, int64_t frame_us) {
  sim::UniqueMutexLock lk(mutex());
  if (configuration_ == 0) return {sim::UsbHandshake::kNak, 0};
  auto i = InterfaceOfEndpoint(endpoint);
  if (!i || state_[*i].halted) return {sim::UsbHandshake::kStall, 0};
  auto length = NextInput(*i, packet, frame_us);
  if (!length) return {sim::UsbHandshake::kNak, 0};
  return {sim::UsbHandshake::kAck, *length};
}

int64_t HidDevice::InReadyUs(uint8_t endpoint, int64_t now_us) {
  sim::UniqueMutexLock lk(mutex());
  auto i = InterfaceOfEndpoint(endpoint);
  if (!i || state_[*i].halted) return 0;  // answers with a stall in any frame
  return InputReadyUs(*i, now_us);
}

void HidDevice::KeepRequestLog(bool keep) {
  sim::UniqueMutexLock lk(mutex());
  keep_log_ = keep;
  if (!keep) log_.clear();
}

std::vector<ControlRecord> HidDevice::RequestLog() const {
  sim::UniqueMutexLock lk(mutex());
  return log_;
}

uint8_t HidDevice::configuration() const {
  sim::UniqueMutexLock lk(mutex());
  return configuration_;
}

bool HidDevice::remote_wakeup_enabled() const {
  sim::UniqueMutexLock lk(mutex());
  return remote_wakeup_enabled_;
}

uint8_t HidDevice::protocol(size_t interface_index) const {
  sim::UniqueMutexLock lk(mutex());
  return state_.at(interface_index).protocol;
}

uint8_t HidDevice::idle_rate(size_t interface_index, uint8_t report_id) const {
  sim::UniqueMutexLock lk(mutex());
  const auto& idle = state_.at(interface_index).idle;
  auto it = idle.find(report_id);
  if (it == idle.end()) it = idle.find(0);
  return it == idle.end() ? 0 : it->second;
}

std::optional<size_t> HidDevice::GetReport(size_t, uint8_t, uint8_t, std::span<uint8_t>, int64_t) {
  return std::nullopt;
}

bool HidDevice::SetReport(size_t, uint8_t, uint8_t, std::span<const uint8_t>, int64_t) { return false; }

std::optional<size_t> HidDevice::NextInput(size_t, std::span<uint8_t>, int64_t) { return std::nullopt; }

// INT64_MAX means that no input is due at any known time.
int64_t HidDevice::InputReadyUs(size_t, int64_t) { return INT64_MAX; }

// Neither this nor DataReady takes the lock; the caller holds it, as QueuedHidDevice::QueueInput
// does.
int64_t HidDevice::BusNowUs() const { return link_ != nullptr ? link_->NowUs() : 0; }

void HidDevice::DataReady() {
  if (link_ != nullptr) link_->DataReady();
}

std::optional<size_t> HidDevice::TargetInterface(const sim::UsbSetup& s) const {
  // The low five bits name the recipient: 1 is an interface, 2 an endpoint. A request to the
  // device itself has no interface, which makes HidClass stall.
  switch (s.request_type & 0x1F) {
    case 1:
      if ((s.index & 0xFF) < interfaces_.size()) return s.index & 0xFF;
      return std::nullopt;
    case 2: return InterfaceOfEndpoint(static_cast<uint8_t>(s.index));
    default: return std::nullopt;
  }
}

std::optional<size_t> HidDevice::InterfaceOfEndpoint(uint8_t endpoint) const {
  const int16_t slot = interface_of_endpoint_[EndpointSlot(endpoint)];
  if (slot >= 0 && interfaces_[static_cast<size_t>(slot)].endpoint_address == endpoint) {
    return static_cast<size_t>(slot);
  }
  // Not the first one of its slot (an address with reserved bits set shares it): look through all.
  for (size_t i = 0; i < interfaces_.size(); ++i) {
    if (interfaces_[i].endpoint_address == endpoint) return i;
  }
  return std::nullopt;
}

}  // namespace kr::usb_devices
