// A page's named usages, in ascending order of their IDs (each table checks its order when it
// is compiled), and the tables the names come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kr::hidparse::usages {

struct NamedUsage {
  std::uint16_t usage;
  const char* name;
};

// True when every ID is greater than the one before it: the lookup searches by halves.
constexpr bool StrictlyAscending(std::span<const NamedUsage> table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i - 1].usage >= table[i].usage) return false;
  }
  return true;
}

std::span<const NamedUsage> GenericDesktop();  // page 0x01
std::span<const NamedUsage> Keyboard();        // page 0x07
std::span<const NamedUsage> Led();             // page 0x08
std::span<const NamedUsage> Consumer();        // page 0x0c
std::span<const NamedUsage> Digitizers();      // page 0x0d
std::span<const NamedUsage> Power();           // page 0x84

}  // namespace kr::hidparse::usages
