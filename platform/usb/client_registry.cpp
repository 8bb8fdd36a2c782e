/*
 * Translates between driver-settings records and registry paths, and edits and searches the tree
 * of client drivers by those paths. Registering and removing an entry go through SettingsKey,
 * while matching builds candidate names from a device's descriptors. Both name their groups with
 * the same GroupName, so a registered record and a device that fits it arrive at the same key. No
 * state is kept between calls; the registry passed in holds everything.
 */
#include "usb/client_registry.h"

#include <array>
#include <cstring>
#include <set>

#include "kernel/text.h"

namespace sim::usb {
namespace {

using Group = std::array<DWORD, 3>;

// The order matters twice: the groups are the path levels from top to bottom, and within a group
// the fields run from general to specific, so a name can be cut after any leading part.
std::array<Group, 3> Groups(const USB_DRIVER_SETTINGS& s) {
  return {{{s.dwVendorId, s.dwProductId, s.dwReleaseNumber},
           {s.dwDeviceClass, s.dwDeviceSubClass, s.dwDeviceProtocol},
           {s.dwInterfaceClass, s.dwInterfaceSubClass, s.dwInterfaceProtocol}}};
}

// The name of a group from its first `fields` values.
std::u16string GroupName(const Group& g, size_t fields) {
  if (fields == 0) return u"Default";
  std::string name;
  for (size_t i = 0; i < fields; ++i) name += (i ? "_" : "") + std::to_string(g[i]);
  return ToUtf16(name);
}

std::optional<std::u16string> GroupName(const Group& g) {
  // Counts the leading known fields, then refuses a gap. For {3, USB_NO_INFO, 1} the count stops
  // at 1 and the loop below finds the 1 at index 2; the name "3" would silently drop that
  // condition.
  size_t fields = 0;
  while (fields < 3 && g[fields] != USB_NO_INFO) ++fields;
  for (size_t i = fields; i < 3; ++i) {
    if (g[i] != USB_NO_INFO) return std::nullopt;
  }
  return GroupName(g, fields);
}

// The result points into `key`, so it is good only as long as the snapshot it came from.
const RegistryKeySnapshot* Child(const RegistryKeySnapshot& key, std::u16string_view name) {
  for (const RegistryKeySnapshot& sub : key.subkeys) {
    if (FoldCase(sub.name) == FoldCase(name)) return &sub;
  }
  return nullptr;
}

// A value of the right name but another type is passed over, so the caller sees it as absent.
std::optional<std::u16string> StringValue(const RegistryKeySnapshot& key, std::u16string_view name) {
  for (const RegistryValue& v : key.values) {
    if (FoldCase(v.name) != FoldCase(name) || v.type != REG_SZ) continue;
    // The division drops an odd last byte: 7 bytes give 3 characters. Terminators count as data in
    // the registry, so they are stripped below; "a.dll" stored in 12 bytes comes back as 5
    // characters.
    std::u16string s(v.data.size() / 2, u'\0');
    std::memcpy(s.data(), v.data.data(), s.size() * 2);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
  }
  return std::nullopt;
}

std::vector<BYTE> StringBytes(const std::u16string& s) {
  // The extra zeroed character is the terminator, which is part of the stored size of a REG_SZ
  // value.
  std::vector<BYTE> bytes((s.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), s.data(), s.size() * 2);
  return bytes;
}

bool KeyExists(const Registry& registry, const std::u16string& path) {
  return registry.Snapshot(HKEY_LOCAL_MACHINE, path).has_value();
}

LONG Apply(Registry& registry, RegistryEdit::Kind kind, const std::u16string& path, RegistryValue value = {}) {
  // A batch of one edit, so an operation that needs several deletions applies them one after
  // another.
  RegistryEdit edit{kind, HKEY_LOCAL_MACHINE, path, std::move(value)};
  return registry.Apply(std::span(&edit, 1)).code;
}

// Deletes the group keys above a removed entry that have become empty.
void PruneEmptyGroups(Registry& registry, std::u16string path) {
  // `path` starts at the interface-class key, and three rounds take it up through the device-class
  // and identity keys, stopping short of LoadClients itself. A key that still holds something ends
  // the climb, since its parents then hold it too.
  for (int level = 0; level < 3; ++level) {
    auto key = registry.Snapshot(HKEY_LOCAL_MACHINE, path);
    if (!key || !key->subkeys.empty() || !key->values.empty()) return;
    Apply(registry, RegistryEdit::Kind::kDeleteKey, path);
    path.resize(path.rfind(u'\\'));
  }
}

// The settings record that an entry found under these group sizes stands for.
USB_DRIVER_SETTINGS SettingsFor(const std::array<Group, 3>& device, const std::array<size_t, 3>& fields) {
  // Flattens the groups in member order. Sizes {2, 0, 1} keep vendor, product and interface class
  // and set the other six fields to USB_NO_INFO.
  std::array<DWORD, 9> v;
  for (size_t g = 0; g < 3; ++g) {
    for (size_t i = 0; i < 3; ++i) v[g * 3 + i] = i < fields[g] ? device[g][i] : USB_NO_INFO;
  }
  return {sizeof(USB_DRIVER_SETTINGS), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

}  // namespace

bool ValidDriverId(std::u16string_view id) {
  // A backslash would split the identifier into two path levels once it is joined to a key. 64
  // characters still pass, 65 do not.
  return !id.empty() && id.size() <= 64 && id.find(u'\\') == std::u16string_view::npos;
}

std::optional<std::u16string> SettingsKey(const USB_DRIVER_SETTINGS& settings) {
  // A record with no known field at all ends up under Default\Default\Default, which fits any
  // interface.
  std::u16string key = kLoadClientsKey;
  for (const Group& g : Groups(settings)) {
    auto name = GroupName(g);
    if (!name) return std::nullopt;
    key += u"\\" + *name;
  }
  return key;
}

LONG RegisterDriverId(Registry& registry, const std::u16string& id) {
  return Apply(registry, RegistryEdit::Kind::kCreateKey, std::u16string(kClientDriversKey) + u"\\" + id);
}

LONG UnregisterDriverId(Registry& registry, const std::u16string& id) {
  const std::u16string key = std::u16string(kClientDriversKey) + u"\\" + id;
  if (!KeyExists(registry, key)) return ERROR_FILE_NOT_FOUND;
  // The identifier's own key decides the result. Once it is gone the call succeeds, whatever
  // becomes of the deletions under LoadClients below.
  if (LONG e = Apply(registry, RegistryEdit::Kind::kDeleteKey, key); e != ERROR_SUCCESS) return e;
  auto clients = registry.Snapshot(HKEY_LOCAL_MACHINE, kLoadClientsKey);
  if (!clients) return ERROR_SUCCESS;
  // The loops run over a snapshot taken before the deletions, so removing entries and pruning
  // groups does not disturb them.
  for (const auto& g1 : clients->subkeys) {
    for (const auto& g2 : g1.subkeys) {
      for (const auto& g3 : g2.subkeys) {
        if (Child(g3, id) == nullptr) continue;
        const std::u16string group = std::u16string(kLoadClientsKey) + u"\\" + g1.name + u"\\" + g2.name + u"\\" + g3.name;
        Apply(registry, RegistryEdit::Kind::kDeleteKey, group + u"\\" + id);
        PruneEmptyGroups(registry, group);
      }
    }
  }
  return ERROR_SUCCESS;
}

LONG RegisterSettings(Registry& registry, const std::u16string& library, const std::u16string& id,
                      const USB_DRIVER_SETTINGS& settings) {
  auto key = SettingsKey(settings);
  if (!key || library.empty() || settings.dwCount != sizeof(USB_DRIVER_SETTINGS)) return ERROR_INVALID_PARAMETER;
  // The identifier has to be registered first, although matching does not ask for that.
  if (!KeyExists(registry, std::u16string(kClientDriversKey) + u"\\" + id)) return ERROR_FILE_NOT_FOUND;
  return Apply(registry, RegistryEdit::Kind::kSetValue, *key + u"\\" + id, {u"DLL", REG_SZ, StringBytes(library)});
}

LONG UnregisterSettings(Registry& registry, const std::u16string& id, const USB_DRIVER_SETTINGS& settings) {
  auto key = SettingsKey(settings);
  if (!key || settings.dwCount != sizeof(USB_DRIVER_SETTINGS)) return ERROR_INVALID_PARAMETER;
  // Only the entry itself must exist; unlike registration, removal does not look for the
  // identifier under ClientDrivers.
  if (!KeyExists(registry, *key + u"\\" + id)) return ERROR_FILE_NOT_FOUND;
  if (LONG e = Apply(registry, RegistryEdit::Kind::kDeleteKey, *key + u"\\" + id); e != ERROR_SUCCESS) return e;
  // Pruning starts at the group key and comes after the entry is deleted, because the entry would
  // keep that key from being empty.
  PruneEmptyGroups(registry, *key);
  return ERROR_SUCCESS;
}

std::vector<DriverMatch> MatchingDrivers(const Registry& registry, const USB_DEVICE_DESCRIPTOR& d,
                                         const USB_INTERFACE_DESCRIPTOR& i) {
  std::vector<DriverMatch> matches;
  auto clients = registry.Snapshot(HKEY_LOCAL_MACHINE, kLoadClientsKey);
  if (!clients) return matches;
  const std::array<Group, 3> device{{{d.idVendor, d.idProduct, d.bcdDevice},
                                     {d.bDeviceClass, d.bDeviceSubClass, d.bDeviceProtocol},
                                     {i.bInterfaceClass, i.bInterfaceSubClass, i.bInterfaceProtocol}}};
  std::set<std::u16string> offered;  // folded identifiers
  // Counting from 4 with the decrement in the test gives the body 3, 2, 1, 0 and ends without an
  // unsigned wrap. Vendor 10, product 5, release 256 is looked up as "10_5_256", "10_5", "10" and
  // "Default". The inner loops do the same for their groups, and a missing key skips everything
  // below it.
  for (size_t f1 = 4; f1-- > 0;) {
    const RegistryKeySnapshot* g1 = Child(*clients, GroupName(device[0], f1));
    for (size_t f2 = 4; g1 != nullptr && f2-- > 0;) {
      const RegistryKeySnapshot* g2 = Child(*g1, GroupName(device[1], f2));
      for (size_t f3 = 4; g2 != nullptr && f3-- > 0;) {
        const RegistryKeySnapshot* g3 = Child(*g2, GroupName(device[2], f3));
        if (g3 == nullptr) continue;
        for (const RegistryKeySnapshot& driver : g3->subkeys) {
          auto library = StringValue(driver, u"DLL");
          // The library is checked before the identifier is inserted, so an entry without a usable
          // "DLL" does not use up the driver's one offer; a less specific entry can still supply
          // it.
          if (!library || !offered.insert(FoldCase(driver.name)).second) continue;
          matches.push_back({driver.name, *library, SettingsFor(device, {f1, f2, f3})});
        }
      }
    }
  }
  return matches;
}

}  // namespace sim::usb
