#include "report_table.h"

#include "hidparse/limits.h"

namespace kr::hidparse {
namespace {

constexpr const char* kTypeNames[] = {"input", "output", "feature"};

}  // namespace

kr::Result<std::uint32_t, ParseError> ReportTable::AddField(std::uint8_t report_id, ReportType type, std::uint64_t bits,
                                                          std::size_t collection_index, std::size_t item_offset) {
  Slot& slot = slots_[report_id];
  if (slot.collection != kNoCollection && slot.collection != collection_index) {
    return MakeError(ParseStatus::kReportIdInTwoCollections, item_offset,
                                "report ID %u has fields in top-level collections %zu and %zu", report_id,
                                slot.collection + 1, collection_index + 1);
  }
  const auto index = static_cast<std::size_t>(type);
  const std::uint64_t total = slot.bits[index] + bits;
  if (total > kMaxReportBits) {
    return MakeError(ParseStatus::kReportTooLong, item_offset,
                                "%s report %u grows to %llu bits, beyond the limit of %u bytes with its ID",
                                kTypeNames[index], report_id, static_cast<unsigned long long>(total),
                                kMaxReportLength);
  }
  const std::uint32_t bit_offset = slot.bits[index];
  slot.bits[index] = static_cast<std::uint32_t>(total);
  slot.collection = collection_index;
  return bit_offset;
}

std::uint16_t ReportTable::LengthBytes(std::uint8_t report_id, ReportType type) const {
  const std::uint32_t bits = slots_[report_id].bits[static_cast<std::size_t>(type)];
  if (bits == 0) return 0;
  // For 11 bits this gives (11 + 7) / 8 + 1 = 3.
  return static_cast<std::uint16_t>((bits + 7) / 8 + 1);
}

}  // namespace kr::hidparse
