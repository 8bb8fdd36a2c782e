/*
 * Serialises a HID device's identity and interface layouts into the bytes a host reads while
 * enumerating it. No state is kept: each call builds a new vector, and 16-bit fields go through
 * PutWord. ConfigurationDescriptor embeds the result of HidDescriptor, so a distortion set in
 * layout.lies shows up the same way in the configuration and in a separately requested HID
 * descriptor.
 */
#include "usb_devices/descriptors.h"

#include <usbdi.h>

#include <algorithm>

namespace kr::usb_devices {
namespace {

constexpr uint8_t kHidClass = 3;
constexpr uint16_t kBcdUsb = 0x0200;
constexpr uint16_t kBcdHid = 0x0111;

// USB fields are little-endian: 0x0200 goes out as 00 02.
void PutWord(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The endpoint count is fixed at 1, so it still announces an endpoint when lies.omit_endpoint
// drops it from the configuration.
void AppendInterface(std::vector<uint8_t>& out, uint8_t number, const HidInterfaceConfig& layout) {
  out.insert(out.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, number, 0, 1, kHidClass, layout.subclass, layout.protocol, 0});
}

void AppendEndpoint(std::vector<uint8_t>& out, const HidInterfaceConfig& layout) {
  out.insert(out.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, layout.endpoint_address, USB_ENDPOINT_TYPE_INTERRUPT});
  PutWord(out, layout.max_packet);
  out.push_back(layout.interval_ms);
}

}  // namespace

std::vector<uint8_t> DeviceDescriptor(const DeviceIdentity& id) {
  std::vector<uint8_t> d{18, USB_DEVICE_DESCRIPTOR_TYPE};
  PutWord(d, kBcdUsb);
  d.insert(d.end(), {0, 0, 0, 8});  // class given per interface; 8-byte default pipe
  PutWord(d, id.vendor_id);
  PutWord(d, id.product_id);
  PutWord(d, id.release);
  // String indexes 1 to 3 must match the order of the table in HidDevice::StandardDescriptor; 0
  // tells the host there is no such string. The last byte is the number of configurations.
  d.insert(d.end(), {static_cast<uint8_t>(id.manufacturer ? 1 : 0), static_cast<uint8_t>(id.product ? 2 : 0),
                     static_cast<uint8_t>(id.serial_number ? 3 : 0), 1});
  return d;
}

std::vector<uint8_t> HidDescriptor(const HidInterfaceConfig& layout) {
  // Signed, so a negative delta can pass below zero and be clamped: 63 bytes with a delta of -100
  // is declared as 0, not as a wrapped number.
  const int declared = static_cast<int>(layout.report_descriptor.size()) + layout.lies.report_length_delta;
  std::vector<uint8_t> d{9, kHidDescriptorType};
  PutWord(d, kBcdHid);
  d.insert(d.end(), {0, 1, kReportDescriptorType});  // no country; one class descriptor
  PutWord(d, static_cast<uint16_t>(std::clamp(declared, 0, 0xFFFF)));
  // This can only shorten the 9 bytes. A length of 6 cuts off the report descriptor's type and
  // length, and 0 leaves no descriptor at all; the first byte is then rewritten to agree with what
  // remains.
  d.resize(std::min<size_t>(d.size(), layout.lies.hid_descriptor_length));
  if (!d.empty()) d[0] = static_cast<uint8_t>(d.size());
  return d;
}

std::vector<uint8_t> ConfigurationDescriptor(const DeviceIdentity& id, const std::vector<HidInterfaceConfig>& interfaces) {
  const uint8_t attributes = USB_CONFIG_RESERVED_SET | (id.remote_wakeup ? USB_CONFIG_REMOTE_WAKEUP : 0);
  std::vector<uint8_t> c{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, static_cast<uint8_t>(interfaces.size()), 1, 0,
                         attributes, 50};  // 100 mA
  for (size_t i = 0; i < interfaces.size(); ++i) {
    const HidInterfaceConfig& layout = interfaces[i];
    const std::vector<uint8_t> hid = HidDescriptor(layout);
    AppendInterface(c, static_cast<uint8_t>(i), layout);
    if (!layout.hid_after_endpoint) c.insert(c.end(), hid.begin(), hid.end());
    if (!layout.lies.omit_endpoint) AppendEndpoint(c, layout);
    if (layout.hid_after_endpoint) c.insert(c.end(), hid.begin(), hid.end());
  }
  // The total length is known only now, so it replaces the two zeros written above. One plain
  // interface gives 9 + 9 + 9 + 7 = 34 bytes, stored as 22 00 in hex.
  c[2] = static_cast<uint8_t>(c.size() & 0xFF);
  c[3] = static_cast<uint8_t>(c.size() >> 8);
  return c;
}

std::vector<uint8_t> StringDescriptor(std::u16string_view text) {
  // 126 UTF-16 units make 2 + 2 * 126 = 254 bytes; one more would need 256 and overflow the length
  // byte.
  const size_t chars = std::min<size_t>(text.size(), 126);  // bLength is one byte
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * chars), USB_STRING_DESCRIPTOR_TYPE};
  for (size_t i = 0; i < chars; ++i) PutWord(d, text[i]);
  return d;
}

std::vector<uint8_t> LanguageDescriptor() {
  std::vector<uint8_t> d{4, USB_STRING_DESCRIPTOR_TYPE};
  PutWord(d, kLanguageUsEnglish);
  return d;
}

}  // namespace kr::usb_devices
