// Little-endian fields of the file, read without alignment or aliasing assumptions, and the
// number formatting of messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kr::pe {

inline std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline void StoreU32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Whether [offset, offset + length) lies within `size` bytes, without overflow.
inline bool InRange(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Fields of a file at fixed offsets; nullopt past its end.
class FileReader {
 public:
  explicit FileReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t size() const { return bytes_.size(); }
  bool Has(std::uint64_t offset, std::uint64_t length) const { return InRange(offset, length, bytes_.size()); }
  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    if (!Has(offset, 2)) return std::nullopt;
    return LoadU16(bytes_.data() + offset);
  }
  std::optional<std::uint32_t> U32(std::uint64_t offset) const {
    if (!Has(offset, 4)) return std::nullopt;
    return LoadU32(bytes_.data() + offset);
  }
  // Precondition: Has(offset, length).
  std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t length) const {
    return bytes_.subspan(offset, length);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

std::string Hex(std::uint64_t value);  // "0x1be4"
std::string Decimal(std::uint64_t value);

}  // namespace kr::pe
