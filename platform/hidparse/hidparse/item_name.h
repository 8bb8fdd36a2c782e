// Items of a report descriptor named as a listing shows them, in the manner of hid-tools'
// hid-decode: "Usage Page (Digitizers)", "Usage (Tip Switch)", "Input (Data,Var,Abs)",
// "Unit (SI Linear: cm)", "Unit Exponent (-2)".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "item.h"

namespace kr::hidparse {

class ItemNamer {
 public:
  // Names the next item of a descriptor. Items must come in descriptor order: a usage is named
  // on the usage page in force, which Push and Pop save and restore with the rest of the global
  // state (HID 1.11, 6.2.2.7).
  // A Logical or Physical Maximum whose minimum in force is not negative is shown as the
  // unsigned number its bytes make, as hid-tools and the Linux kernel read it, with the signed
  // reading beside it where that differs: 25 ff is "Logical Maximum (255, signed -1)".
  std::string Name(const Item& item);

 private:
  struct State {  // the global state the names depend on, saved by Push and restored by Pop
    std::uint32_t page = 0;
    std::int32_t logical_minimum = 0;
    std::int32_t physical_minimum = 0;
  };
  State state_;
  std::vector<State> pushed_;
};

// The flags of an Input, Output or Feature item (HID 1.11, 6.2.2.5): "Data,Var,Abs", then the
// flags that differ from the default by name (Wrap, NonLin, NoPref, Null, Vol, Buff).
std::string MainItemFlags(std::uint8_t main_tag, std::uint32_t data);

// A Unit item's value (HID 1.11, 6.2.2.7): "None", or the system and the units with their
// exponents, "SI Linear: cm", "SI Linear: cm^2*g*s^-3*A^-1".
std::string UnitName(std::uint32_t unit);

// A Unit Exponent item's value: a one-byte value up to 0xF is the four-bit code of the
// standard, 0x8-0xF standing for -8 to -1 (0xE is -2); other values are read as signed numbers.
std::int32_t UnitExponent(const Item& item);

}  // namespace kr::hidparse
