// KRCLASS attached by the test itself, through a copy of the USB stack's function table in which
// the test replaces operations: the faults of a stack that the virtual bus does not make. The
// rig's boot installed KRCLASS with the stack; it is uninstalled again before the device is
// plugged, so the stack offers the device to no driver and the test's USBDeviceAttach is the only
// one. The stream keys stay, as after every uninstall. Construct it on the machine's thread.
#pragma once

#include <windows.h>

#include <memory>

#include "hid_rig.h"

namespace hidtest {

struct StackBehaviour {
  // RegisterNotificationRoutine refused, after the calling thread has slept this long (so that
  // the interrupt thread can get as far as the test wants first); -1: passed on to the stack.
  int refuse_registration_after_ms = -1;
  // The nth GetDescriptor call from now on (1: the next) refused, no transfer and no error code
  // set; 0: none.
  int refuse_descriptor_silently = 0;
};

class DirectAttach {
 public:
  DirectAttach(HidRig& rig, std::shared_ptr<sim::VirtualUsbDevice> device, StackBehaviour behaviour = {});
  // Unplugs the device unless the test did, and unloads KRCLASS.
  ~DirectAttach();
  DirectAttach(const DirectAttach&) = delete;
  DirectAttach& operator=(const DirectAttach&) = delete;

  // USBDeviceAttach for the device's first interface, through the test's table.
  BOOL Attach();
  void Unplug();
  // From now on the nth GetDescriptor call is refused silently (StackBehaviour).
  void RefuseDescriptorSilently(int nth);
  uint32_t port() const { return port_; }
  bool claimed() const { return claimed_ != FALSE; }
  int64_t refused_us() const;  // when the refused registration returned; -1 if none was

 private:
  HidRig& rig_;
  uint32_t port_ = 0;
  bool plugged_ = false;
  HMODULE krclass_ = nullptr;
  BOOL claimed_ = FALSE;
};

}  // namespace hidtest
