// The descriptors a virtual HID device sends, built from a plain description of it.
//
// A device has one configuration (value 1) whose interfaces are all HID interfaces, each with one
// interrupt IN endpoint and its HID descriptor (HID 1.11, 6.2.1) after the interface descriptor
// or, when asked, after the endpoint descriptor. Strings are in US English (0x0409); string
// indexes are fixed: 1 manufacturer, 2 product, 3 serial number, 0 for one the device lacks.
//
// Lies the descriptors can tell (DescriptorLies), for hosts that must survive them:
//   - a HID descriptor cut short: bLength and the bytes sent stop after hid_descriptor_length
//     bytes (below 9, the wDescriptorLength of the report descriptor is then partly or wholly
//     missing);
//   - a report descriptor length in the HID descriptor that is report_length_delta bytes more or
//     less than the report descriptor the device sends for GET_DESCRIPTOR(report);
//   - a missing endpoint: bNumEndpoints says 1 but no endpoint descriptor follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::usb_devices {

inline constexpr uint16_t kLanguageUsEnglish = 0x0409;
inline constexpr uint8_t kHidDescriptorType = 0x21;
inline constexpr uint8_t kReportDescriptorType = 0x22;

struct DeviceIdentity {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t release = 0x0100;  // bcdDevice
  std::optional<std::u16string> manufacturer;
  std::optional<std::u16string> product;
  std::optional<std::u16string> serial_number;
  bool remote_wakeup = false;  // offered in the configuration's attributes
};

struct DescriptorLies {
  uint8_t hid_descriptor_length = 9;
  int report_length_delta = 0;
  bool omit_endpoint = false;
};

struct HidInterfaceConfig {
  uint8_t subclass = 0;  // 1: boot interface
  uint8_t protocol = 0;  // with subclass 1: 1 keyboard, 2 mouse
  std::vector<uint8_t> report_descriptor;
  uint8_t endpoint_address = 0x81;  // IN
  uint16_t max_packet = 8;
  uint8_t interval_ms = 1;
  bool hid_after_endpoint = false;
  DescriptorLies lies;
};

std::vector<uint8_t> DeviceDescriptor(const DeviceIdentity& identity);
// The whole configuration: configuration, interface, HID and endpoint descriptors.
std::vector<uint8_t> ConfigurationDescriptor(const DeviceIdentity& identity,
                                             const std::vector<HidInterfaceConfig>& interfaces);
// The HID descriptor of one interface as the device sends it, lies included.
std::vector<uint8_t> HidDescriptor(const HidInterfaceConfig& layout);
std::vector<uint8_t> StringDescriptor(std::u16string_view text);
std::vector<uint8_t> LanguageDescriptor();

}  // namespace kr::usb_devices
