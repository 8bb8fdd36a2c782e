/*
 * Formats numbers for messages with std::to_chars. The 24-character buffers hold any 64-bit value:
 * at most 16 hexadecimal or 20 decimal digits.
 */
#include "bytes.h"

#include <charconv>

namespace kr::pe {

std::string Hex(std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

std::string Decimal(std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

}  // namespace kr::pe
