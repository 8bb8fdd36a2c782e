/*
 * Stands in for the bus and the memory mapper between a driver and the port numbers. A client
 * translates a bus address, maps the result if it came back in memory space, and then uses the
 * port number or the token for its accesses. PortOf turns either form back into a port, using the
 * list of live mappings that Map and Unmap maintain.
 */
#include "ceddk/bus_window.h"

#include <algorithm>

namespace sim {
namespace {

constexpr ULONG kMemorySpace = 0;
constexpr ULONG kIoSpace = 1;
constexpr uintptr_t kTokenAlignment = 0x1000;

}  // namespace

bool BusWindow::Translate(INTERFACE_TYPE bus, ULONG bus_number, uint64_t address, ULONG* space, uint64_t* translated) {
  // Counted before any check, so refused translations count too.
  ++translations_;
  if (space == nullptr || translated == nullptr) return false;
  if ((bus != Isa && bus != Internal) || bus_number != 0) return false;
  if (faults_.fail_every_translation || faults_.fail_translation_of == address) return false;
  if (*space == kMemorySpace) {
    *translated = address;
    return true;
  }
  if (*space != kIoSpace || address >= kPortCount) return false;
  if (faults_.ports_in_memory_space) {
    *space = kMemorySpace;
    *translated = kPortWindowBase + address;
  } else {
    *translated = address;
  }
  return true;
}

void* BusWindow::Map(uint64_t physical, ULONG bytes) {
  // The lower bound is tested first so that the subtraction cannot wrap. For two bytes at
  // kPortWindowBase + 0x42 the end is 0x44, well within kPortCount.
  bool in_window = physical >= kPortWindowBase && bytes > 0 && physical - kPortWindowBase + bytes <= kPortCount;
  if (faults_.fail_mapping || !in_window) return nullptr;
  ++mappings_;
  Mapping m{next_token_, physical, bytes};
  // Steps in whole 0x1000 units, so token ranges never overlap: after a 2-byte mapping at
  // 0xA0000000 the next token is 0xA0001000.
  next_token_ += (bytes + kTokenAlignment - 1) / kTokenAlignment * kTokenAlignment;
  live_.push_back(m);
  return reinterpret_cast<void*>(m.token);
}

bool BusWindow::Unmap(void* base) {
  auto it = std::find_if(live_.begin(), live_.end(),
                         [&](const Mapping& m) { return m.token == reinterpret_cast<uintptr_t>(base); });
  if (it == live_.end()) return false;
  live_.erase(it);
  return true;
}

const BusWindow::Mapping* BusWindow::MappingAt(uintptr_t address) const {
  for (const Mapping& m : live_) {
    if (address >= m.token && address - m.token < m.bytes) return &m;
  }
  return nullptr;
}

bool BusWindow::IsMapped(uintptr_t address) const { return MappingAt(address) != nullptr; }

std::optional<uint16_t> BusWindow::PortOf(uintptr_t address) const {
  if (address < kPortCount) return static_cast<uint16_t>(address);
  const Mapping* m = MappingAt(address);
  if (m == nullptr) return std::nullopt;
  return static_cast<uint16_t>(m->physical + (address - m->token) - kPortWindowBase);
}

}  // namespace sim
