/*
 * Prints a parsed device in four forms: an indented item listing, a short summary, capture lines
 * and a JSON object. The listing decodes the raw descriptor item by item, while the summary and
 * the JSON take their lengths from a description that the caller has already parsed. Each function
 * writes straight to the given stream and keeps nothing between calls.
 */
#include "listing.h"

#include <algorithm>
#include <string>

#include "hidparse/item.h"
#include "hidparse/item_name.h"
#include "hidparse/limits.h"
#include "hidparse/usage_names.h"

namespace hid_decode {
namespace {

using kr::hidparse::Item;
using kr::hidparse::RecordedDevice;

// The caller keeps from + count within the vector. Only the last space is dropped and the comma
// stays, so the bytes 05 01 become "0x05, 0x01," and successive lines can form one C array.
std::string CBytes(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t i = from; i < from + count; ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x, ", bytes[i]);
    text += byte;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

void PrintLine(std::FILE* out, const std::string& bytes, int depth, const std::string& name, std::size_t offset) {
  // Deeper than the parser accepts only in a descriptor it rejects; the indent stops growing
  // there, so that 64 KB of nested collections do not make gigabytes of spaces.
  const auto indent = std::min<std::size_t>(static_cast<std::size_t>(depth), kr::hidparse::kMaxCollectionDepth);
  const std::string described = std::string(indent, ' ') + name;
  // A short item of five bytes takes 29 characters and fits its column. Longer text is not cut; it
  // pushes the rest of the line to the right.
  std::fprintf(out, "# %-30s // %-40s %zu\n", bytes.c_str(), described.c_str(), offset);
}

std::string JsonString(const std::string& s) {
  std::string json = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;  // the capture reader let only well-formed UTF-8 through
    }
  }
  return json + "\"";
}

std::string CollectionName(const kr::hidparse::CollectionInfo& c) {
  // Only both values being zero counts as no usage; a page without a usage still goes through the
  // name lookup.
  if (c.usage_page == 0 && c.usage == 0) return "no usage";
  return kr::hidparse::UsagePageName(c.usage_page) + " / " + kr::hidparse::UsageName(c.usage_page, c.usage);
}

}  // namespace

void PrintListing(std::FILE* out, const RecordedDevice& device) {
  const std::vector<std::uint8_t>& bytes = device.descriptor;
  kr::hidparse::ItemReader reader(bytes);
  kr::hidparse::ItemNamer namer;
  int depth = 0;
  while (!reader.AtEnd()) {
    // Remembered before Next(), so that when an item is cut off the remaining bytes can be printed
    // from where it began.
    const std::size_t offset = reader.position();
    auto item = reader.Next();
    if (!item) {
      PrintLine(out, CBytes(bytes, offset, bytes.size() - offset), depth, "(an item cut off by the end)", offset);
      return;
    }
    const Item& it = item.value();
    // A long item never changes the depth, whatever its type and tag say.
    const bool main = it.type == kr::hidparse::ItemType::kMain && !it.is_long;
    // The depth drops before an End Collection is printed and grows after a Collection is, so both
    // stand in the same column with the contents one space further in. A surplus End Collection
    // stays at depth 0.
    if (main && it.tag == kr::hidparse::main_tag::kEndCollection && depth > 0) --depth;
    PrintLine(out, CBytes(bytes, it.offset, it.length), depth, namer.Name(it), it.offset);
    if (main && it.tag == kr::hidparse::main_tag::kCollection) ++depth;
  }
}

void PrintSummary(std::FILE* out, const RecordedDevice& device, const kr::hidparse::DeviceDescription& description,
                  const char* prefix) {
  std::fprintf(out, "%s%zu bytes, %s; report lengths in bytes, with the report ID byte\n", prefix,
               device.descriptor.size(), description.uses_report_ids ? "report IDs used" : "no report IDs");
  for (const auto& c : description.collections) {
    std::fprintf(out, "%scollection %u: %s (page 0x%04x, usage 0x%04x): input %u, output %u, feature %u\n", prefix,
                 c.number, CollectionName(c).c_str(), c.usage_page, c.usage, c.input_length, c.output_length,
                 c.feature_length);
  }
  for (const auto& r : description.report_ids) {
    std::fprintf(out, "%sreport ID %u in collection %u: input %u, output %u, feature %u\n", prefix, r.report_id,
                 r.collection_number, r.input_length, r.output_length, r.feature_length);
  }
  // Without events minmax_element would return end iterators, which must not be dereferenced.
  if (!device.events.empty()) {
    // Uses the earliest and latest times rather than the first and last entries, so the order of
    // events does not matter. Times of 1000000 and 2500000 us print as 1.500000 s, and a single
    // report as 0.000000 s.
    const auto [first, last] = std::minmax_element(device.events.begin(), device.events.end(),
                                                   [](const auto& a, const auto& b) { return a.time_us < b.time_us; });
    std::fprintf(out, "%s%zu input reports recorded over %.6f s\n", prefix, device.events.size(),
                 static_cast<double>(last->time_us - first->time_us) / 1e6);
  }
}

// Writes the device back in capture syntax, the byte count in decimal and the bytes in hex: 05 01
// gives "R: 2 05 01". Lines for a missing name, phys or identity are left out, and recorded events
// are not written.
void PrintCaptureLines(std::FILE* out, const RecordedDevice& device, bool with_index) {
  if (with_index) std::fprintf(out, "D: %u\n", device.index);
  std::fprintf(out, "R: %zu", device.descriptor.size());
  for (const std::uint8_t byte : device.descriptor) std::fprintf(out, " %02x", byte);
  std::fputc('\n', out);
  if (!device.name.empty()) std::fprintf(out, "N: %s\n", device.name.c_str());
  if (!device.phys.empty()) std::fprintf(out, "P: %s\n", device.phys.c_str());
  if (device.has_identity) {
    std::fprintf(out, "I: %x %04x %04x\n", device.bus, device.vendor_id, device.product_id);
  }
}

// Writes one object on a line of its own, so the output for several devices can be read line by
// line. The device index and name appear only for a recording, and numbers are decimal: usage page
// 0x0c is written as 12.
void PrintJson(std::FILE* out, const std::string& file, const RecordedDevice& device,
               const kr::hidparse::DeviceDescription& description, bool recorded) {
  std::fprintf(out, "{\"file\":%s,", JsonString(file).c_str());
  if (recorded) std::fprintf(out, "\"device\":%u,\"name\":%s,", device.index, JsonString(device.name).c_str());
  std::fprintf(out, "\"uses_report_ids\":%s,\"collections\":[", description.uses_report_ids ? "true" : "false");
  const char* separator = "";
  for (const auto& c : description.collections) {
    std::fprintf(out,
                 "%s{\"number\":%u,\"usage_page\":%u,\"usage\":%u,\"input_length\":%u,\"output_length\":%u,"
                 "\"feature_length\":%u}",
                 separator, c.number, c.usage_page, c.usage, c.input_length, c.output_length, c.feature_length);
    separator = ",";
  }
  std::fprintf(out, "],\"report_ids\":[");
  // Reset so that the second array does not begin with a comma.
  separator = "";
  for (const auto& r : description.report_ids) {
    std::fprintf(out, "%s{\"id\":%u,\"collection\":%u,\"input_length\":%u,\"output_length\":%u,\"feature_length\":%u}",
                 separator, r.report_id, r.collection_number, r.input_length, r.output_length, r.feature_length);
    separator = ",";
  }
  std::fprintf(out, "]}\n");
}

}  // namespace hid_decode
