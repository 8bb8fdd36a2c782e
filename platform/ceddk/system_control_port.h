// Port 0x61, the AT's system control port, as far as the speaker needs it.
//
// Faults: none injected. Bit 0 gates timer channel 2 and bit 1 connects its output to the
// speaker. The other bits (parity and channel-check controls, refresh and OUT2 status on a real
// AT) are not modelled: the whole byte reads back as last written, starting from kInitial, so
// a test sees whether a client preserved the bits it does not own.
#pragma once

#include <cstdint>

#include "ceddk/io_space.h"

namespace sim {

class SystemControlPort final : public PortDevice {
 public:
  static constexpr uint16_t kPort = 0x61;
  static constexpr uint8_t kInitial = 0x30;
  static constexpr uint8_t kGate2 = 0x01;
  static constexpr uint8_t kSpeakerData = 0x02;

  uint8_t Read(uint16_t) override { return value_; }
  void Write(uint16_t, uint8_t value) override { value_ = value; }

  uint8_t value() const { return value_; }
  bool gate() const { return (value_ & kGate2) != 0; }
  bool speaker_connected() const { return (value_ & kSpeakerData) != 0; }

 private:
  uint8_t value_ = kInitial;
};

}  // namespace sim
