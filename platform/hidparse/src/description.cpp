#include "hidparse/description.h"

#include <algorithm>

#include "descriptor_parser.h"
#include "hidparse/limits.h"
#include "preparsed_data.h"

namespace kr::hidparse {
namespace {

// Collection numbers start at 1, so index 0 becomes 1. Index 255 would wrap to 0.
std::uint8_t NumberOf(std::size_t collection_index) { return static_cast<std::uint8_t>(collection_index + 1); }

ReportIdInfo ReportEntry(const ReportTable& reports, std::uint8_t report_id, std::size_t collection_index) {
  return ReportIdInfo{report_id, NumberOf(collection_index), reports.LengthBytes(report_id, ReportType::kInput),
                      reports.LengthBytes(report_id, ReportType::kOutput),
                      reports.LengthBytes(report_id, ReportType::kFeature)};
}

std::vector<ReportIdInfo> ReportIdList(const ParsedDescriptor& parsed) {
  std::vector<ReportIdInfo> list;
  if (!parsed.uses_report_ids) {
    // A descriptor whose fields are all empty has no report 0. The owner then falls back to index
    // 0, which exists because the parser rejects a descriptor without collections.
    const std::size_t owner = parsed.reports.HasReport(0) ? parsed.reports.CollectionOf(0) : 0;
    list.push_back(ReportEntry(parsed.reports, 0, owner));
    return list;
  }
  // The counter is wider than a byte: a uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (unsigned id = 1; id <= 255; ++id) {
    const auto report_id = static_cast<std::uint8_t>(id);
    if (parsed.reports.HasReport(report_id)) {
      list.push_back(ReportEntry(parsed.reports, report_id, parsed.reports.CollectionOf(report_id)));
    }
  }
  return list;
}

CollectionInfo CollectionEntry(const ParsedDescriptor& parsed, std::size_t index,
                               const std::vector<ReportIdInfo>& report_ids) {
  const TopLevelCollection& collection = parsed.collections[index];
  CollectionInfo info;
  info.number = NumberOf(index);
  info.usage_page = collection.usage_page;
  info.usage = collection.usage;
  for (const ReportIdInfo& report : report_ids) {
    if (report.collection_number != info.number) continue;
    // Lengths are the maximum over the collection's reports, not their sum: inputs of 3 and 9
    // bytes give 9.
    info.input_length = std::max(info.input_length, report.input_length);
    info.output_length = std::max(info.output_length, report.output_length);
    info.feature_length = std::max(info.feature_length, report.feature_length);
  }
  info.preparsed_data = EncodePreparsedData(
      PreparsedContent{parsed.uses_report_ids, collection.usage_page, collection.usage, collection.power_entries});
  return info;
}

}  // namespace

kr::Result<DeviceDescription, ParseError> Parse(std::span<const std::uint8_t> descriptor) {
  kr::Result<ParsedDescriptor, ParseError> parsed = DescriptorParser(descriptor).Run();
  if (!parsed) return std::move(parsed).error();
  DeviceDescription description;
  description.uses_report_ids = parsed.value().uses_report_ids;
  description.report_ids = ReportIdList(parsed.value());
  for (std::size_t i = 0; i < parsed.value().collections.size(); ++i) {
    description.collections.push_back(CollectionEntry(parsed.value(), i, description.report_ids));
  }
  return description;
}

}  // namespace kr::hidparse
