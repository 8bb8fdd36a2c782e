#include "descriptor_parser.h"

#include "hidparse/limits.h"
#include "power_usages.h"

namespace kr::hidparse {

kr::Result<ParsedDescriptor, ParseError> DescriptorParser::Run() {
  if (descriptor_.size() > kMaxDescriptorLength) {
    return MakeError(ParseStatus::kDescriptorTooLong, 0, "descriptor of %zu bytes exceeds the limit of %zu",
                                descriptor_.size(), kMaxDescriptorLength);
  }
  ItemReader reader(descriptor_);
  while (!reader.AtEnd()) {
    kr::Result<Item, ParseError> item = reader.Next();
    if (!item) return std::move(item).error();
    if (ParseStep applied = Apply(item.value()); !applied) return std::move(applied).error();
  }
  if (ParseStep finished = Finish(); !finished) return std::move(finished).error();
  result_.uses_report_ids = globals_.report_id_seen();
  return std::move(result_);
}

ParseStep DescriptorParser::Apply(const Item& item) {
  switch (item.type) {
    case ItemType::kMain:
      return ApplyMain(item);
    case ItemType::kGlobal:
      return globals_.Apply(item);
    case ItemType::kLocal:
      return locals_.Apply(item);
    case ItemType::kReserved:
      return {};  // long items (no tags are defined, HID 1.11, 6.2.2.3) and reserved ones
  }
  return {};
}

ParseStep DescriptorParser::ApplyMain(const Item& item) {
  ParseStep step;
  switch (item.tag) {
    case main_tag::kInput:
      step = AddField(item, ReportType::kInput);
      break;
    case main_tag::kOutput:
      step = AddField(item, ReportType::kOutput);
      break;
    case main_tag::kFeature:
      step = AddField(item, ReportType::kFeature);
      break;
    case main_tag::kCollection:
      step = BeginCollection(item);
      break;
    case main_tag::kEndCollection:
      step = EndCollection(item);
      break;
    default:
      // Reserved main items describe nothing and leave the local items to the next main item.
      return {};
  }
  locals_.Clear();
  return step;
}

// A collection opened at depth 0 is top-level whatever its type (HID 1.11, 6.2.2.6); its first
// usage names it.
ParseStep DescriptorParser::BeginCollection(const Item& item) {
  if (depth_ >= kMaxCollectionDepth) {
    return MakeError(ParseStatus::kCollectionTooDeep, item.offset, "collections nested deeper than the limit of %zu",
                     kMaxCollectionDepth);
  }
  kr::Result<std::vector<UsageRange>, ParseError> usages = locals_.Resolve(globals_.current().usage_page, item.offset);
  if (!usages) return usages.error();
  if (depth_++ > 0) return {};
  if (result_.collections.size() >= kMaxTopLevelCollections) {
    return MakeError(ParseStatus::kTooManyCollections, item.offset, "more than the limit of %zu top-level collections",
                     kMaxTopLevelCollections);
  }
  TopLevelCollection collection;
  if (!usages.value().empty()) {
    collection.usage_page = static_cast<std::uint16_t>(usages.value().front().first >> 16);
    collection.usage = static_cast<std::uint16_t>(usages.value().front().first);
  }
  collection.power_capable = IsPowerCollection(collection.usage_page, collection.usage);
  result_.collections.push_back(std::move(collection));
  return {};
}

ParseStep DescriptorParser::EndCollection(const Item& item) {
  if (depth_ == 0) {
    return MakeError(ParseStatus::kUnexpectedEndCollection, item.offset,
                     "End Collection at offset %zu with no collection open", item.offset);
  }
  --depth_;
  return {};
}

ParseStep DescriptorParser::AddField(const Item& item, ReportType type) {
  if (depth_ == 0) {
    return MakeError(ParseStatus::kMainItemOutsideCollection, item.offset,
                     "Input, Output or Feature item at offset %zu outside every collection", item.offset);
  }
  const GlobalState& state = globals_.current();
  kr::Result<std::vector<UsageRange>, ParseError> usages = locals_.Resolve(state.usage_page, item.offset);
  if (!usages) return usages.error();
  const std::uint64_t bits = std::uint64_t{state.report_size} * state.report_count;
  if (bits == 0) return {};
  if (state.report_id == 0 && !first_field_without_id_) first_field_without_id_ = item.offset;
  kr::Result<std::uint32_t, ParseError> bit_offset =
      result_.reports.AddField(state.report_id, type, bits, result_.collections.size() - 1, item.offset);
  if (!bit_offset) return bit_offset.error();
  if (type != ReportType::kInput || !result_.collections.back().power_capable) return {};
  return AddInputPowerEntries(item, bit_offset.value(), usages.value());
}

ParseStep DescriptorParser::AddInputPowerEntries(const Item& item, std::uint32_t bit_offset,
                                                  std::span<const UsageRange> usages) {
  const GlobalState& state = globals_.current();
  const InputField field{state.report_id,
                         bit_offset,
                         state.report_size,
                         state.report_count,
                         static_cast<std::uint16_t>(item.data),
                         state.logical_minimum,
                         state.EffectiveLogicalMaximum()};
  return AddPowerEntries(field, usages, item.offset, result_.collections.back().power_entries);
}

ParseStep DescriptorParser::Finish() const {
  const std::size_t end = descriptor_.size();
  if (depth_ > 0) {
    return MakeError(ParseStatus::kUnclosedCollection, end, "descriptor ends with %zu collection(s) open", depth_);
  }
  if (result_.collections.empty()) {
    return MakeError(ParseStatus::kNoCollections, end, "descriptor has no top-level collection");
  }
  // Once a device uses report IDs, every report starts with one (HID 1.11, 6.2.2.7).
  if (globals_.report_id_seen() && first_field_without_id_) {
    return MakeError(ParseStatus::kReportWithoutId, *first_field_without_id_,
                     "field at offset %zu comes before any Report ID of a device that uses report IDs",
                     *first_field_without_id_);
  }
  return {};
}

}  // namespace kr::hidparse
