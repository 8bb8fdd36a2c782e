// hid_decode: prints what a HID report descriptor parses into.
//
//   hid_decode [--json | --items] [--hex | --binary] [FILE]
//
// FILE (or standard input when absent or "-") holds the descriptor as binary bytes or as hex
// text ("05 01 09 02", "0x05, 0x01, ..."); which one is detected unless --hex or --binary says.
// Exit status: 0 parsed, 1 malformed descriptor, 2 bad usage or unreadable input.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "hidparse/description.h"
#include "hidparse/hex_text.h"
#include "hidparse/item.h"
#include "hidparse/item_name.h"

namespace {

using kr::hidparse::DeviceDescription;

// Hex text of the largest descriptor is well under this; anything longer is not a descriptor.
constexpr std::size_t kMaxInputBytes = 1 << 20;

enum class Format { kDetect, kHex, kBinary };

struct Options {
  bool json = false;
  bool items = false;
  Format format = Format::kDetect;
  std::string path = "-";
};

constexpr const char* kUsage = "usage: hid_decode [--json | --items] [--hex | --binary] [FILE]\n";

bool ParseOptions(int argc, char** argv, Options& options) {
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--items") {
      options.items = true;
    } else if (arg == "--hex") {
      options.format = Format::kHex;
    } else if (arg == "--binary") {
      options.format = Format::kBinary;
    } else if ((arg.size() > 1 && arg[0] == '-') || have_path) {
      return false;
    } else {
      options.path = arg;
      have_path = true;
    }
  }
  return !(options.json && options.items);
}

bool ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return false;
  }
  std::istream& in = path == "-" ? std::cin : file;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && bytes.size() <= kMaxInputBytes;
}

bool DecodeInput(const std::vector<std::uint8_t>& input, Format format, std::vector<std::uint8_t>& descriptor) {
  const bool text = format == Format::kHex || (format == Format::kDetect && kr::hidparse::LooksLikeText(input));
  if (!text) {
    descriptor = input;
    return true;
  }
  auto parsed = kr::hidparse::ParseHexText(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  if (!parsed) {
    std::fprintf(stderr, "hid_decode: not hex text: %s\n", parsed.error().c_str());
    return false;
  }
  descriptor = std::move(parsed).value();
  return true;
}

// One line per item, indented by collection depth, up to the first item that cannot be read.
void PrintItems(const std::vector<std::uint8_t>& descriptor) {
  std::printf("offset  bytes           item\n");
  kr::hidparse::ItemReader reader(descriptor);
  int depth = 0;
  while (!reader.AtEnd()) {
    auto item = reader.Next();
    if (!item) return;
    const kr::hidparse::Item& it = item.value();
    const bool main = it.type == kr::hidparse::ItemType::kMain && !it.is_long;
    if (main && it.tag == kr::hidparse::main_tag::kEndCollection && depth > 0) --depth;
    std::string hex;
    for (std::size_t i = 0; i < it.length && i < 5; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x ", descriptor[it.offset + i]);
      hex += byte;
    }
    if (it.length > 5) hex += "...";
    std::printf("%6zu  %-15s %*s%s\n", it.offset, hex.c_str(), depth * 2, "", kr::hidparse::DescribeItem(it).c_str());
    if (main && it.tag == kr::hidparse::main_tag::kCollection) ++depth;
  }
}

void PrintText(const DeviceDescription& description, std::size_t length) {
  std::printf("descriptor: %zu bytes, %s\n", length, description.uses_report_ids ? "report IDs used" : "no report IDs");
  for (const auto& c : description.collections) {
    std::printf("collection %u: usage page 0x%04x, usage 0x%04x, input %u, output %u, feature %u bytes\n", c.number,
                c.usage_page, c.usage, c.input_length, c.output_length, c.feature_length);
  }
  for (const auto& r : description.report_ids) {
    std::printf("report ID %u: collection %u, input %u, output %u, feature %u bytes\n", r.report_id,
                r.collection_number, r.input_length, r.output_length, r.feature_length);
  }
}

void PrintJson(const DeviceDescription& description) {
  std::printf("{\"collections\":[");
  const char* separator = "";
  for (const auto& c : description.collections) {
    std::printf(
        "%s{\"number\":%u,\"usage_page\":%u,\"usage\":%u,\"input_length\":%u,\"output_length\":%u,"
        "\"feature_length\":%u}",
        separator, c.number, c.usage_page, c.usage, c.input_length, c.output_length, c.feature_length);
    separator = ",";
  }
  std::printf("],\"report_ids\":[");
  separator = "";
  for (const auto& r : description.report_ids) {
    std::printf("%s{\"id\":%u,\"collection\":%u,\"input_length\":%u,\"output_length\":%u,\"feature_length\":%u}",
                separator, r.report_id, r.collection_number, r.input_length, r.output_length, r.feature_length);
    separator = ",";
  }
  std::printf("]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::uint8_t> input;
  if (!ReadInput(options.path, input)) {
    std::fprintf(stderr, "hid_decode: cannot read %s (or it exceeds %zu bytes)\n", options.path.c_str(),
                 kMaxInputBytes);
    return 2;
  }
  std::vector<std::uint8_t> descriptor;
  if (!DecodeInput(input, options.format, descriptor)) return 2;
  if (options.items) PrintItems(descriptor);
  auto description = kr::hidparse::Parse(descriptor);
  if (!description) {
    const auto& error = description.error();
    std::fprintf(stderr, "hid_decode: malformed descriptor: %s at offset %zu: %s\n",
                 kr::hidparse::StatusName(error.status), error.offset, error.message.c_str());
    return 1;
  }
  if (options.json) {
    PrintJson(description.value());
  } else {
    PrintText(description.value(), descriptor.size());
  }
  return 0;
}
