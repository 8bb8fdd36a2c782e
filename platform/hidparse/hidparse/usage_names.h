// Names of usage pages and usages after the HID Usage Tables, for listings of descriptors.
// The usages are named for the pages this field meets: Generic Desktop, Keyboard/Keypad, LED,
// Button, Ordinal, Consumer, Digitizers and Power; other pages are named, their usages shown
// as numbers.
#pragma once

#include <cstdint>
#include <string>

namespace kr::hidparse {

// "Generic Desktop", "Vendor Defined Page 0xff00", or the number ("0x0123") of a page not in
// the tables.
std::string UsagePageName(std::uint16_t page);

// "X", "Button 3", "Vendor Usage 0x01", or the number ("0x0123") of a usage not in the tables.
std::string UsageName(std::uint16_t page, std::uint16_t usage);

}  // namespace kr::hidparse
