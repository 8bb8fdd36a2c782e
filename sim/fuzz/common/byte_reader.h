// Reads values from a fuzz input front to back. When the input runs out every read gives its
// default, so that every input, however short, decodes to something whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace krfuzz {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool empty() const { return at_ >= bytes_.size(); }
  size_t left() const { return empty() ? 0 : bytes_.size() - at_; }
  size_t position() const { return at_; }

  uint8_t U8(uint8_t fallback = 0) { return empty() ? fallback : bytes_[at_++]; }
  // Little-endian.
  uint16_t U16(uint16_t fallback = 0) {
    if (left() < 2) return Exhaust(fallback);
    uint16_t v = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t U32(uint32_t fallback = 0) {
    if (left() < 4) return Exhaust(fallback);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes_[at_ + static_cast<size_t>(i)];
    at_ += 4;
    return v;
  }
  uint64_t U64(uint64_t fallback = 0) {
    if (left() < 8) return Exhaust(fallback);
    uint64_t low = U32();
    uint64_t high = U32();
    return high << 32 | low;
  }
  bool Bool(bool fallback = false) { return empty() ? fallback : (U8() & 1) != 0; }
  // A value in [low, high]: one byte for ranges up to 256 values, else two or four.
  uint32_t Range(uint32_t low, uint32_t high, uint32_t fallback) {
    if (high <= low) return low;
    const uint64_t span = static_cast<uint64_t>(high) - low + 1;
    if (empty()) return std::clamp(fallback, low, high);
    uint64_t raw = span <= 0x100 ? U8() : span <= 0x10000 ? U16() : U32();
    return static_cast<uint32_t>(low + raw % span);
  }
  // `count` bytes, fewer when the input ends first.
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, left());
    std::vector<uint8_t> out(bytes_.begin() + static_cast<ptrdiff_t>(at_),
                             bytes_.begin() + static_cast<ptrdiff_t>(at_ + count));
    at_ += count;
    return out;
  }
  // A length-prefixed block: a 16-bit length, at most `max`, then that many bytes.
  std::vector<uint8_t> Block(size_t max) { return Bytes(std::min<size_t>(U16(), max)); }

 private:
  template <class T>
  T Exhaust(T fallback) {
    at_ = bytes_.size();
    return fallback;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// Writes what ByteReader reads: the seeds and the hand-made cases are built with it.
class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Bool(bool v) { U8(v ? 1 : 0); }
  // `v` in [low, high], in the width ByteReader::Range reads.
  void Range(uint32_t low, uint32_t high, uint32_t v) {
    if (high <= low) return;
    const uint64_t span = static_cast<uint64_t>(high) - low + 1;
    const uint32_t raw = v - low;
    if (span <= 0x100) {
      U8(static_cast<uint8_t>(raw));
    } else if (span <= 0x10000) {
      U16(static_cast<uint16_t>(raw));
    } else {
      U32(raw);
    }
  }
  void Bytes(std::span<const uint8_t> v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
  void Block(std::span<const uint8_t> v) {
    U16(static_cast<uint16_t>(v.size()));
    Bytes(v.first(std::min<size_t>(v.size(), 0xFFFF)));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace krfuzz
