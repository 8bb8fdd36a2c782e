// Records the USB bus hands to tests and scenarios.
#pragma once

#include <usbdi.h>

#include <cstdint>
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

}  // namespace sim
