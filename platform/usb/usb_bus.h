// The machine's USB host stack and its bus: the service behind the usbd exports and the function
// table (usbdi.h), and the C++ side on which tests and scenarios plug virtual devices in and out,
// inject bus faults and install client drivers.
//
//   auto& bus = machine.Get<sim::UsbBus>();
//   sim::UsbPlugged at = bus.Plug(std::make_shared<SomeDevice>());
//   bus.WaitSettled();            // enumerated and offered to its drivers
//   ...
//   bus.Unplug(at.port);
//   bus.WaitSettled();            // removal notified, libraries unloaded
//
// Faults it can inject (usb_faults.h): a stalled endpoint, USB errors on the next transfers of an
// endpoint, refused transfers, short and empty completions, late completions, and removal at the
// nth call concerning a device. Each is chosen by a rule the test sets for a port and endpoint;
// nothing is injected at random. Removal at any other moment is Unplug, from any simulated thread.
//
// The stack's threads, timing and rules are described in usb_core.h, frame_engine.h and
// attach_worker.h; where registrations live in client_registry.h.
#pragma once

#include <usbdi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "usb/attach_worker.h"
#include "usb/frame_engine.h"
#include "usb/usb_core.h"
#include "usb/usb_faults.h"
#include "usb/usb_types.h"
#include "usb/virtual_usb_device.h"

namespace sim {

class UsbBus final : public Service, private UsbBusLink {
 public:
  explicit UsbBus(Machine& machine);
  ~UsbBus() override;

  // Plugs a device into the first free port; enumeration and driver offers follow on the stack's
  // attach thread. Returns without waiting; an empty result when the device is already plugged.
  UsbPlugged Plug(std::shared_ptr<VirtualUsbDevice> device);
  // Pulls the device out: at once its transfers fail and every call for it is refused; the
  // removal notifications follow on the attach thread. False when the port is empty.
  bool Unplug(uint32_t port);
  // Waits (from a simulated thread) until every plug and unplug so far has been dealt with.
  // False when the time limit ran out first.
  bool WaitSettled(DWORD timeout_ms = INFINITE);

  // Loads the library, calls its USBInstallDriver (USBUnInstallDriver) as the platform's installer
  // does, and unloads it; the entry point's result, false when it cannot be called.
  bool InstallDriver(const std::u16string& library);
  bool UnInstallDriver(const std::u16string& library);

  UsbFaults& faults() { return faults_; }

  // ---- Looking in ----
  // The handle of the device in the port once it is enumerated; null before, and when empty.
  USB_HANDLE DeviceHandle(uint32_t port);
  std::vector<UsbOffer> Offers();  // kept only when the machine keeps its logs
  // Called with every offer as it has been made, on the attach thread, outside the stack's lock
  // (the simulator tells which driver claimed a device without keeping a log).
  void SetOfferHook(std::function<void(const UsbOffer&)> hook);
  // Called with every input report a client driver takes from an interrupt IN endpoint
  // (usb_types.h), on the client's thread, outside the stack's lock, before the client goes on.
  // The simulator shows reports and counts those a replay has delivered; costs nothing unset.
  void SetInputHook(std::function<void(const UsbInput&)> hook);
  size_t OpenTransferCount();  // issued and not yet closed
  size_t OpenPipeCount();
  // Transfers issued with a completion routine and routines run, since the bus began.
  usb::CompletionCounts CompletionCounts();
  DWORD attach_thread_id() const { return core_.attach_thread; }
  DWORD completion_thread_id() const { return core_.completion_thread; }

  // The stack's state, for the function table and the usbd exports.
  usb::UsbCore& core() { return core_; }

 private:
  // UsbBusLink, shared by every plugged device.
  int64_t NowUs() override;
  void DataReady() override;
  bool CallDriverEntry(const std::u16string& library, const char16_t* entry);

  Machine& machine_;
  UsbFaults faults_;
  usb::UsbCore core_;
  usb::FrameEngine frames_;
  usb::AttachWorker attach_;
  HANDLE threads_[3] = {};
};

// The function table the stack hands to client drivers; tests and benchmarks may call it directly
// with a handle from DeviceHandle.
const USB_FUNCS* UsbFunctionTable();

}  // namespace sim
