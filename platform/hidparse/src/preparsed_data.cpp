/*
 * Writes power entries into a little-endian byte blob and reads them back one at a time.
 * EncodePreparsedData() and PreparsedView::entry() each spell out the entry offsets by hand, so a
 * layout change has to touch both, along with PreparsedDataLength() and the version. Open() runs
 * the checks once, first on the header and then on each entry, so that entry() can decode without
 * checks of its own.
 */
#include "preparsed_data.h"

#include <algorithm>
#include <array>

namespace kr::hidparse {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'K', 'R', 'P', 'D'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kUsesReportIdsFlag = 0x01;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Get16(bytes, at) | (std::uint32_t{Get16(bytes, at + 2)} << 16);
}

// What Parse() can have written; anything else means the blob was damaged, and the power check
// would otherwise loop over counts and sizes it never made.
bool IsPlausible(const PowerEntry& entry) {
  // An array entry is held to 32 bits because its elements are matched against one 32-bit value; a
  // variable entry may be wider.
  return (entry.button == kPowerButtonPressed || entry.button == kSleepButtonPressed) && entry.bit_size >= 1 &&
         entry.bit_size <= kMaxReportBits && entry.count >= 1 && entry.count <= kMaxReportCount &&
         (entry.kind == FieldKind::kVariable || (entry.kind == FieldKind::kArray && entry.bit_size <= 32));
}

}  // namespace

std::vector<std::uint8_t> EncodePreparsedData(const PreparsedContent& content) {
  // By the layout, two entries give 20 + 2 * 20 = 60 bytes. What is pushed below must add up to
  // this, since PreparsedDataLength() rejects a stored length that disagrees with the entry count.
  const std::size_t length = kPreparsedHeaderLength + content.entries.size() * kPowerEntryLength;
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(length);
  out.push_back(kVersion);
  out.push_back(content.uses_report_ids ? kUsesReportIdsFlag : 0);
  Put16(out, 0);
  Put32(out, static_cast<std::uint32_t>(length));
  Put16(out, content.usage_page);
  Put16(out, content.usage);
  Put32(out, static_cast<std::uint32_t>(content.entries.size()));
  for (const PowerEntry& entry : content.entries) {
    out.push_back(entry.report_id);
    out.push_back(entry.button);
    out.push_back(static_cast<std::uint8_t>(entry.kind));
    out.push_back(0);
    Put32(out, entry.bit_offset);
    Put32(out, entry.bit_size);
    Put32(out, entry.count);
    Put32(out, entry.value);
  }
  return out;
}

std::optional<std::size_t> PreparsedDataLength(std::span<const std::uint8_t> header) {
  // Has to come before the reads at fixed offsets, which do not check bounds.
  if (header.size() < kPreparsedHeaderLength) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin()) || header[4] != kVersion) return std::nullopt;
  const std::size_t length = Get32(header, 8);
  const std::size_t entries = Get32(header, 16);
  // The entry count is bounded before it is multiplied, so a huge stored count cannot wrap the
  // product around to a matching length.
  if (entries > kMaxPowerEntries || length != kPreparsedHeaderLength + entries * kPowerEntryLength) {
    return std::nullopt;
  }
  return length;
}

std::optional<PreparsedView> PreparsedView::Open(std::span<const std::uint8_t> bytes) {
  const std::optional<std::size_t> length = PreparsedDataLength(bytes);
  if (!length || bytes.size() < *length) return std::nullopt;
  PreparsedView view;
  // Bytes after the blob are cut off, not refused. The view does not own the memory, so the
  // caller's buffer must outlive it.
  view.bytes_ = bytes.first(*length);
  view.uses_report_ids_ = (bytes[5] & kUsesReportIdsFlag) != 0;
  view.entry_count_ = Get32(bytes, 16);
  for (std::size_t i = 0; i < view.entry_count_; ++i) {
    if (!IsPlausible(view.entry(i))) return std::nullopt;
  }
  return view;
}

// The index must be below entry_count(); it is not checked here.
PowerEntry PreparsedView::entry(std::size_t index) const {
  const std::size_t at = kPreparsedHeaderLength + index * kPowerEntryLength;
  PowerEntry entry;
  entry.report_id = bytes_[at];
  entry.button = bytes_[at + 1];
  // FieldKind has a fixed underlying type, so any byte casts to a defined value; Open() then
  // refuses one that is neither kind.
  entry.kind = static_cast<FieldKind>(bytes_[at + 2]);
  entry.bit_offset = Get32(bytes_, at + 4);
  entry.bit_size = Get32(bytes_, at + 8);
  entry.count = Get32(bytes_, at + 12);
  entry.value = Get32(bytes_, at + 16);
  return entry;
}

}  // namespace kr::hidparse
