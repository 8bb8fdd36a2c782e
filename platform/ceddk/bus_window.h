// Bus address translation, and the mapping of device memory, for the machine's ISA bus.
//
// Faults, chosen by the test through the switches below:
//   - translation fails for every address, or for one chosen bus address;
//   - the ports are reported in memory space: an I/O port p then translates to memory address
//     kPortWindowBase + p, which MmMapIoSpace maps to a token that the port functions accept;
//   - mapping fails (MmMapIoSpace returns NULL).
// Without them, Isa (and Internal) bus 0 translates every port and memory address unchanged,
// in its own space; other buses and out-of-range ports fail.
//
// A token is not host memory: it is a pointer-sized value in a range no port number reaches,
// never reused, so an access after unmapping is seen as a stray. Only the port window can be
// mapped.
#pragma once

#include <ceddk.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class BusWindow {
 public:
  static constexpr uint64_t kPortWindowBase = 0xFE000000;
  static constexpr uint64_t kPortCount = 0x10000;
  static constexpr uintptr_t kFirstToken = 0xA0000000;

  struct Faults {
    bool fail_every_translation = false;
    std::optional<uint64_t> fail_translation_of;  // a bus address
    bool ports_in_memory_space = false;
    bool fail_mapping = false;
  };
  Faults& faults() { return faults_; }

  bool Translate(INTERFACE_TYPE bus, ULONG bus_number, uint64_t address, ULONG* space, uint64_t* translated);
  void* Map(uint64_t physical, ULONG bytes);
  bool Unmap(void* base);
  // The port an address handed to the port functions reaches: a port number, or a mapped token.
  std::optional<uint16_t> PortOf(uintptr_t address) const;
  bool IsMapped(uintptr_t address) const;

  uint64_t translations() const { return translations_; }
  uint64_t mappings() const { return mappings_; }
  size_t live_mappings() const { return live_.size(); }

 private:
  struct Mapping {
    uintptr_t token;
    uint64_t physical;
    ULONG bytes;
  };
  const Mapping* MappingAt(uintptr_t address) const;

  Faults faults_;
  std::vector<Mapping> live_;
  uintptr_t next_token_ = kFirstToken;
  uint64_t translations_ = 0;
  uint64_t mappings_ = 0;
};

}  // namespace sim
