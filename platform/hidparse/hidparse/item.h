// Splitting a report descriptor into items (HID 1.11, 6.2.2.2 short items, 6.2.2.3 long items).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kr/result.h"
#include "status.h"

namespace kr::hidparse {

enum class ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Short item tags, the upper nibble of the prefix byte (HID 1.11, 6.2.2.4, 6.2.2.7, 6.2.2.8).
namespace main_tag {
inline constexpr std::uint8_t kInput = 0x8;
inline constexpr std::uint8_t kOutput = 0x9;
inline constexpr std::uint8_t kCollection = 0xA;
inline constexpr std::uint8_t kFeature = 0xB;
inline constexpr std::uint8_t kEndCollection = 0xC;
}  // namespace main_tag

namespace global_tag {
inline constexpr std::uint8_t kUsagePage = 0x0;
inline constexpr std::uint8_t kLogicalMinimum = 0x1;
inline constexpr std::uint8_t kLogicalMaximum = 0x2;
inline constexpr std::uint8_t kPhysicalMinimum = 0x3;
inline constexpr std::uint8_t kPhysicalMaximum = 0x4;
inline constexpr std::uint8_t kUnitExponent = 0x5;
inline constexpr std::uint8_t kUnit = 0x6;
inline constexpr std::uint8_t kReportSize = 0x7;
inline constexpr std::uint8_t kReportId = 0x8;
inline constexpr std::uint8_t kReportCount = 0x9;
inline constexpr std::uint8_t kPush = 0xA;
inline constexpr std::uint8_t kPop = 0xB;
}  // namespace global_tag

namespace local_tag {
inline constexpr std::uint8_t kUsage = 0x0;
inline constexpr std::uint8_t kUsageMinimum = 0x1;
inline constexpr std::uint8_t kUsageMaximum = 0x2;
inline constexpr std::uint8_t kDelimiter = 0xA;
}  // namespace local_tag

// The prefix byte that introduces a long item (HID 1.11, 6.2.2.3).
inline constexpr std::uint8_t kLongItemPrefix = 0xFE;

struct Item {
  std::size_t offset = 0;  // of the prefix byte
  std::size_t length = 0;  // prefix, header and data bytes
  ItemType type = ItemType::kMain;
  std::uint8_t tag = 0;        // short: 0..15; long: bLongItemTag
  std::uint8_t data_size = 0;  // short: 0, 1, 2 or 4; long: bDataSize
  bool is_long = false;
  std::uint32_t data = 0;  // short items: little-endian, zero-extended; long items: 0

  // The data read as a two's-complement number of data_size bytes.
  std::int32_t SignedData() const;
};

class ItemReader {
 public:
  explicit ItemReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return position_ >= bytes_.size(); }
  std::size_t position() const { return position_; }

  // Reads the item at the current position; kTruncatedItem if its data runs past the end.
  // Call only when !AtEnd().
  kr::Result<Item, ParseError> Next();

 private:
  kr::Result<Item, ParseError> NextLong();

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace kr::hidparse
