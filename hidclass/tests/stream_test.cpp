// KRCLASS as a stream driver (an instance per interface, one class device "HID1:" while any
// interface lives) and its registration with the USB stack.
#include <devload.h>
#include <windows.h>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hid_rig.h"
#include "registry/registry_service.h"
#include "testing/harness.h"
#include "usb_devices/sample_devices.h"

namespace hidtest {
namespace {

using sim::testing::Clean;
using sim::testing::RunVirtual;

constexpr char16_t kClassKeyPath[] = u"Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Class";
constexpr char16_t kInstanceKeyPath[] = u"Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Instance";

std::shared_ptr<kr::usb_devices::QueuedHidDevice> Unusable() {
  kr::usb_devices::HidInterfaceConfig config = TouchInterface();
  config.lies.report_length_delta = 5;  // the report descriptor arrives shorter than announced
  return MakeDevice(Identity(0x0599), {config});
}

TEST(KrclassStream, OneClassDeviceLivesFromTheFirstInterfaceToTheLast) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    const std::vector<std::u16string> one{u"HID1:"};
    uint32_t touch = rig.Plug(MakeTouchLike());
    EXPECT_EQ(rig.ClassDevices(), one);
    uint32_t keyboard = rig.Plug(kr::usb_devices::MakeCompositeKeyboard());  // two interfaces
    EXPECT_EQ(rig.ClassOffers().size(), 3u);
    EXPECT_EQ(rig.ClassDevices(), one);
    // A setup that fails after its instance was activated takes it away again.
    uint32_t unusable = rig.Plug(Unusable());
    EXPECT_FALSE(rig.ClassOffers().back().returned);
    EXPECT_EQ(rig.ClassDevices(), one);
    rig.Unplug(touch);
    EXPECT_EQ(rig.ClassDevices(), one);
    rig.Unplug(keyboard);
    EXPECT_TRUE(rig.ClassDevices().empty()) << "the failed setup's instance no longer counts";
    rig.Unplug(unusable);
    // A failed setup alone leaves no class device, and the next device gets HID1: again.
    unusable = rig.Plug(Unusable());
    EXPECT_TRUE(rig.ClassDevices().empty());
    touch = rig.Plug(MakeTouchLike());
    EXPECT_EQ(rig.ClassDevices(), one);
    rig.Unplug(touch);
    rig.Unplug(unusable);
    EXPECT_TRUE(rig.ClassDevices().empty());
  });
  EXPECT_TRUE(Clean(run));
}

// The class device cannot be activated: that instance's Init fails, the count stays 0, and the
// next interface tries again. The device manager asks the activation fault twice per
// activation; the second ask of the first plug is the class device's own.
TEST(KrclassStream, AClassDeviceThatCannotBeActivatedIsTriedAgainNextTime) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    m.faults().FailNth(sim::FaultKind::kDeviceActivation, 2);
    uint32_t first = rig.Plug(MakeTouchLike(0x0501));
    EXPECT_EQ(m.faults().injected(sim::FaultKind::kDeviceActivation), 1u);
    EXPECT_FALSE(rig.ClassOffers().back().returned);
    EXPECT_TRUE(rig.ClassDevices().empty());
    uint32_t second = rig.Plug(MakeTouchLike(0x0502));
    EXPECT_TRUE(rig.ClassOffers().back().returned);
    EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
    rig.Unplug(second);
    EXPECT_TRUE(rig.ClassDevices().empty());
    rig.Unplug(first);
  });
  EXPECT_TRUE(Clean(run));
}

// Init and Deinit called as the device manager calls them, and the class device's entry points
// through the file API.
TEST(KrclassStream, InitDeinitAndTheClassDevicesEntryPoints) {
  auto run = RunVirtual([](sim::Machine& m) {
    HMODULE krclass = LoadLibraryW(TEXT("KRCLASS.DLL"));
    ASSERT_NE(krclass, nullptr);
    auto init = reinterpret_cast<PFN_STREAM_INIT>(reinterpret_cast<void (*)()>(GetProcAddressW(krclass, TEXT("Init"))));
    auto deinit =
        reinterpret_cast<PFN_STREAM_DEINIT>(reinterpret_cast<void (*)()>(GetProcAddressW(krclass, TEXT("Deinit"))));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(deinit, nullptr);
    HidRig rig(m);
    void* unreadable = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    SetLastError(0);
    EXPECT_EQ(init(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(init(nullptr, unreadable), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    munmap(unreadable, 4096);
    m.faults().FailNth(sim::FaultKind::kDeviceActivation, 1);
    SetLastError(0);
    EXPECT_EQ(init(nullptr, kClassKeyPath), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_AVAILABLE));
    EXPECT_TRUE(rig.ClassDevices().empty());
    // Two instances share one class device, which goes with the last.
    DWORD_PTR first = init(nullptr, kClassKeyPath);
    DWORD_PTR second = init(nullptr, kClassKeyPath);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
    HANDLE hid = CreateFileW(TEXT("HID1:"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);
    BYTE out[8];
    DWORD n = 0;
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(hid, 0x12345678, nullptr, 0, out, sizeof out, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(CloseHandle(hid));
    EXPECT_TRUE(deinit(first));
    EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
    EXPECT_TRUE(deinit(second));
    EXPECT_TRUE(rig.ClassDevices().empty());
    FreeLibrary(krclass);
  });
  EXPECT_TRUE(Clean(run));
}

// Init takes the class key's path from its parameter, at most 255 characters of it: a path of
// exactly 255 characters is read whole, a longer one cut there.
TEST(KrclassStream, InitReadsTheClassKeysPathUpTo255Characters) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    const std::u16string path = u"Drivers\\" + std::u16string(255 - 8, u'K');
    ASSERT_EQ(path.size(), 255u);
    rig.Registry("[HKEY_LOCAL_MACHINE\\Drivers\\" + std::string(255 - 8, 'K') +
                 "]\n\"Dll\"=\"KRCLASS.DLL\"\n\"Prefix\"=\"HID\"\n");
    HMODULE krclass = LoadLibraryW(TEXT("KRCLASS.DLL"));
    ASSERT_NE(krclass, nullptr);
    auto init = reinterpret_cast<PFN_STREAM_INIT>(reinterpret_cast<void (*)()>(GetProcAddressW(krclass, TEXT("Init"))));
    auto deinit =
        reinterpret_cast<PFN_STREAM_DEINIT>(reinterpret_cast<void (*)()>(GetProcAddressW(krclass, TEXT("Deinit"))));
    for (const std::u16string& given : {path, path + u"XYZ"}) {
      SCOPED_TRACE(std::to_string(given.size()) + " characters");
      SetLastError(0);
      DWORD_PTR context = init(nullptr, given.c_str());
      EXPECT_NE(context, 0u) << "error " << GetLastError();
      EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
      if (context != 0) {
        EXPECT_TRUE(deinit(context));
      }
      EXPECT_TRUE(rig.ClassDevices().empty());
    }
    FreeLibrary(krclass);
  });
  EXPECT_TRUE(Clean(run));
}

std::u16string ReadString(const char16_t* key_path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, 0, &key) != ERROR_SUCCESS) return u"<no key>";
  WCHAR value[64] = {};
  DWORD type = 0, size = sizeof value - sizeof(WCHAR);
  LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return u"<no value>";
  if (type == REG_DWORD) return u"dword " + std::u16string(1, static_cast<char16_t>(u'0' + value[0]));
  return value;
}

TEST(KrclassRegistration, InstallingAgainOverwritesAndUninstallingKeepsTheKeys) {
  auto run = RunVirtual([](sim::Machine& m) {
    HidRig rig(m);
    rig.Registry(
        "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Class]\n\"Dll\"=\"OTHER.DLL\"\n"
        "\"Prefix\"=dword:00000007\n\"QueuedTransferCount\"=dword:00000009\n"
        "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Hid\\KrHid_Instance]\n\"Dll\"=\"OTHER.DLL\"\n");
    EXPECT_TRUE(rig.bus().InstallDriver(u"KRCLASS.DLL"));
    EXPECT_EQ(ReadString(kClassKeyPath, u"Dll"), u"KRCLASS.DLL");
    EXPECT_EQ(ReadString(kClassKeyPath, u"Prefix"), u"HID");
    EXPECT_EQ(ReadString(kClassKeyPath, u"QueuedTransferCount"), u"dword 2");
    EXPECT_EQ(ReadString(kInstanceKeyPath, u"Dll"), u"KRCLASS.DLL");
    EXPECT_EQ(ReadString(kInstanceKeyPath, u"Prefix"), u"<no value>");
    // Uninstalled: the stack offers nothing more, and the keys stay.
    EXPECT_TRUE(rig.bus().UnInstallDriver(u"KRCLASS.DLL"));
    uint32_t port = rig.Plug(MakeTouchLike());
    EXPECT_TRUE(rig.ClassOffers().empty());
    EXPECT_TRUE(rig.ClassDevices().empty());
    EXPECT_EQ(ReadString(kClassKeyPath, u"Dll"), u"KRCLASS.DLL");
    EXPECT_EQ(ReadString(kInstanceKeyPath, u"Dll"), u"KRCLASS.DLL");
    rig.Unplug(port);
    // Installed again, it is offered the next device.
    EXPECT_TRUE(rig.bus().InstallDriver(u"KRCLASS.DLL"));
    port = rig.Plug(MakeTouchLike());
    EXPECT_EQ(rig.ClassOffers().size(), 1u);
    EXPECT_EQ(rig.ClassDevices(), std::vector<std::u16string>{u"HID1:"});
    rig.Unplug(port);
  });
  EXPECT_TRUE(Clean(run));
}

// Every registry operation of the install failing in turn (the stack's registrations count as
// one each): a failed registration with the stack fails the install and leaves nothing
// registered; a key that cannot be written leaves the install successful, the other key
// unwritten when it is the instance key, and the interface without setup.
TEST(KrclassRegistration, EveryRegistryFailureOfTheInstall) {
  uint64_t n = 1;
  for (;; ++n) {
    bool injected = false;
    auto run = RunVirtual([&](sim::Machine& m) {
      SCOPED_TRACE("registry operation " + std::to_string(n));
      HidRig rig(m);
      EXPECT_TRUE(rig.bus().UnInstallDriver(u"KRCLASS.DLL"));
      rig.Registry("[-HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Hid]\n");
      const size_t keys = m.Get<sim::RegistryService>().registry().OpenHandleCount();
      m.faults().FailNth(sim::FaultKind::kRegistry, n);
      const bool installed = rig.bus().InstallDriver(u"KRCLASS.DLL");
      injected = m.faults().injected(sim::FaultKind::kRegistry) > 0;
      m.faults().Clear();
      EXPECT_EQ(m.Get<sim::RegistryService>().registry().OpenHandleCount(), keys) << "keys left open";
      const bool instance_written = ReadString(kInstanceKeyPath, u"Dll") == u"KRCLASS.DLL";
      const bool class_written = ReadString(kClassKeyPath, u"Prefix") == u"HID";
      EXPECT_EQ(installed, n > 2);
      if (!instance_written) {
        EXPECT_EQ(ReadString(kClassKeyPath, u"Dll"), u"<no key>");
      }
      uint32_t port = rig.Plug(MakeTouchLike());
      EXPECT_EQ(rig.ClassOffers().size(), installed ? 1u : 0u) << "registered with the stack";
      EXPECT_EQ(rig.ClassDevices().size(), installed && instance_written && class_written ? 1u : 0u);
      rig.Unplug(port);
    });
    EXPECT_TRUE(Clean(run));
    if (!injected) break;
    ASSERT_LT(n, 20u);
  }
  EXPECT_GE(n, 2u + 2u + 4u) << "two registrations, two keys and four values";
}

}  // namespace
}  // namespace hidtest
