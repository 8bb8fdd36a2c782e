// The reports a descriptor defines: per report ID, the bits of each report type and the
// top-level collection its fields belong to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kr/result.h"
#include "hidparse/status.h"

namespace kr::hidparse {

enum class ReportType : std::uint8_t { kInput = 0, kOutput = 1, kFeature = 2 };

class ReportTable {
 public:
  static constexpr std::size_t kNoCollection = ~std::size_t{0};

  // Appends a field of `bits` (> 0) to a report and returns the field's bit offset in it, after
  // the report ID byte. Fails when the report would outgrow kMaxReportLength, or when its fields
  // so far belong to another top-level collection: a report must be routed to one collection.
  kr::Result<std::uint32_t, ParseError> AddField(std::uint8_t report_id, ReportType type, std::uint64_t bits,
                                               std::size_t collection_index, std::size_t item_offset);

  bool HasReport(std::uint8_t report_id) const { return slots_[report_id].collection != kNoCollection; }
  std::size_t CollectionOf(std::uint8_t report_id) const { return slots_[report_id].collection; }

  // ceil(bits / 8) + 1 for the report ID byte, or 0 when the report has no bits of that type.
  std::uint16_t LengthBytes(std::uint8_t report_id, ReportType type) const;

 private:
  struct Slot {
    std::array<std::uint32_t, 3> bits{};  // by ReportType
    std::size_t collection = kNoCollection;
  };
  std::array<Slot, 256> slots_{};
};

}  // namespace kr::hidparse
