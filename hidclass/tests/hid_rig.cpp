/*
 * Implements the rig and helpers that the tests here share. Tests write registry keys and load a
 * client library, then plug a device and wait for the bus to settle before they look at results.
 * The library's state is shared with the class driver that loads the same DLL, so the accessors
 * take its mutex. Setup failures are recorded as gtest expectations, which do not stop the running
 * test.
 */
#include "hid_rig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "boot/boot.h"
#include "devmgr/device_manager.h"
#include "registry/reg_file.h"
#include "registry/registry_service.h"
#include "touch_settings.h"
#include "usb_devices/report_descriptors.h"

namespace sim {
// gtest finds this by argument-dependent lookup, so it has to stand in the namespace of UsbSetup.
// The first four fields print in hex and the length in decimal: a length of 0x12 shows as 18.
void PrintTo(const UsbSetup& s, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "{%02X %02X %04X %04X %u}", s.request_type, s.request, s.value, s.index, s.length);
  *os << text;
}
}  // namespace sim

namespace hidtest {

using kr::usb_devices::ControlRecord;
using kr::usb_devices::DeviceIdentity;
using kr::usb_devices::HidInterfaceConfig;
using kr::usb_devices::QueuedHidDevice;

HidRig::HidRig(sim::Machine& machine) : KrmRig(machine, sim::StandardBoot()) { EXPECT_TRUE(Register()); }

// The wait comes before the return, so a test can check devices and client attaches at once. A
// failed plug is only recorded; the port is returned all the same.
uint32_t HidRig::Plug(std::shared_ptr<sim::VirtualUsbDevice> device) {
  sim::UsbPlugged at = bus().Plug(std::move(device));
  EXPECT_TRUE(at);
  EXPECT_TRUE(bus().WaitSettled());
  return at.port;
}

void HidRig::Unplug(uint32_t port) {
  EXPECT_TRUE(bus().Unplug(port));
  EXPECT_TRUE(bus().WaitSettled());
}

std::vector<std::u16string> HidRig::Devices() { return machine().Get<sim::DeviceManager>().DeviceNames(); }

// Selects by name prefix: of KRM1:, HID1: and KRU1: only HID1: remains.
std::vector<std::u16string> HidRig::ClassDevices() {
  std::vector<std::u16string> out;
  for (const std::u16string& name : Devices()) {
    if (name.starts_with(u"HID")) out.push_back(name);
  }
  return out;
}

void HidRig::Registry(std::string_view text) {
  std::string file = "REGEDIT4\n" + std::string(text);
  const kr::Status loaded = sim::LoadRegText(machine().Get<sim::RegistryService>().registry(), "test", file);
  EXPECT_TRUE(loaded) << loaded.error().Describe();
}

// The leading minus deletes the key with its subkeys before `text` is applied, so nothing from the
// boot registry or an earlier call takes part in the search.
void HidRig::ClientKeys(std::string_view text) {
  Registry("[-HKEY_LOCAL_MACHINE\\Drivers\\HID\\LoadClients]\n" + std::string(text));
}

std::vector<sim::UsbOffer> HidRig::ClassOffers() {
  std::vector<sim::UsbOffer> out;
  for (const sim::UsbOffer& o : bus().Offers()) {
    if (o.driver_id == u"KrHid_Class") out.push_back(o);
  }
  return out;
}

ClientLibrary::ClientLibrary(const char16_t* name, ClientBehaviour behaviour) {
  for (const char16_t* c = name; *c != 0; ++c) file_.push_back(static_cast<char>(*c));
  module_ = LoadLibraryW(name);
  EXPECT_NE(module_, nullptr) << file_;
  auto fn = reinterpret_cast<PFN_HID_TEST_CLIENT_STATE>(
      reinterpret_cast<void (*)()>(GetProcAddressW(module_, TEXT("HidTestClientState"))));
  EXPECT_NE(fn, nullptr);
  state_ = fn();
  Behave(behaviour);
}

// The state is reached through the module, so it is checked before the library is released.
ClientLibrary::~ClientLibrary() {
  EXPECT_EQ(state_->stray_notifications, 0) << file_ << ": HIDDeviceNotifications for a collection it did not take";
  FreeLibrary(module_);
}

void ClientLibrary::Behave(const ClientBehaviour& behaviour) {
  sim::MutexLock lk(state_->mu);
  state_->behaviours.insert(state_->behaviours.begin(), behaviour);  // the newest wins
}

size_t ClientLibrary::count() {
  sim::MutexLock lk(state_->mu);
  return state_->collections.size();
}

// The lock covers only the lookup, not later use of the reference. Reads and Gets copy their lists
// under the lock instead, for data that still grows.
ClientCollection& ClientLibrary::at(size_t i) {
  sim::MutexLock lk(state_->mu);
  return state_->collections.at(i);
}

std::vector<ReadRecord> ClientLibrary::Reads(size_t i) {
  sim::MutexLock lk(state_->mu);
  return state_->collections.at(i).reads;
}

std::vector<DWORD> ClientLibrary::Gets(size_t i) {
  sim::MutexLock lk(state_->mu);
  return state_->collections.at(i).gets;
}

// Subtracts the constructor's own LoadLibraryW: a loader count of 3 means 2 other loads.
int ClientLibrary::ClassLoads() { return sim::Machine::Current().loader().LoadCount(file_) - 1; }

DeviceIdentity Identity(uint16_t product_id, bool remote_wakeup) {
  return {0x2A7E, product_id, 0x0100, u"KIRNO", u"KIRNO Test Device", u"T0001", remote_wakeup};
}

HidInterfaceConfig TouchInterface() {
  auto descriptor = kr::usb_devices::TouchControllerReportDescriptor();
  HidInterfaceConfig config;
  config.report_descriptor.assign(descriptor.begin(), descriptor.end());
  config.endpoint_address = 0x81;
  config.max_packet = 8;
  config.interval_ms = 1;
  return config;
}

uint16_t TouchReportDescriptorLength() {
  return static_cast<uint16_t>(kr::usb_devices::TouchControllerReportDescriptor().size());
}

std::shared_ptr<QueuedHidDevice> MakeDevice(DeviceIdentity identity, std::vector<HidInterfaceConfig> interfaces) {
  return std::make_shared<QueuedHidDevice>(std::move(identity), std::move(interfaces));
}

std::shared_ptr<QueuedHidDevice> MakeTouchLike(uint16_t product_id) {
  return MakeDevice(Identity(product_id), {TouchInterface()});
}

// Each SET_CONFIGURATION moves the start past itself, so the last one counts. With it at index 3
// of 5 records, only index 4 is returned; without any, the whole log is.
std::vector<ControlRecord> AfterEnumeration(const kr::usb_devices::HidDevice& device) {
  std::vector<ControlRecord> log = device.RequestLog();
  size_t start = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].setup.request_type == 0x00 && log[i].setup.request == USB_REQUEST_SET_CONFIGURATION) start = i + 1;
  }
  return {log.begin() + static_cast<ptrdiff_t>(start), log.end()};
}

// Drops the rest of each record, such as its time, so that tests can compare with literal setups.
std::vector<sim::UsbSetup> SetupsAfterEnumeration(const kr::usb_devices::HidDevice& device) {
  std::vector<sim::UsbSetup> out;
  for (const ControlRecord& r : AfterEnumeration(device)) out.push_back(r.setup);
  return out;
}

int64_t NowUs() { return sim::Machine::Current().kernel().NowUs(); }

}  // namespace hidtest
