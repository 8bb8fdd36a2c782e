// The standard and HID class requests of HidDevice (the list is in hid_device.h).
#include <usbdi.h>

#include <algorithm>

#include "usb_devices/hid_device.h"

namespace kr::usb_devices {
namespace {

using sim::UsbHandshake;
using sim::UsbReply;

constexpr UsbReply kStall{UsbHandshake::kStall, 0};
constexpr UsbReply kAck{UsbHandshake::kAck, 0};

// HID class requests (HID 1.11, 7.2).
enum HidRequest : uint8_t {
  kGetReport = 0x01,
  kGetIdle = 0x02,
  kGetProtocol = 0x03,
  kSetReport = 0x09,
  kSetIdle = 0x0A,
  kSetProtocol = 0x0B,
};

// A request to the host is answered with at most wLength bytes (the data span's size).
UsbReply Answer(const std::vector<uint8_t>& bytes, std::span<uint8_t> data) {
  // A short request still succeeds with a cut answer: asking for 8 bytes of the 18-byte device
  // descriptor returns the first 8, which already include the default pipe's packet size.
  const size_t n = std::min(bytes.size(), data.size());
  std::copy_n(bytes.begin(), n, data.begin());
  return {UsbHandshake::kAck, n};
}

uint8_t Recipient(const sim::UsbSetup& s) { return s.request_type & 0x1F; }

}  // namespace

// Reached from Control with the lock held, so nothing here or in the methods it calls may take it
// on its own account.
UsbReply HidDevice::Standard(const sim::UsbSetup& s, std::span<uint8_t> data) {
  switch (s.request) {
    case USB_REQUEST_GET_STATUS: {
      // The answer is two bytes. For a device, bit 1 reports remote wakeup; for an endpoint, bit 0
      // reports a halt.
      uint8_t status = 0;
      if (Recipient(s) == USB_REQUEST_FOR_DEVICE && remote_wakeup_enabled_) status = 2;
      auto i = InterfaceOfEndpoint(static_cast<uint8_t>(s.index));
      if (Recipient(s) == USB_REQUEST_FOR_ENDPOINT && i && state_[*i].halted) status = 1;
      return Answer({status, 0}, data);
    }
    case USB_REQUEST_CLEAR_FEATURE: return Feature(s, false);
    case USB_REQUEST_SET_FEATURE: return Feature(s, true);
    case USB_REQUEST_SET_ADDRESS:
      // USB addresses have seven bits.
      address_ = static_cast<uint8_t>(s.value & 0x7F);
      return kAck;
    case USB_REQUEST_GET_DESCRIPTOR: return StandardDescriptor(s, data);
    case USB_REQUEST_GET_CONFIGURATION: return Answer({configuration_}, data);
    case USB_REQUEST_SET_CONFIGURATION:
      // 0 returns the device to the unconfigured state, and 1 is the only configuration value that
      // ConfigurationDescriptor announces.
      if (s.value > 1) return kStall;
      configuration_ = static_cast<uint8_t>(s.value);
      return kAck;
    case USB_REQUEST_GET_INTERFACE:
      // AppendInterface declares only alternate setting 0, so the answer is constant, and
      // SET_INTERFACE below accepts no other value.
      return configuration_ != 0 && s.index < interfaces_.size() ? Answer({0}, data) : kStall;
    case USB_REQUEST_SET_INTERFACE:
      return configuration_ != 0 && s.index < interfaces_.size() && s.value == 0 ? kAck : kStall;
    default: return kStall;
  }
}

UsbReply HidDevice::StandardDescriptor(const sim::UsbSetup& s, std::span<uint8_t> data) {
  // The value packs the type above the index: 0x0302 is type 3, a string, with index 2, the
  // product name.
  const uint8_t type = static_cast<uint8_t>(s.value >> 8);
  const uint8_t index = static_cast<uint8_t>(s.value);
  // HID and report descriptors belong to an interface, so they are served only when the request
  // names one; a device recipient falls through to the switch below.
  if (Recipient(s) != USB_REQUEST_FOR_DEVICE) {
    auto i = TargetInterface(s);
    if (!i) return kStall;
    if (type == kHidDescriptorType) return Answer(HidDescriptor(interfaces_[*i]), data);
    if (type == kReportDescriptorType) return Answer(interfaces_[*i].report_descriptor, data);
    return kStall;
  }
  switch (type) {
    case USB_DEVICE_DESCRIPTOR_TYPE: return Answer(DeviceDescriptor(identity_), data);
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
      return index == 0 ? Answer(ConfigurationDescriptor(identity_, interfaces_), data) : kStall;
    case USB_STRING_DESCRIPTOR_TYPE: {
      if (index == 0) return Answer(LanguageDescriptor(), data);
      // The order must match the indexes handed out by DeviceDescriptor. Pointers avoid copying
      // the strings.
      const std::optional<std::u16string>* strings[] = {&identity_.manufacturer, &identity_.product,
                                                        &identity_.serial_number};
      // Index 0 has returned above and the upper bound is tested first, so index - 1 stays within
      // the array. A string the identity lacks stalls, as does any language but the one
      // LanguageDescriptor lists.
      if (index > 3 || !*strings[index - 1] || s.index != kLanguageUsEnglish) return kStall;
      return Answer(StringDescriptor(**strings[index - 1]), data);
    }
    default: return kStall;
  }
}

UsbReply HidDevice::Feature(const sim::UsbSetup& s, bool set) {
  if (Recipient(s) == USB_REQUEST_FOR_DEVICE && s.value == USB_FEATURE_REMOTE_WAKEUP) {
    // Matches the attributes byte of the configuration: a device that does not announce remote
    // wakeup cannot have it switched on.
    if (!identity_.remote_wakeup) return kStall;
    remote_wakeup_enabled_ = set;
    return kAck;
  }
  if (Recipient(s) == USB_REQUEST_FOR_ENDPOINT && s.value == USB_FEATURE_ENDPOINT_STALL) {
    // The mask drops the direction bit, so 0x00 and 0x80 both mean the default pipe.
    if ((s.index & 0x7F) == 0) return kAck;  // the default pipe cannot be halted
    auto i = InterfaceOfEndpoint(static_cast<uint8_t>(s.index));
    if (!i) return kStall;
    state_[*i].halted = set;
    // While halted, In stalls without calling NextInput, so waiting input stays where it is.
    // Clearing the halt makes it available again, and the bus has to be told.
    if (!set) DataReady();
    return kAck;
  }
  return kStall;
}

UsbReply HidDevice::HidClass(const sim::UsbSetup& s, std::span<uint8_t> data, int64_t frame_us) {
  // Either an interface or one of the endpoints selects the state; anything else stalls before a
  // report method is called.
  auto i = TargetInterface(s);
  if (!i) return kStall;
  InterfaceState& state = state_[*i];
  const uint8_t type = static_cast<uint8_t>(s.value >> 8);
  const uint8_t id = static_cast<uint8_t>(s.value);
  switch (s.request) {
    case kGetReport: {
      // The length may exceed data.size(); Control trims it before the reply leaves.
      auto length = GetReport(*i, type, id, data, frame_us);
      return length ? UsbReply{UsbHandshake::kAck, *length} : kStall;
    }
    case kSetReport: return SetReport(*i, type, id, data, frame_us) ? kAck : kStall;
    case kGetIdle: {
      auto it = state.idle.find(id);
      return Answer({it == state.idle.end() ? uint8_t{0} : it->second}, data);
    }
    case kSetIdle:
      // The high byte is the rate in units of 4 ms and the low byte the report ID: 0x7D02 gives
      // report 2 a rate of 125, or 500 ms.
      state.idle[id] = static_cast<uint8_t>(s.value >> 8);
      return kAck;
    case kGetProtocol: return Answer({state.protocol}, data);
    case kSetProtocol:
      // The two protocols are 0 for boot and 1 for report.
      if (s.value > 1) return kStall;
      state.protocol = static_cast<uint8_t>(s.value);
      return kAck;
    default: return kStall;
  }
}

}  // namespace kr::usb_devices
