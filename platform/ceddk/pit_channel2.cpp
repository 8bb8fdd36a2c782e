/*
 * Models the timer channel as a small state machine driven by port writes. A control word sets the
 * access, mode and counting base and makes the old count invalid; count bytes then load a new one.
 * Reads return a latched status first, then a latched or current count. PeriodicDivisor condenses
 * this state into the one number the speaker needs.
 */
#include "ceddk/pit_channel2.h"

namespace sim {
namespace {

constexpr uint8_t kSelectMask = 0xC0;
constexpr uint8_t kSelectCounter2 = 0x80;
constexpr uint8_t kSelectReadBack = 0xC0;
// Read-back command: bits are active low for "latch count" and "latch status".
constexpr uint8_t kReadBackNoCount = 0x20;
constexpr uint8_t kReadBackNoStatus = 0x10;
constexpr uint8_t kReadBackCounter2 = 0x08;

}  // namespace

void PitChannel2::Write(uint16_t port, uint8_t value) {
  if (port == kModePort) {
    Control(value);
  } else {
    WriteCount(value);
  }
}

uint8_t PitChannel2::Read(uint16_t port) { return port == kModePort ? IoSpace::kFloatingBus : ReadCount(); }

void PitChannel2::Control(uint8_t word) {
  if ((word & kSelectMask) == kSelectReadBack) {
    ReadBack(word);
    return;
  }
  if ((word & kSelectMask) != kSelectCounter2) {
    ++ignored_control_words_;
    return;
  }
  // For 0xB6 the select bits are 10, access is 3 (low then high), mode is 3 and BCD is off.
  auto access = static_cast<Access>((word >> 4) & 3);
  if (access == kLatchCommand) {
    // A latch that has not been read yet is kept; a second latch command does not replace it.
    if (!latched_count_) latched_count_ = count_;
    return;
  }
  access_ = access;
  mode_ = (word >> 1) & 7;
  if (mode_ >= 6) mode_ -= 4;
  bcd_ = (word & 1) != 0;
  loaded_ = false;
  write_high_next_ = false;
  read_high_next_ = false;
  latched_count_.reset();
  latched_status_.reset();
}

void PitChannel2::ReadBack(uint8_t word) {
  if ((word & kReadBackCounter2) == 0) return;
  if ((word & kReadBackNoStatus) == 0 && !latched_status_) latched_status_ = Status();
  if ((word & kReadBackNoCount) == 0 && !latched_count_) latched_count_ = count_;
}

uint8_t PitChannel2::Status() const {
  // OUT is reported high: without a running counter the output sits at its initial level.
  return static_cast<uint8_t>(0x80 | (loaded_ ? 0 : 0x40) | (access_ << 4) | (mode_ << 1) | (bcd_ ? 1 : 0));
}

void PitChannel2::WriteCount(uint8_t value) {
  switch (access_) {
    case kLowByte: count_ = value; break;
    case kHighByte: count_ = static_cast<uint16_t>(value << 8); break;
    default:
      // The flag is flipped before it is tested: true now means that this byte was the low one.
      // Writing 0xA9 and then 0x04 gives 0x04A9, which is 1193.
      write_high_next_ = !write_high_next_;
      if (write_high_next_) {
        low_written_ = value;
        return;  // the old count stays in force until the high byte arrives
      }
      count_ = static_cast<uint16_t>(low_written_ | (value << 8));
      break;
  }
  loaded_ = true;
}

uint8_t PitChannel2::ReadCount() {
  if (latched_status_) {
    uint8_t s = *latched_status_;
    latched_status_.reset();
    return s;
  }
  uint16_t value = latched_count_.value_or(count_);
  bool high = access_ == kHighByte || (access_ == kLowThenHigh && read_high_next_);
  bool last_byte = access_ != kLowThenHigh || read_high_next_;
  if (access_ == kLowThenHigh) read_high_next_ = !read_high_next_;
  // In low/high access the latch has to survive the first read, so that both bytes come from the
  // same count.
  if (last_byte) latched_count_.reset();
  return static_cast<uint8_t>(high ? value >> 8 : value & 0xFF);
}

uint32_t PitChannel2::Divisor() const {
  if (!bcd_) return count_ == 0 ? 0x10000 : count_;
  uint32_t decimal = 0;
  // Each hexadecimal digit is taken as a decimal one, highest first: 0x1234 becomes 1234.
  for (int shift = 12; shift >= 0; shift -= 4) decimal = decimal * 10 + ((count_ >> shift) & 0xF);
  return decimal == 0 ? 10000 : decimal;
}

uint32_t PitChannel2::PeriodicDivisor() const {
  if (!loaded_ || (mode_ != 2 && mode_ != 3)) return 0;
  uint32_t d = Divisor();
  return d == 1 ? 0 : d;
}

}  // namespace sim
