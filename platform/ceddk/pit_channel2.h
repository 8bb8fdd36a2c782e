// Counter 2 of the 8254 interval timer: count register 0x42 and mode register 0x43.
//
// Faults: none injected. What is modelled:
//   - Control words for counter 2 set its access (low byte, high byte, or low then high), its
//     mode (0-5; 6 and 7 are 2 and 3) and BCD counting, reset both byte flip-flops, drop latches,
//     and leave the counter without a count until a complete new one is written.
//   - A complete count replaces the divisor at once; a half-written low/high count leaves the
//     old one in force. Count 0 is the largest (65536, or 10000 in BCD). Count 1 is not allowed in
//     modes 2 and 3 and gives no periodic output.
//   - The counter latch command and the read-back command (count and status) for counter 2.
//   - Control words for counters 0 and 1 are ignored and counted (those counters are not here).
// The counter does not count down: reading the count returns the count last written. Reading
// 0x43 returns 0xFF, since the chip does not drive the bus for it.
#pragma once

#include <cstdint>
#include <optional>

#include "ceddk/io_space.h"

namespace sim {

class PitChannel2 final : public PortDevice {
 public:
  static constexpr uint16_t kCountPort = 0x42;
  static constexpr uint16_t kModePort = 0x43;
  static constexpr uint32_t kInputHz = 1193182;

  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

  // The divisor of the square wave (mode 3) or pulse train (mode 2) it puts out when gated;
  // 0 when it puts out none (another mode, no count, or count 1).
  uint32_t PeriodicDivisor() const;
  uint64_t ignored_control_words() const { return ignored_control_words_; }

 private:
  enum Access : uint8_t { kLatchCommand = 0, kLowByte = 1, kHighByte = 2, kLowThenHigh = 3 };

  void Control(uint8_t word);
  void ReadBack(uint8_t word);
  void WriteCount(uint8_t value);
  uint8_t ReadCount();
  uint8_t Status() const;
  uint32_t Divisor() const;

  Access access_ = kLowThenHigh;  // as after control word 0xB6
  uint8_t mode_ = 3;
  bool bcd_ = false;
  uint16_t count_ = 0;
  bool loaded_ = false;
  bool write_high_next_ = false;  // the write flip-flop of a low/high count
  uint8_t low_written_ = 0;
  bool read_high_next_ = false;  // the read flip-flop
  std::optional<uint16_t> latched_count_;
  std::optional<uint8_t> latched_status_;
  uint64_t ignored_control_words_ = 0;
};

}  // namespace sim
