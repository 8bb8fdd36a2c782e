// Registering client drivers: the usbd exports, where the registrations live, and which drivers
// an interface is offered to, in which order.
#include <usbdi.h>

#include <gtest/gtest.h>

#include "registry/registry_service.h"
#include "testing/harness.h"
#include "usb_devices/sample_devices.h"
#include "usb_test_support.h"

namespace {

using sim::testing::Clean;
using sim::testing::RunVirtual;
using usbtest::Match;
using usbtest::TestClient;

constexpr DWORD kVendor = 0x2A7E;  // the composite keyboard's: 10878
constexpr DWORD kProduct = 0x0201;  // 513

// The registry of the machine now running, so call it only inside RunVirtual.
sim::Registry& TheRegistry() { return sim::Machine::Current().Get<sim::RegistryService>().registry(); }

// Tells two misses apart: no value when the key does not exist, an empty string when the key is
// there without a DLL value.
std::optional<std::u16string> DllOf(const std::u16string& key) {
  auto snap = TheRegistry().Snapshot(HKEY_LOCAL_MACHINE, key);
  if (!snap) return std::nullopt;
  for (const auto& v : snap->values) {
    // The data is counted in bytes, two per character, and ends with a terminating null that is
    // dropped: "TWO.DLL" takes 16 bytes, and 16 / 2 - 1 = 7 characters.
    if (v.name == u"DLL") return std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2 - 1);
  }
  return std::u16string();
}

// Each registration is a key named after its driver below three group keys. The first group holds
// vendor and product in decimal, the last holds the interface's class, followed by its subclass if
// one is given (3 or 3_1). A group for which the rule gives nothing is called Default.
TEST(UsbRegistration, KeepsIdentifiersAndSettingsInTheStacksRegistryArea) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    client.Add(u"KbdDriver", {.vendor = kVendor, .product = kProduct, .interface_class = 3});
    client.Add(u"BootHid", {.interface_class = 3, .interface_subclass = 1});
    ASSERT_TRUE(client.Install());
    EXPECT_TRUE(TheRegistry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\ClientDrivers\\KbdDriver"));
    EXPECT_EQ(DllOf(u"Drivers\\USB\\LoadClients\\10878_513\\Default\\3\\KbdDriver"), u"USBTEST.DLL");
    EXPECT_EQ(DllOf(u"Drivers\\USB\\LoadClients\\Default\\Default\\3_1\\BootHid"), u"USBTEST.DLL");
    ASSERT_TRUE(client.Uninstall());
    EXPECT_FALSE(TheRegistry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\ClientDrivers\\KbdDriver"));
    // LoadClients itself stays; only the groups below it go once their last driver is removed.
    auto clients = TheRegistry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\LoadClients");
    ASSERT_TRUE(clients);
    EXPECT_TRUE(clients->subkeys.empty()) << "empty group keys are pruned";
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbRegistration, RefusesBadArgumentsWithTheirErrorCodes) {
  auto run = RunVirtual([](sim::Machine& m) {
    // A valid record, so that a row using it can fail only for the reason it names.
    const USB_DRIVER_SETTINGS hid = Match{.interface_class = 3}.Record();
    USB_DRIVER_SETTINGS gap = Match{.product = 5}.Record();  // a product without its vendor
    USB_DRIVER_SETTINGS short_record = hid;
    // dwCount is the record's size in bytes; a size that does not fit the structure is refused,
    // although the fields themselves are valid.
    short_record.dwCount = 36;
    const std::u16string too_long(65, u'x');
    // Lets the settings rows get past the identifier check and fail on their own argument. No row
    // registers settings for it successfully, and the row that removes settings never registered
    // relies on that.
    ASSERT_TRUE(RegisterClientDriverID(u"Known"));
    struct Row {
      const char* what;
      // Held as a function so that the loop can clear the last error before the call is made.
      std::function<BOOL()> call;
      DWORD error;
    } rows[] = {
        {"no identifier", [] { return RegisterClientDriverID(nullptr); }, ERROR_INVALID_PARAMETER},
        {"empty identifier", [] { return RegisterClientDriverID(u""); }, ERROR_INVALID_PARAMETER},
        {"identifier with a backslash", [] { return RegisterClientDriverID(u"a\\b"); }, ERROR_INVALID_PARAMETER},
        {"identifier of 65 characters", [&] { return RegisterClientDriverID(too_long.c_str()); }, ERROR_INVALID_PARAMETER},
        {"settings of an unknown identifier", [&] { return RegisterClientSettings(u"X.DLL", u"Unknown", nullptr, &hid); },
         ERROR_FILE_NOT_FOUND},
        {"a field after USB_NO_INFO", [&] { return RegisterClientSettings(u"X.DLL", u"Known", nullptr, &gap); },
         ERROR_INVALID_PARAMETER},
        {"a record of 36 bytes", [&] { return RegisterClientSettings(u"X.DLL", u"Known", nullptr, &short_record); },
         ERROR_INVALID_PARAMETER},
        {"no record", [] { return RegisterClientSettings(u"X.DLL", u"Known", nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
        {"no library", [&] { return RegisterClientSettings(nullptr, u"Known", nullptr, &hid); }, ERROR_INVALID_PARAMETER},
        {"removing settings never registered", [&] { return UnRegisterClientSettings(u"Known", nullptr, &hid); },
         ERROR_FILE_NOT_FOUND},
        {"removing an unknown identifier", [] { return UnRegisterClientDriverID(u"Unknown"); }, ERROR_FILE_NOT_FOUND},
        {"a registry that refuses", [&] {
           // Armed inside the call and in the last row, so that no other row's registry access
           // takes the failure.
           m.faults().FailNth(sim::FaultKind::kRegistry, 1);
           return RegisterClientDriverID(u"Refused");
         }, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (auto& row : rows) {
      // Without this, the code left by the previous row could pass for this one's.
      SetLastError(0);
      EXPECT_FALSE(row.call()) << row.what;
      EXPECT_EQ(GetLastError(), row.error) << row.what;
    }
    // The failed registration must leave no key behind.
    EXPECT_FALSE(TheRegistry().Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\ClientDrivers\\Refused"));
  });
  EXPECT_TRUE(Clean(run));
}

// The same driver with the same settings maps to the same key, so a second registration overwrites
// the library name instead of adding an entry.
TEST(UsbRegistration, ForgettingAnIdentifierForgetsItsSettingsAndReRegisteringReplacesTheLibrary) {
  auto run = RunVirtual([](sim::Machine&) {
    const USB_DRIVER_SETTINGS hid = Match{.interface_class = 3}.Record();
    const std::u16string key = u"Drivers\\USB\\LoadClients\\Default\\Default\\3\\Drv";
    ASSERT_TRUE(RegisterClientDriverID(u"Drv"));
    ASSERT_TRUE(RegisterClientDriverID(u"Drv")) << "registering twice is no error";
    ASSERT_TRUE(RegisterClientSettings(u"ONE.DLL", u"Drv", nullptr, &hid));
    ASSERT_TRUE(RegisterClientSettings(u"TWO.DLL", u"Drv", nullptr, &hid));
    EXPECT_EQ(DllOf(key), u"TWO.DLL");
    // No UnRegisterClientSettings comes before this: removing the identifier must find and delete
    // the settings key by itself.
    ASSERT_TRUE(UnRegisterClientDriverID(u"Drv"));
    EXPECT_FALSE(DllOf(key));
  });
  EXPECT_TRUE(Clean(run));
}

// The expected order ranks a rule with vendor and product first, then vendor with class, then
// class with subclass, then class alone, and the empty rule last. So a rule that names the vendor
// comes before one that describes the interface more closely.
TEST(UsbRegistration, OffersEachInterfaceToItsMatchesMostSpecificFirst) {
  auto run = RunVirtual([](sim::Machine&) {
    TestClient client;
    // Registered from least to most specific, so the order offered is the stack's own.
    for (auto& [id, match] : std::vector<std::pair<std::u16string, Match>>{
             {u"Anything", {}},
             {u"AnyHid", {.interface_class = 3}},
             {u"BootHid", {.interface_class = 3, .interface_subclass = 1}},
             {u"VendorHid", {.vendor = kVendor, .interface_class = 3}},
             {u"VendorProduct", {.vendor = kVendor, .product = kProduct}},
             {u"OtherVendor", {.vendor = 0x1234}},
         }) {
      TestClientBehaviour& b = client.Add(id, match);
      b.accept = FALSE;  // claims nothing, so every match is offered
      b.result = FALSE;
      b.register_notification = FALSE;
    }
    ASSERT_TRUE(client.Install());
    auto at = usbtest::PlugAndSettle(kr::usb_devices::MakeCompositeKeyboard());
    std::vector<std::pair<int, std::u16string>> offered;
    for (const sim::UsbOffer& o : usbtest::Bus().Offers()) offered.emplace_back(o.interface_number, o.driver_id);
    // Five offers for interface 0 and four for interface 1, nine in all. BootHid is missing from
    // interface 1, whose subclass is 0, and OtherVendor from both, since the vendor differs.
    EXPECT_EQ(offered, (std::vector<std::pair<int, std::u16string>>{
                           {0, u"VendorProduct"}, {0, u"VendorHid"}, {0, u"BootHid"}, {0, u"AnyHid"}, {0, u"Anything"},
                           {1, u"VendorProduct"}, {1, u"VendorHid"}, {1, u"AnyHid"}, {1, u"Anything"}}));
    // Each driver gets the settings it registered.
    ASSERT_EQ(client.attach_count(), 9u);
    // Attaches are numbered in the order offered: 1 is VendorHid and 2 is BootHid, both on
    // interface 0. A field the rule left out arrives as USB_NO_INFO.
    EXPECT_EQ(client.attach(1).settings.dwVendorId, kVendor);
    EXPECT_EQ(client.attach(1).settings.dwProductId, USB_NO_INFO);
    EXPECT_EQ(client.attach(1).settings.dwInterfaceClass, 3u);
    EXPECT_EQ(client.attach(2).settings.dwInterfaceSubClass, 1u);
    EXPECT_EQ(client.StackLoads(), 0) << "every library that refused was unloaded";
    usbtest::UnplugAndSettle(at.port);
  });
  EXPECT_TRUE(Clean(run));
}

TEST(UsbRegistration, RegistrationsSurviveARestartOfTheMachine) {
  // Declared outside both runs, because it carries the registrations from the first machine to the
  // second.
  sim::Registry kept;
  auto first = RunVirtual([&](sim::Machine& m) {
    TestClient client;
    client.Add(u"BootHid", {.interface_class = 3, .interface_subclass = 1});
    ASSERT_TRUE(client.Install());
    // Copied while the first machine is still running. Volatile keys are left out, as they would
    // not outlast a restart.
    kept = m.Get<sim::RegistryService>().registry().CloneWithoutVolatile();
  });
  // Without a clean first run the second would prove nothing, so the test stops here.
  ASSERT_TRUE(Clean(first));
  auto second = RunVirtual([&](sim::Machine& m) {
    // Must come before the device is plugged in, since the stack then looks for matching drivers
    // in this registry.
    m.Get<sim::RegistryService>().Replace(std::move(kept));
    TestClient client;
    client.Add(u"BootHid", {});  // the behaviour only: nothing is registered again
    auto at = usbtest::PlugAndSettle(kr::usb_devices::MakeCompositeKeyboard());
    // One attach, on interface 0, shows that the kept rule (class 3, subclass 1) decided. The
    // empty rule given to Add would have matched both interfaces.
    ASSERT_EQ(client.attach_count(), 1u);
    EXPECT_EQ(client.attach(0).interface_number, 0);
    usbtest::UnplugAndSettle(at.port);
  });
  EXPECT_TRUE(Clean(second));
}

}  // namespace
