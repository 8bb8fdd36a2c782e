// The machine's I/O space: a table from port numbers to the device models behind them.
//
// Faults: none injected. A port no device answers reads 0xFF (the floating bus) and ignores
// writes; such accesses, and accesses through addresses that reach no port at all, are counted
// as strays so that tests see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// A device model behind one or more ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
};

struct StrayAccess {
  uintptr_t address = 0;  // the port number, or the address that reached no port
  bool write = false;
  uint8_t value = 0;  // what was written; 0xFF for reads
};

class IoSpace {
 public:
  static constexpr uint8_t kFloatingBus = 0xFF;
  static constexpr size_t kStraysKept = 64;  // the first ones; the count goes on

  // `device` answers ports first..last; it must outlive the table.
  void Attach(uint16_t first, uint16_t last, PortDevice* device);
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);
  void NoteStray(uintptr_t address, bool write, uint8_t value);

  uint64_t stray_count() const { return stray_count_; }
  const std::vector<StrayAccess>& strays() const { return strays_; }

 private:
  struct Range {
    uint16_t first;
    uint16_t last;
    PortDevice* device;
  };
  PortDevice* DeviceAt(uint16_t port) const;

  std::vector<Range> ranges_;
  std::vector<StrayAccess> strays_;
  uint64_t stray_count_ = 0;
};

}  // namespace sim
