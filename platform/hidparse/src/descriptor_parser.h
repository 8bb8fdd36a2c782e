// The item loop: applies each item to the parser state and lays out the fields of every main
// item in its report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "global_items.h"
#include "kr/result.h"
#include "hidparse/item.h"
#include "local_items.h"
#include "power_entry.h"
#include "report_table.h"

namespace kr::hidparse {

struct TopLevelCollection {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  bool power_capable = false;             // IsPowerCollection()
  std::vector<PowerEntry> power_entries;  // only when power_capable
};

struct ParsedDescriptor {
  bool uses_report_ids = false;
  std::vector<TopLevelCollection> collections;
  ReportTable reports;
};

class DescriptorParser {
 public:
  explicit DescriptorParser(std::span<const std::uint8_t> descriptor) : descriptor_(descriptor) {}

  // Runs once.
  kr::Result<ParsedDescriptor, ParseError> Run();

 private:
  ParseStep Apply(const Item& item);
  ParseStep ApplyMain(const Item& item);
  ParseStep BeginCollection(const Item& item);
  ParseStep EndCollection(const Item& item);
  ParseStep AddField(const Item& item, ReportType type);
  ParseStep AddInputPowerEntries(const Item& item, std::uint32_t bit_offset, std::span<const UsageRange> usages);
  ParseStep Finish() const;

  std::span<const std::uint8_t> descriptor_;
  GlobalItems globals_;
  LocalItems locals_;
  ParsedDescriptor result_;
  std::size_t depth_ = 0;                              // collections open
  std::optional<std::size_t> first_field_without_id_;  // offset of a field sent before any ID
};

}  // namespace kr::hidparse
