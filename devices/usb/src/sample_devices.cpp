/*
 * Assembles ready-to-plug sample devices out of the report descriptors and two small helpers, one
 * for the identity and one for an interface. Devices with feature reports also get initial
 * contents through StoreReport, because a QueuedHidDevice stalls GET_REPORT for a report it has
 * not stored. The caller receives the only reference.
 */
#include "usb_devices/sample_devices.h"

#include "usb_devices/report_descriptors.h"

namespace kr::usb_devices {
namespace {

// The HID report type for features, as it arrives in the high byte of a GET_REPORT or SET_REPORT
// value; StoreReport must use the same number to be found.
constexpr uint8_t kFeature = 3;

HidInterfaceConfig Interface(std::span<const uint8_t> report_descriptor, uint8_t endpoint, uint16_t max_packet,
                           uint8_t interval_ms) {
  HidInterfaceConfig layout;
  layout.report_descriptor.assign(report_descriptor.begin(), report_descriptor.end());
  layout.endpoint_address = endpoint;
  layout.max_packet = max_packet;
  layout.interval_ms = interval_ms;
  return layout;
}

DeviceIdentity Identity(uint16_t vendor_id, uint16_t product_id, std::u16string product) {
  // No serial number, so DeviceDescriptor gives it string index 0, and no remote wakeup, so
  // requests to enable it stall.
  return {vendor_id, product_id, 0x0100, u"KIRNO", std::move(product), std::nullopt, false};
}

}  // namespace

std::shared_ptr<QueuedHidDevice> MakeCompositeKeyboard(const CompositeKeyboardConfig& c) {
  HidInterfaceConfig boot = Interface(BootKeyboardReportDescriptor(), 0x81, c.boot_max_packet, c.interval_ms);
  // Subclass 1 with protocol 1 marks a boot keyboard, which a host can use without parsing the
  // report descriptor.
  boot.subclass = 1;
  boot.protocol = 1;
  // The endpoint must differ from 0x81, since lookup by address returns the first match. Its
  // longest input report, the ID plus 8 bytes, fits in 16.
  HidInterfaceConfig multimedia = Interface(KeyboardConsumerSystemReportDescriptor(), 0x82, 16, c.interval_ms);
  return std::make_shared<QueuedHidDevice>(Identity(c.vendor_id, c.product_id, u"KIRNO Keyboard"),
                                           std::vector<HidInterfaceConfig>{boot, multimedia});
}

std::shared_ptr<QueuedHidDevice> MakeFeatureOnlyDevice(uint16_t vendor_id, uint16_t product_id) {
  auto device = std::make_shared<QueuedHidDevice>(
      Identity(vendor_id, product_id, u"KIRNO Settings Box"),
      std::vector<HidInterfaceConfig>{Interface(FeatureOnlyReportDescriptor(), 0x81, 8, 10)});
  // The device uses report IDs, so each report starts with its ID.
  std::vector<uint8_t> report2(17, 0);
  // 1 ID byte and the 16 data bytes the descriptor declares make 17; report 1 below is 1 + 4 = 5.
  report2[0] = 2;
  device->StoreReport(0, kFeature, 1, {1, 0, 0, 0, 0});
  device->StoreReport(0, kFeature, 2, std::move(report2));
  return device;
}

std::shared_ptr<QueuedHidDevice> MakeTwoCollectionDevice(uint16_t vendor_id, uint16_t product_id) {
  auto device = std::make_shared<QueuedHidDevice>(
      Identity(vendor_id, product_id, u"KIRNO Two-Function Box"),
      std::vector<HidInterfaceConfig>{Interface(TwoVendorCollectionsReportDescriptor(), 0x81, 16, 4)});
  // Only report 2 has a feature part here: its ID and 2 data bytes.
  device->StoreReport(0, kFeature, 2, {2, 0, 0});
  return device;
}

}  // namespace kr::usb_devices
