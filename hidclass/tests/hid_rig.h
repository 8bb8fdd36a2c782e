// A machine booted the usual way (config/platform.reg, KRM1:, KRCLASS installed with the USB
// stack), a window registered on KRM1:, and helpers to plug virtual devices.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "usb/usb_bus.h"
#include "usb_devices/touch_usb_device.h"

namespace hidtest {

struct Announcement {
  UINT message;
  DWORD wparam;
  DWORD lparam;
  bool operator==(const Announcement&) const = default;
};

class HidRig {
 public:
  explicit HidRig(sim::Machine& machine);
  ~HidRig();

  sim::UsbBus& bus() { return machine_.Get<sim::UsbBus>(); }
  // Plugs the device and waits until the stack has offered it to its drivers.
  uint32_t Plug(std::shared_ptr<sim::VirtualUsbDevice> device);
  void Unplug(uint32_t port);
  std::vector<Announcement> TakeAnnouncements();
  std::vector<std::u16string> Devices();
  // Pointer events from `since_ms` on, as "ms flags (x,y)" with times counted from `since_ms`.
  std::vector<std::string> Pointer(DWORD since_ms = 0);

 private:
  sim::Machine& machine_;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  HWND window_ = nullptr;
};

}  // namespace hidtest
