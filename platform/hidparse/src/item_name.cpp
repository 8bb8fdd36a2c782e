#include "hidparse/item_name.h"

#include <array>
#include <cstdio>

namespace kr::hidparse {
namespace {

// How an item's data reads best: as a usage or flags (hex), a signed or an unsigned number.
enum class Shown : std::uint8_t { kNothing, kHex, kSigned, kUnsigned };

struct TagRow {
  const char* name;  // nullptr: reserved
  Shown shown;
};

using TagTable = std::array<TagRow, 16>;

constexpr TagTable kMainTags = {{{}, {}, {}, {}, {}, {}, {}, {},
                                 {"Input", Shown::kHex},
                                 {"Output", Shown::kHex},
                                 {"Collection", Shown::kHex},
                                 {"Feature", Shown::kHex},
                                 {"End Collection", Shown::kNothing}}};

constexpr TagTable kGlobalTags = {{{"Usage Page", Shown::kHex},
                                   {"Logical Minimum", Shown::kSigned},
                                   {"Logical Maximum", Shown::kSigned},
                                   {"Physical Minimum", Shown::kSigned},
                                   {"Physical Maximum", Shown::kSigned},
                                   {"Unit Exponent", Shown::kSigned},
                                   {"Unit", Shown::kHex},
                                   {"Report Size", Shown::kUnsigned},
                                   {"Report ID", Shown::kUnsigned},
                                   {"Report Count", Shown::kUnsigned},
                                   {"Push", Shown::kNothing},
                                   {"Pop", Shown::kNothing}}};

constexpr TagTable kLocalTags = {{{"Usage", Shown::kHex},
                                  {"Usage Minimum", Shown::kHex},
                                  {"Usage Maximum", Shown::kHex},
                                  {"Designator Index", Shown::kUnsigned},
                                  {"Designator Minimum", Shown::kUnsigned},
                                  {"Designator Maximum", Shown::kUnsigned},
                                  {},
                                  {"String Index", Shown::kUnsigned},
                                  {"String Minimum", Shown::kUnsigned},
                                  {"String Maximum", Shown::kUnsigned},
                                  {"Delimiter", Shown::kUnsigned}}};

constexpr const char* kTypeNames[] = {"main", "global", "local", "reserved"};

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

}  // namespace

std::string DescribeItem(const Item& item) {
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
  switch (row.shown) {
    case Shown::kNothing:
      std::snprintf(text, sizeof text, "%s", row.name);
      break;
    case Shown::kHex:
      std::snprintf(text, sizeof text, "%s 0x%0*x", row.name, item.data_size > 1 ? item.data_size * 2 : 2, item.data);
      break;
    case Shown::kSigned:
      std::snprintf(text, sizeof text, "%s %d", row.name, item.SignedData());
      break;
    case Shown::kUnsigned:
      std::snprintf(text, sizeof text, "%s %u", row.name, item.data);
      break;
  }
  return text;
}

}  // namespace kr::hidparse
