// A virtual device on the bus, driven through the stack's function table directly (no client
// driver), for the devices' tests.
#pragma once

#include <usbdi.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "usb/usb_bus.h"

namespace devtest {

struct Outcome {
  DWORD bytes = ~0u;
  DWORD error = ~0u;
  bool operator==(const Outcome&) const = default;
};
inline void PrintTo(const Outcome& o, std::ostream* os) { *os << "{bytes " << o.bytes << ", USB error " << o.error << "}"; }

class OnBus {
 public:
  // Plugs the device and waits for its enumeration; the plug time is that of the call.
  explicit OnBus(std::shared_ptr<sim::VirtualUsbDevice> device);
  ~OnBus();

  // A control request, waited for. The data direction follows the request type.
  Outcome Control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>* data,
                  DWORD flags = USB_SHORT_TRANSFER_OK);
  // One interrupt transfer on an IN endpoint, waited for at most timeout_ms (then cancelled).
  Outcome Interrupt(uint8_t endpoint, std::vector<uint8_t>* buffer, DWORD timeout_ms = INFINITE);
  // Clears the halt of the endpoint's pipe (after a transfer ended with an error).
  void ResetPipe(uint8_t endpoint);
  LPCUSB_DEVICE_INFO Info() const { return f_->GetDeviceInfo(device_); }
  const USB_INTERFACE& Interface(size_t i) const { return Info()->lpActiveConfig->lpInterfaces[i]; }
  int64_t plugged_us() const { return plugged_us_; }

 private:
  LPCUSB_FUNCS f_ = sim::UsbFunctionTable();
  uint32_t port_ = 0;
  USB_HANDLE device_ = nullptr;
  int64_t plugged_us_ = 0;
  USB_PIPE PipeOf(uint8_t endpoint);

  std::vector<std::pair<uint8_t, USB_PIPE>> pipes_;
};

int64_t NowUs();

}  // namespace devtest
