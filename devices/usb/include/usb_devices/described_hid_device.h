// A HID device known only by its report descriptor and identity, as a capture taken on another
// machine describes it (hid_recording.h), or as a descriptor given byte by byte.
//
// It is a QueuedHidDevice with one HID interface (subclass 0, protocol 0, no boot protocol):
// interrupt IN endpoint 0x81 polled every interval_ms, with packets as large as the largest
// input report the descriptor declares on the wire (at least 8 bytes, at most 1024, the most a
// USB 2.0 interrupt packet carries), so that one
// report travels in one packet. The descriptor is sent as given, even one that does not parse.
// Strings: product (the capture's name) when there is one; no manufacturer or serial number.
//
// Faults: none of its own; the bus injects them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb_devices/queued_hid_device.h"

namespace kr::usb_devices {

struct HidDeviceDescription {
  std::vector<uint8_t> report_descriptor;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  uint16_t release = 0x0100;  // bcdDevice
  std::optional<std::u16string> product;
  uint8_t interval_ms = 1;  // 1 to 255
};

// The packet size of the interrupt endpoint for this descriptor (see above); 64 when the
// descriptor does not parse.
uint16_t InputPacketSize(std::span<const uint8_t> report_descriptor);

std::shared_ptr<QueuedHidDevice> MakeDescribedHidDevice(const HidDeviceDescription& description);

}  // namespace kr::usb_devices
