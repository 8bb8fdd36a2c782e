/*
 * Sends each port access to the device attached for that port, and records as a stray an access
 * that finds none.
 */
#include "ceddk/io_space.h"

namespace sim {

void IoSpace::Attach(uint16_t first, uint16_t last, PortDevice* device) { ranges_.push_back({first, last, device}); }

PortDevice* IoSpace::DeviceAt(uint16_t port) const {
  for (const Range& r : ranges_) {
    // Both ends are inclusive, and the range attached first wins where ranges overlap, so the
    // order of Attach calls matters.
    if (port >= r.first && port <= r.last) return r.device;
  }
  return nullptr;
}

uint8_t IoSpace::Read(uint16_t port) {
  if (PortDevice* d = DeviceAt(port)) return d->Read(port);
  NoteStray(port, false, kFloatingBus);
  return kFloatingBus;
}

void IoSpace::Write(uint16_t port, uint8_t value) {
  if (PortDevice* d = DeviceAt(port)) {
    d->Write(port, value);
  } else {
    NoteStray(port, true, value);
  }
}

void IoSpace::NoteStray(uintptr_t address, bool write, uint8_t value) {
  ++stray_count_;
  if (strays_.size() < kStraysKept) strays_.push_back({address, write, value});
}

}  // namespace sim
