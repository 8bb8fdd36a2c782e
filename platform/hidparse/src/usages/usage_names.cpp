/*
 * Turns usage page and usage numbers into readable text, falling back to a hex number when there
 * is no name. UsagePageName() looks in kPages, while UsageName() first deals with the pages whose
 * usages are numbered or vendor-defined and then picks the page's own table. Both search through
 * Find(), which needs its table sorted by number.
 */
#include "hidparse/usage_names.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "usage_table.h"

namespace kr::hidparse {
namespace {

using usages::NamedUsage;

constexpr NamedUsage kPages[] = {
    {0x01, "Generic Desktop"},
    {0x02, "Simulation Controls"},
    {0x03, "VR Controls"},
    {0x04, "Sport Controls"},
    {0x05, "Game Controls"},
    {0x06, "Generic Device Controls"},
    {0x07, "Keyboard/Keypad"},
    {0x08, "LED"},
    {0x09, "Button"},
    {0x0a, "Ordinal"},
    {0x0b, "Telephony Device"},
    {0x0c, "Consumer"},
    {0x0d, "Digitizers"},
    {0x0e, "Haptics"},
    {0x0f, "Physical Input Device"},
    {0x10, "Unicode"},
    {0x12, "Eye and Head Trackers"},
    {0x14, "Auxiliary Display"},
    {0x20, "Sensors"},
    {0x40, "Medical Instrument"},
    {0x41, "Braille Display"},
    {0x59, "Lighting And Illumination"},
    {0x80, "Monitor"},
    {0x81, "Monitor Enumerated"},
    {0x82, "VESA Virtual Controls"},
    {0x84, "Power"},
    {0x85, "Battery System"},
    {0x8c, "Barcode Scanner"},
    {0x8d, "Scales"},
    {0x8e, "Magnetic Stripe Reader"},
    {0x90, "Camera Control"},
    {0x91, "Arcade"},
    {0x92, "Gaming Device"},
    {0xf1d0, "FIDO Alliance"},
};
// With a row out of order, the binary search in Find() could miss a page that is listed.
static_assert(usages::StrictlyAscending(kPages));

// The pages whose usages have names of their own.
struct PageTable {
  std::uint16_t page;
  std::span<const NamedUsage> (*usages)();
};

// Searched from front to back, so the order of rows is free. A page that has a name in kPages but
// no row here, such as 0x02, gets its usages shown as hex numbers.
constexpr PageTable kPageTables[] = {
    {0x01, usages::GenericDesktop}, {0x07, usages::Keyboard},   {0x08, usages::Led},
    {0x0c, usages::Consumer},       {0x0d, usages::Digitizers}, {0x84, usages::Power},
};

constexpr std::uint16_t kButtonPage = 0x09;
constexpr std::uint16_t kOrdinalPage = 0x0a;
constexpr std::uint16_t kFirstVendorPage = 0xff00;

const char* Find(std::span<const NamedUsage> table, std::uint16_t id) {
  // The search stops at the first row not below id, which may be a different one: 0x11 in kPages
  // lands on 0x12, hence the equality check.
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const NamedUsage& row, std::uint16_t wanted) { return row.usage < wanted; });
  return it != table.end() && it->usage == id ? it->name : nullptr;
}

std::string Formatted(const char* format, unsigned value) {
  // The longest text built here, "Vendor Defined Page 0xffff", has 26 characters; a longer format
  // would be cut at 47.
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string UsagePageName(std::uint16_t page) {
  if (const char* name = Find(kPages, page)) return name;
  if (page >= kFirstVendorPage) return Formatted("Vendor Defined Page 0x%04x", page);
  return Formatted("0x%04x", page);
}

std::string UsageName(std::uint16_t page, std::uint16_t usage) {
  // Button and Ordinal usages are numbers by definition: Button 1 is the primary button.
  if (page == kButtonPage) return usage == 0 ? "No Button Pressed" : Formatted("Button %u", usage);
  if (page == kOrdinalPage) return usage == 0 ? "Reserved" : Formatted("Instance %u", usage);
  if (page >= kFirstVendorPage) return Formatted("Vendor Usage 0x%02x", usage);
  for (const PageTable& table : kPageTables) {
    if (table.page != page) continue;
    // A miss goes on to the hex form below, since no other row has the same page.
    if (const char* name = Find(table.usages(), usage)) return name;
  }
  return Formatted("0x%04x", usage);
}

}  // namespace kr::hidparse
