// The stack's information records of one enumerated device (USB_DEVICE_INFO and the records it
// points to), built from the descriptors the device sent.
//
// The configuration is read leniently, as a host must read whatever a device sends:
//   - Descriptors are walked by their bLength. A descriptor shorter than 2 bytes or running past
//     the bytes received ends the walk; what came before it is kept.
//   - An interface descriptor starts an interface; endpoint descriptors after it are its
//     endpoints. bNumEndpoints in the interface record is the number of endpoint descriptors the
//     device actually sent, so a device that announces an endpoint and omits it gets an
//     interface without endpoints (lpEndpoints null) rather than a record that lies.
//   - Any other descriptor (class-specific ones such as a HID descriptor) becomes extra bytes of
//     the interface or endpoint descriptor it follows, or of the configuration before the first
//     interface. Consecutive ones are one run of extra bytes.
//   - The extra bytes point into one copy of the configuration, followed by 16 zero bytes, so a
//     driver that reads a few bytes past a descriptor that is shorter than it announced reads
//     zeros instead of leaving the stack's memory.
#pragma once

#include <usbdi.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kr/result.h"

namespace sim::usb {

class DeviceInfo {
 public:
  // An error when `configuration` does not start with a configuration descriptor.
  static kr::Result<std::unique_ptr<DeviceInfo>> Build(const USB_DEVICE_DESCRIPTOR& device,
                                                       std::span<const uint8_t> configuration);

  DeviceInfo(const DeviceInfo&) = delete;
  DeviceInfo& operator=(const DeviceInfo&) = delete;

  const USB_DEVICE_INFO* info() const { return &info_; }
  std::span<const USB_INTERFACE> interfaces() const { return interfaces_; }
  // The endpoint record with this address in the active configuration, or null.
  const USB_ENDPOINT* FindEndpoint(uint8_t address) const;

 private:
  struct Run {  // a run of extra bytes in raw_
    size_t begin = 0;
    size_t end = 0;
  };
  struct Found {
    size_t at = 0;  // offset of the descriptor in raw_
    Run extra;
  };
  struct FoundInterface {
    Found descriptor;
    std::vector<Found> endpoints;
  };

  DeviceInfo() = default;
  void Walk(size_t end, Run* configuration_extra, std::vector<FoundInterface>* found) const;
  void Link(const USB_DEVICE_DESCRIPTOR& device, const Run& configuration_extra,
            const std::vector<FoundInterface>& found);
  const BYTE* ExtraBytes(const Run& run) const { return run.end > run.begin ? raw_.data() + run.begin : nullptr; }

  std::vector<uint8_t> raw_;  // the configuration as received, then the zero padding
  std::vector<USB_ENDPOINT> endpoints_;
  std::vector<USB_INTERFACE> interfaces_;
  USB_CONFIGURATION configuration_{};
  USB_DEVICE_INFO info_{};
};

}  // namespace sim::usb
