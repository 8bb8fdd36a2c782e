// The touch driver's use of the speaker ports, step by step as it does it.
#pragma once

#include <ceddk.h>
#include <ndis.h>
#include <windows.h>

#include <cstdint>

namespace ceddk_test {

constexpr uint64_t kControlPort = 0x61;
constexpr uint64_t kCountPort = 0x42;
constexpr uint64_t kModePort = 0x43;

struct PortAddress {
  bool ok = false;
  ULONG space = 1;
  PUCHAR address = nullptr;
};

// `space` goes in as 1, I/O space, and may come back changed. At 0 the translated address is
// physical memory, so one byte is mapped; otherwise its low part is itself the port number,
// carried as a pointer. If either step fails, `ok` stays false and `address` null.
inline PortAddress Resolve(uint64_t bus_address) {
  PortAddress p;
  PHYSICAL_ADDRESS bus, translated;
  bus.QuadPart = static_cast<LONGLONG>(bus_address);
  translated.QuadPart = 0;
  if (!HalTranslateBusAddress(Isa, 0, bus, &p.space, &translated)) return p;
  p.address = p.space == 0 ? static_cast<PUCHAR>(MmMapIoSpace(translated, 1, FALSE))
                           : reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(translated.u.LowPart));
  p.ok = p.address != nullptr;
  return p;
}

struct SpeakerPorts {
  PortAddress control = Resolve(kControlPort);
  PortAddress count = Resolve(kCountPort);
  PortAddress mode = Resolve(kModePort);
};

inline void PlayTone(const SpeakerPorts& p, uint16_t divisor, DWORD ms) {
  // Read before anything changes, so that the last write can put back the bits the tone does not
  // own.
  UCHAR saved = READ_PORT_UCHAR(p.control.address);
  WRITE_PORT_UCHAR(p.mode.address, 0xB6);  // counter 2, low then high byte, mode 3, binary
  // The mode byte announces low then high: 1193 is 0x04A9 and goes out as 0xA9, 0x04.
  WRITE_PORT_UCHAR(p.count.address, static_cast<UCHAR>(divisor & 0xFF));
  WRITE_PORT_UCHAR(p.count.address, static_cast<UCHAR>(divisor >> 8));
  UCHAR v = READ_PORT_UCHAR(p.control.address);
  WRITE_PORT_UCHAR(p.control.address, static_cast<UCHAR>(v | 3));
  // NdisMSleep takes microseconds.
  NdisMSleep(ms * 1000);
  WRITE_PORT_UCHAR(p.control.address, saved);
}

inline PUCHAR Port(uint64_t number) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(number)); }

}  // namespace ceddk_test
