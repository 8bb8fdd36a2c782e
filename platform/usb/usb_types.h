// Records the USB bus hands to tests and scenarios.
#pragma once

#include <usbdi.h>

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// Where Plug put a device. Port numbers start at 1 and are reused once a port is free; the device
// handle is new for every plug.
struct UsbPlugged {
  uint32_t port = 0;  // 0: the device was not plugged (it already is)
  USB_HANDLE device = nullptr;
  explicit operator bool() const { return port != 0; }
};

// One call of a client driver's USBDeviceAttach, in the order the stack made them.
struct UsbOffer {
  uint32_t port = 0;
  USB_HANDLE device = nullptr;
  uint8_t interface_number = 0;
  std::u16string driver_id;
  std::u16string library;
  bool returned = false;  // the call returned TRUE (a fault inside it counts as FALSE)
  bool faulted = false;
  bool accepted = false;  // *fAcceptControl was set: the interface is claimed
  bool kept = false;      // the library stays loaded until the device is removed
};

// An input report that a client driver took from an interrupt IN endpoint: a transfer that
// completed without error and with data, the first time its client read its status
// (GetTransferStatus), which is where a driver takes the report into its own hands. A report that
// the device sent but that no client took (its transfer was cancelled or its status never read)
// is not one.
struct UsbInput {
  uint32_t port = 0;
  uint8_t endpoint = 0;     // its address, with the direction bit
  int64_t frame_us = 0;     // start of the frame that carried the report's last packet
  int64_t time_us = 0;      // when the client took it
  uint64_t seq = 0;         // the machine's event order (Kernel::NextSequence)
  std::span<const uint8_t> bytes;  // the report as it reached the client's buffer; valid during the call
};

}  // namespace sim
