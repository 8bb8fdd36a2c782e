#include "hidparse/item_name.h"

#include <array>
#include <cstdio>

#include "hidparse/usage_names.h"

namespace kr::hidparse {
namespace {

// How an item's data reads best.
enum class Shown : std::uint8_t {
  kNothing,
  kSigned,
  kUnsigned,
  kUsagePage,
  kUsage,  // on the page in force, or its own page in a four-byte usage
  kUnit,
  kUnitExponent,
  kMainFlags,
  kCollectionType,
  kDelimiter,
};

struct TagRow {
  const char* name;  // nullptr: reserved
  Shown shown;
};

using TagTable = std::array<TagRow, 16>;

// Indexed by tag, so the eight empty rows hold tags 0 to 7 and Input lands at 8. Rows left out at
// the end are zeroed, which makes their name nullptr and the tag reserved.
constexpr TagTable kMainTags = {{{}, {}, {}, {}, {}, {}, {}, {},
                                 {"Input", Shown::kMainFlags},
                                 {"Output", Shown::kMainFlags},
                                 {"Collection", Shown::kCollectionType},
                                 {"Feature", Shown::kMainFlags},
                                 {"End Collection", Shown::kNothing}}};

constexpr TagTable kGlobalTags = {{{"Usage Page", Shown::kUsagePage},
                                   {"Logical Minimum", Shown::kSigned},
                                   {"Logical Maximum", Shown::kSigned},
                                   {"Physical Minimum", Shown::kSigned},
                                   {"Physical Maximum", Shown::kSigned},
                                   {"Unit Exponent", Shown::kUnitExponent},
                                   {"Unit", Shown::kUnit},
                                   {"Report Size", Shown::kUnsigned},
                                   {"Report ID", Shown::kUnsigned},
                                   {"Report Count", Shown::kUnsigned},
                                   {"Push", Shown::kNothing},
                                   {"Pop", Shown::kNothing}}};

// The empty row keeps tag 6 reserved; without it the string items and Delimiter would each move
// down one tag.
constexpr TagTable kLocalTags = {{{"Usage", Shown::kUsage},
                                  {"Usage Minimum", Shown::kUsage},
                                  {"Usage Maximum", Shown::kUsage},
                                  {"Designator Index", Shown::kUnsigned},
                                  {"Designator Minimum", Shown::kUnsigned},
                                  {"Designator Maximum", Shown::kUnsigned},
                                  {},
                                  {"String Index", Shown::kUnsigned},
                                  {"String Minimum", Shown::kUnsigned},
                                  {"String Maximum", Shown::kUnsigned},
                                  {"Delimiter", Shown::kDelimiter}}};

// Indexed by the numeric ItemType, so the order must match the enum.
constexpr const char* kTypeNames[] = {"main", "global", "local", "reserved"};

// Collection types (HID 1.11, 6.2.2.6); 0x80-0xFF are vendor-defined.
constexpr const char* kCollectionTypes[] = {"Physical",  "Application",  "Logical",       "Report",
                                            "Named Array", "Usage Switch", "Usage Modifier"};

const TagTable* TableFor(ItemType type) {
  switch (type) {
    case ItemType::kMain:
      return &kMainTags;
    case ItemType::kGlobal:
      return &kGlobalTags;
    case ItemType::kLocal:
      return &kLocalTags;
    case ItemType::kReserved:
      return nullptr;
  }
  return nullptr;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  // The digit count is a minimum, so wider values print in full: Hex(0x100, 2) gives 0x100. The
  // longest 32-bit value takes ten characters and a terminator, which fits the buffer.
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

std::string CollectionType(std::uint32_t type) {
  if (type < std::size(kCollectionTypes)) return kCollectionTypes[type];
  return (type >= 0x80 && type <= 0xff ? "Vendor Defined " : "Reserved ") + Hex(type, 2);
}

std::string Usage(const Item& item, std::uint32_t page) {
  // A four-byte usage carries its page in the upper half (HID 1.11, 6.2.2.8).
  if (item.data_size == 4) {
    const auto own_page = static_cast<std::uint16_t>(item.data >> 16);
    return UsagePageName(own_page) + ": " + UsageName(own_page, static_cast<std::uint16_t>(item.data));
  }
  // The namer stores Usage Page data unchecked, so the page may exceed 16 bits. Casting it down
  // would name the usage on a different page, so the bare number is shown.
  if (page > 0xffff) return Hex(item.data, 4);
  return UsageName(static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(item.data));
}

std::string Value(const Item& item, Shown shown, std::uint32_t page) {
  switch (shown) {
    case Shown::kNothing:
      return {};
    case Shown::kSigned:
      return std::to_string(item.SignedData());
    case Shown::kUnsigned:
      return std::to_string(item.data);
    case Shown::kUsagePage:
      return item.data > 0xffff ? Hex(item.data, 8) : UsagePageName(static_cast<std::uint16_t>(item.data));
    case Shown::kUsage:
      return Usage(item, page);
    case Shown::kUnit:
      return UnitName(item.data);
    case Shown::kUnitExponent:
      return std::to_string(UnitExponent(item));
    case Shown::kMainFlags:
      return MainItemFlags(item.tag, item.data);
    case Shown::kCollectionType:
      return CollectionType(item.data);
    case Shown::kDelimiter:
      return item.data == 1 ? "Open" : item.data == 0 ? "Close" : std::to_string(item.data);
  }
  return {};
}

}  // namespace

std::string ItemNamer::Name(const Item& item) {
  char text[96];
  if (item.is_long) {
    std::snprintf(text, sizeof text, "Long item, tag 0x%02x, %u data bytes (skipped)", item.tag, item.data_size);
    return text;
  }
  const TagTable* table = TableFor(item.type);
  const TagRow row = table != nullptr ? (*table)[item.tag] : TagRow{};
  if (row.name == nullptr) {
    std::snprintf(text, sizeof text, "Reserved %s item, tag 0x%x (skipped)", kTypeNames[static_cast<int>(item.type)],
                  item.tag);
    return text;
  }
  std::string value = Value(item, row.shown, state_.page);
  if (item.type == ItemType::kGlobal) {
    const bool logical = item.tag == global_tag::kLogicalMaximum, physical = item.tag == global_tag::kPhysicalMaximum;
    const std::int32_t minimum = logical ? state_.logical_minimum : state_.physical_minimum;
    if ((logical || physical) && minimum >= 0 && item.SignedData() < 0) {
      value = std::to_string(item.data) + ", signed " + value;
    }
    if (item.tag == global_tag::kUsagePage) state_.page = item.data;
    if (item.tag == global_tag::kLogicalMinimum) state_.logical_minimum = item.SignedData();
    if (item.tag == global_tag::kPhysicalMinimum) state_.physical_minimum = item.SignedData();
    if (item.tag == global_tag::kPush) pushed_.push_back(state_);
    if (item.tag == global_tag::kPop && !pushed_.empty()) {
      state_ = pushed_.back();
      pushed_.pop_back();
    }
  }
  return row.shown == Shown::kNothing ? std::string(row.name) : std::string(row.name) + " (" + value + ")";
}

std::string MainItemFlags(std::uint8_t main_tag, std::uint32_t data) {
  // The first three bits print one word of a pair whether set or not, so 0x02 gives
  // "Data,Var,Abs".
  std::string flags = data & 0x001 ? "Cnst" : "Data";
  flags += data & 0x002 ? ",Var" : ",Arr";
  flags += data & 0x004 ? ",Rel" : ",Abs";
  // The flags past the first three, by name only when set, bit 3 upwards. Bit 7 (Volatile) is
  // reserved in an Input item.
  constexpr const char* kMore[] = {"Wrap", "NonLin", "NoPref", "Null", "Vol", "Buff"};
  // Bits above 8 have no name and are gathered into one number. Bit 7 joins them for Input: 0x82
  // gives "Data,Var,Abs,Reserved 0x80" there, but "Data,Var,Abs,Vol" for Output.
  std::uint32_t reserved = data & ~0x1ffu;
  for (unsigned bit = 3; bit <= 8; ++bit) {
    if ((data & (1u << bit)) == 0) continue;
    // The parameter shares its name with the scope of the tag constants. Lookup before :: ignores
    // variables, so main_tag::kInput still finds the constant.
    if (bit == 7 && main_tag == main_tag::kInput) {
      reserved |= 1u << bit;
      continue;
    }
    flags += ',';
    flags += kMore[bit - 3];
  }
  if (reserved != 0) flags += ",Reserved " + Hex(reserved, 2);
  return flags;
}

std::string UnitName(std::uint32_t unit) {
  // The lowest nibble is the system; the next six are the exponents of length, mass, time,
  // temperature, current and luminous intensity, each a four-bit signed number.
  struct System {
    const char* name;
    const char* units[6];
  };
  static constexpr System kSystems[] = {
      {"None", {}},
      {"SI Linear", {"cm", "g", "s", "K", "A", "cd"}},
      {"SI Rotation", {"rad", "g", "s", "K", "A", "cd"}},
      {"English Linear", {"in", "slug", "s", "degF", "A", "cd"}},
      {"English Rotation", {"deg", "slug", "s", "degF", "A", "cd"}},
  };
  if (unit == 0) return "None";
  // For example, 0xf011 has system 1, length exponent 1 and time exponent 0xf, which is -1, so the
  // result is "SI Linear: cm*s^-1".
  const unsigned system = unit & 0xf;
  std::string text = system < std::size(kSystems) ? kSystems[system].name
                     : system == 0xf               ? "Vendor Defined"
                                                   : "Reserved system " + Hex(system, 1);
  // Systems without unit names stop here with the raw value; going on would read past kSystems or
  // append a null name.
  if (system == 0 || system >= std::size(kSystems)) return text + ", " + Hex(unit, 8);
  std::string factors;
  for (unsigned i = 0; i < 6; ++i) {
    // The + 1 skips the system nibble. The six exponents take bits 4 to 27, which leaves the top
    // nibble for the check after the loop.
    int exponent = static_cast<int>((unit >> (4 * (i + 1))) & 0xf);
    if (exponent == 0) continue;
    // Four-bit two's complement: 8 to 15 stand for -8 to -1.
    if (exponent > 7) exponent -= 16;
    if (!factors.empty()) factors += '*';
    factors += kSystems[system].units[i];
    if (exponent != 1) factors += '^' + std::to_string(exponent);
  }
  if ((unit >> 28) != 0) factors += (factors.empty() ? "" : ", ") + std::string("reserved nibble ") + Hex(unit >> 28, 1);
  return factors.empty() ? text : text + ": " + factors;
}

std::int32_t UnitExponent(const Item& item) {
  // A one-byte value up to 0xf is read as a four-bit signed number, so 0x0e gives -2. The same
  // exponent written as a full signed byte, 0xfe, goes through SignedData() and gives -2 too.
  if (item.data_size == 1 && item.data <= 0xf) return item.data > 7 ? static_cast<std::int32_t>(item.data) - 16 : item.data;
  return item.SignedData();
}

}  // namespace kr::hidparse
