// The report descriptors of the virtual HID devices, written by hand after HID 1.11 and the HID
// Usage Tables; report_descriptors.cpp lists them byte by byte. Lengths below are in bytes, with
// one byte for the report ID as a HID class driver counts them (a device without IDs sends that
// byte not).
#pragma once

#include <cstdint>
#include <span>

namespace kr::usb_devices {

// The touch controller, no report IDs: input 5 data bytes (touch state, X 0-1023, Y 0-1023,
// 16 bits little-endian each), feature 37 data bytes (the settings record). Digitizer page,
// Touch Screen application collection.
std::span<const uint8_t> TouchControllerReportDescriptor();

// A boot keyboard (HID 1.11, appendix B.1), no report IDs: input 8 bytes (modifiers, reserved,
// six key codes), output 1 byte (five LEDs).
std::span<const uint8_t> BootKeyboardReportDescriptor();

// Three top-level collections with report IDs: 1 keyboard (input 8 + 1, output 1 + 1, the boot
// layout), 2 consumer control (input 2 + 1: one 16-bit usage, Power 0x30 and Sleep 0x32 among
// them), 3 system control (input 1 + 1: bit 0 Power Down, bit 1 Sleep, bit 2 Wake Up).
std::span<const uint8_t> KeyboardConsumerSystemReportDescriptor();

// Only feature reports, vendor page 0xFF00: report 1 with 4 data bytes, report 2 with 16.
std::span<const uint8_t> FeatureOnlyReportDescriptor();

// Two vendor-defined top-level collections: usage page 0xFF00 usage 1 with input report 1
// (4 data bytes), usage page 0xFF01 usage 1 with input report 2 (8 data bytes) and feature
// report 2 (2 data bytes).
std::span<const uint8_t> TwoVendorCollectionsReportDescriptor();

}  // namespace kr::usb_devices
