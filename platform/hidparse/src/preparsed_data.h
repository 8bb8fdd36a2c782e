// The layout of a collection's preparsed data: a self-contained little-endian byte blob, so it
// can be copied, handed to clients and back, and read without alignment.
//
//   offset  size  field
//   0       4     magic "KRPD"
//   4       1     version (1)
//   5       1     flags: bit 0 set when the device uses report IDs
//   6       2     reserved, 0
//   8       4     whole length of the blob
//   12      2     usage page of the top-level collection
//   14      2     usage of the top-level collection
//   16      4     number of power entries that follow
//   20      20n   power entries: report ID, button, kind, reserved (1 byte each), then
//                 bit offset, bit size, count and value (4 bytes each)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hidparse/limits.h"
#include "hidparse/power.h"
#include "power_entry.h"

namespace kr::hidparse {

inline constexpr std::size_t kPowerEntryLength = 20;
inline constexpr std::size_t kMaxPowerEntries = (kMaxPreparsedDataLength - kPreparsedHeaderLength) / kPowerEntryLength;

struct PreparsedContent {
  bool uses_report_ids = false;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  std::span<const PowerEntry> entries;  // at most kMaxPowerEntries
};

std::vector<std::uint8_t> EncodePreparsedData(const PreparsedContent& content);

// A checked view of a blob; entries are decoded on demand.
class PreparsedView {
 public:
  // nullopt unless `bytes` starts with a whole, consistent blob.
  static std::optional<PreparsedView> Open(std::span<const std::uint8_t> bytes);

  bool uses_report_ids() const { return uses_report_ids_; }
  std::size_t entry_count() const { return entry_count_; }
  PowerEntry entry(std::size_t index) const;

 private:
  std::span<const std::uint8_t> bytes_;
  bool uses_report_ids_ = false;
  std::size_t entry_count_ = 0;
};

}  // namespace kr::hidparse
