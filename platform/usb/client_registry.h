// Where the stack keeps its client drivers: the registry under HKEY_LOCAL_MACHINE, so that
// registrations persist as the registry does (a restarted machine keeps them, a .reg file may
// bring them).
//
//   Drivers\USB\ClientDrivers\<id>                          a registered driver identifier
//   Drivers\USB\LoadClients\<identity>\<device class>\<interface class>\<id>
//       "DLL" (string)                                      the library to load
//
// Each of the three group names holds the leading fields of its group of the driver-settings
// record that are not USB_NO_INFO, in decimal joined by '_', or "Default" when the first one is
// USB_NO_INFO: vendor 1234, product 5, any release gives "1234_5"; interface class 3, any
// subclass and protocol gives "3".
//
// Matching an interface: every LoadClients entry whose three group names are each one of the
// device's candidates, most specific first: identity before device class before interface class,
// and within a group more fields before fewer (as the HID client search does). A driver
// identifier is offered an interface once, under its most specific entry; entries of one key
// follow the order they were registered in. An entry counts whether or not its identifier is
// registered, so a platform's .reg file may name drivers directly.
#pragma once

#include <usbdi.h>

#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace sim::usb {

inline constexpr char16_t kClientDriversKey[] = u"Drivers\\USB\\ClientDrivers";
inline constexpr char16_t kLoadClientsKey[] = u"Drivers\\USB\\LoadClients";

struct DriverMatch {
  std::u16string id;
  std::u16string library;
  USB_DRIVER_SETTINGS settings;  // the registered record that matched
};

bool ValidDriverId(std::u16string_view id);
// "Drivers\USB\LoadClients\g1\g2\g3", or nullopt when a group has a field after USB_NO_INFO.
std::optional<std::u16string> SettingsKey(const USB_DRIVER_SETTINGS& settings);

// The registry operations; each returns a Win32 error code (ERROR_SUCCESS when done).
LONG RegisterDriverId(Registry& registry, const std::u16string& id);
LONG UnregisterDriverId(Registry& registry, const std::u16string& id);
LONG RegisterSettings(Registry& registry, const std::u16string& library, const std::u16string& id,
                      const USB_DRIVER_SETTINGS& settings);
LONG UnregisterSettings(Registry& registry, const std::u16string& id, const USB_DRIVER_SETTINGS& settings);

std::vector<DriverMatch> MatchingDrivers(const Registry& registry, const USB_DEVICE_DESCRIPTOR& device,
                                         const USB_INTERFACE_DESCRIPTOR& interface_descriptor);

}  // namespace sim::usb
