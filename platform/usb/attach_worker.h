// The "usb attach" thread: what happens after a device is plugged in or pulled out, one device at
// a time, in the order it happened.
//
// Plugged: enumeration, on the default pipe like any control request, one per frame:
// GET_DESCRIPTOR(device), SET_ADDRESS, GET_DESCRIPTOR(configuration, 9 bytes), GET_DESCRIPTOR
// (configuration, wTotalLength), SET_CONFIGURATION; a device plugged at t ms is offered to its
// drivers at t + 5 ms at the earliest. A request that fails ends the enumeration (the reason goes
// to the debug port); the device stays on the bus without drivers. Then each interface of the
// configuration (alternate setting 0, in order) is offered to its matching drivers
// (client_registry.h), most specific first: the library is loaded, its USBDeviceAttach called;
// setting *fAcceptControl claims the interface, and no further driver is offered it. A fault
// inside USBDeviceAttach counts as a FALSE return. Unload rules: a library whose call returned
// TRUE, or that registered a notification routine during the call, stays loaded until the
// device is removed, because code of it is still to be called; any other library (accepted or
// not) is unloaded right after its call. A device removed meanwhile is offered to no one more.
//
// Pulled out: by then (UsbCore::Disconnect) every outstanding transfer of the device has
// completed with USB_DEVICE_NOT_RESPONDING_ERROR. The removal waits until their completion
// routines have run, then calls each registered notification routine with USB_CLOSE_DEVICE, in
// the order they were registered, releases the device's pipes, unloads its libraries, and
// forgets the device (its handle fails from then on). A removal during USBDeviceAttach waits
// for that call (and the rest of the offering) to end.
#pragma once

#include "kr/result.h"
#include "usb/usb_core.h"

namespace sim::usb {

class AttachWorker {
 public:
  explicit AttachWorker(UsbCore& core) : core_(core) {}
  // The thread's body; returns only by the machine's shutdown.
  void Run();

 private:
  void Attach(const std::shared_ptr<Device>& d);
  void FinishRemoval(const std::shared_ptr<Device>& d);

  UsbCore& core_;
};

// Steps of the attach, in their own files.
kr::Status Enumerate(UsbCore& core, const std::shared_ptr<Device>& d);
void OfferInterfaces(UsbCore& core, const std::shared_ptr<Device>& d);
const USB_FUNCS* UsbFunctionTable();

}  // namespace sim::usb
