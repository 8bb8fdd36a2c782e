// Virtual HID devices other than the touch controller, for tests with other interfaces and
// several clients. Every one is a QueuedHidDevice: the caller queues its input reports.
#pragma once

#include <cstdint>
#include <memory>

#include "usb_devices/queued_hid_device.h"

namespace kr::usb_devices {

// A composite keyboard. Interface 0: boot keyboard (subclass 1, protocol 1, no report IDs,
// endpoint 0x81, 8-byte packets as boot keyboards have). Interface 1: keyboard, consumer and
// system control with report IDs 1, 2, 3 (endpoint 0x82, 16-byte packets).
struct CompositeKeyboardConfig {
  uint16_t vendor_id = 0x2A7E;  // fictional
  uint16_t product_id = 0x0201;
  uint8_t interval_ms = 10;
  uint16_t boot_max_packet = 8;
};
inline constexpr size_t kBootKeyboardInterface = 0;
inline constexpr size_t kMultimediaInterface = 1;
inline constexpr uint8_t kKeyboardReportId = 1;
inline constexpr uint8_t kConsumerReportId = 2;
inline constexpr uint8_t kSystemReportId = 3;
std::shared_ptr<QueuedHidDevice> MakeCompositeKeyboard(const CompositeKeyboardConfig& config = {});

// One HID interface with feature reports 1 (4 data bytes) and 2 (16) and no input report; its
// interrupt endpoint (required of a HID interface) never sends. Both reports start as zeros
// after their ID.
std::shared_ptr<QueuedHidDevice> MakeFeatureOnlyDevice(uint16_t vendor_id = 0x2A7E, uint16_t product_id = 0x0301);

// One HID interface with two vendor-defined top-level collections: input report 1 (4 data bytes)
// in the first, input report 2 (8) and feature report 2 (2) in the second; endpoint 0x81 with
// 16-byte packets every 4 ms.
std::shared_ptr<QueuedHidDevice> MakeTwoCollectionDevice(uint16_t vendor_id = 0x2A7E, uint16_t product_id = 0x0401);

}  // namespace kr::usb_devices
