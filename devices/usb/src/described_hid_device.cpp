#include "usb_devices/described_hid_device.h"

#include <algorithm>

#include "hidparse/description.h"

namespace kr::usb_devices {
namespace {

constexpr uint16_t kMinPacket = 8;
constexpr uint16_t kMaxPacket = 1024;  // the most a USB 2.0 interrupt endpoint carries in one packet
constexpr uint16_t kUnparsedPacket = 64;

}  // namespace

uint16_t InputPacketSize(std::span<const uint8_t> report_descriptor) {
  auto parsed = kr::hidparse::Parse(report_descriptor);
  if (!parsed) return kUnparsedPacket;
  const kr::hidparse::DeviceDescription& d = parsed.value();
  uint16_t largest = 0;
  for (const kr::hidparse::ReportIdInfo& r : d.report_ids) {
    if (r.input_length == 0) continue;
    // The parser counts one byte for the report ID; a device without IDs does not send it.
    largest = std::max<uint16_t>(largest, d.uses_report_ids ? r.input_length : r.input_length - 1);
  }
  return std::clamp<uint16_t>(largest, kMinPacket, kMaxPacket);
}

std::shared_ptr<QueuedHidDevice> MakeDescribedHidDevice(const HidDeviceDescription& description) {
  DeviceIdentity identity;
  identity.vendor_id = description.vendor_id;
  identity.product_id = description.product_id;
  identity.release = description.release;
  identity.product = description.product;
  HidInterfaceConfig layout;
  layout.report_descriptor = description.report_descriptor;
  layout.max_packet = InputPacketSize(description.report_descriptor);
  layout.interval_ms = std::max<uint8_t>(description.interval_ms, 1);
  return std::make_shared<QueuedHidDevice>(std::move(identity), std::vector<HidInterfaceConfig>{std::move(layout)});
}

}  // namespace kr::usb_devices
