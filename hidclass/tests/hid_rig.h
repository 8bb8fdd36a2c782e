// A machine booted the usual way (config/platform.reg, KRM1:, KRCLASS installed with the USB
// stack), the rig's window registered on KRM1: (testing/krm_rig.h), and helpers to plug
// virtual devices, to write client keys, to steer the test client libraries and to read the
// devices' request logs.
#pragma once

#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/machine.h"
#include "test_client.h"
#include "testing/krm_rig.h"
#include "usb/usb_bus.h"
#include "usb_devices/hid_device.h"
#include "usb_devices/queued_hid_device.h"
#include "usb_devices/touch_usb_device.h"

namespace sim {
void PrintTo(const UsbSetup& s, std::ostream* os);
}

namespace hidtest {

inline constexpr char16_t kClientA[] = u"HIDTCLA.DLL";
inline constexpr char16_t kClientB[] = u"HIDTCLB.DLL";
inline constexpr char16_t kClientWithoutAttach[] = u"HIDTCLN.DLL";
inline constexpr uint32_t kSuspend = 0x200000;  // POWER_STATE_SUSPEND

using sim::testing::Announcement;

class HidRig : public sim::testing::KrmRig {
 public:
  explicit HidRig(sim::Machine& machine);

  sim::UsbBus& bus() { return machine().Get<sim::UsbBus>(); }
  // Plugs the device and waits until the stack has offered it to its drivers.
  uint32_t Plug(std::shared_ptr<sim::VirtualUsbDevice> device);
  void Unplug(uint32_t port);
  std::vector<std::u16string> Devices();
  // The class driver's stream devices ("HID1:", …).
  std::vector<std::u16string> ClassDevices();
  // Applies a .reg text (without its REGEDIT4 line) to the machine's registry.
  void Registry(std::string_view text);
  // Replaces "Drivers\HID\LoadClients" with the keys of `text` (nothing: no client search key).
  void ClientKeys(std::string_view text);
  // The offers of the stack to KRCLASS so far.
  std::vector<sim::UsbOffer> ClassOffers();
};

// A test client library, loaded by the test for as long as the object lives, so that its state
// outlives the class driver's loads. Construct it on the machine's thread.
class ClientLibrary {
 public:
  explicit ClientLibrary(const char16_t* name = kClientA, ClientBehaviour behaviour = {});
  ~ClientLibrary();
  ClientLibrary(const ClientLibrary&) = delete;
  ClientLibrary& operator=(const ClientLibrary&) = delete;

  void Behave(const ClientBehaviour& behaviour);
  size_t count();
  // The record of the ith HIDDeviceAttach call (stable while the library is loaded).
  ClientCollection& at(size_t i);
  std::vector<ReadRecord> Reads(size_t i);
  std::vector<DWORD> Gets(size_t i);
  // Loads of the library by the class driver that are still in force.
  int ClassLoads();

 private:
  std::string file_;
  HMODULE module_ = nullptr;
  ClientState* state_ = nullptr;
};

// ---- Devices ----
// Fictional identities; vendor 0x2A7E is 10878 in the client search.
kr::usb_devices::DeviceIdentity Identity(uint16_t product_id = 0x0501, bool remote_wakeup = false);
// One interface of the touch controller's layout (report descriptor without IDs: input 5 data
// bytes, feature 37), endpoint 0x81, 8-byte packets, every ms.
kr::usb_devices::HidInterfaceConfig TouchInterface();
std::shared_ptr<kr::usb_devices::QueuedHidDevice> MakeDevice(kr::usb_devices::DeviceIdentity identity,
                                                             std::vector<kr::usb_devices::HidInterfaceConfig> interfaces);
std::shared_ptr<kr::usb_devices::QueuedHidDevice> MakeTouchLike(uint16_t product_id = 0x0501);

// The control requests the device received after its enumeration (SET_CONFIGURATION).
std::vector<kr::usb_devices::ControlRecord> AfterEnumeration(const kr::usb_devices::HidDevice& device);
std::vector<sim::UsbSetup> SetupsAfterEnumeration(const kr::usb_devices::HidDevice& device);

// The report-descriptor bytes of the touch controller's layout, for GET_DESCRIPTOR lengths.
uint16_t TouchReportDescriptorLength();

// Microseconds of machine time.
int64_t NowUs();

}  // namespace hidtest
