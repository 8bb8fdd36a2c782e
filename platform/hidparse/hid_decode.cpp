// hid_decode: lists a HID report descriptor item by item, in the manner of hid-tools'
// hid-decode, and says what it parses into.
//
//   hid_decode [--summary | --json] [--hex | --binary] [FILE...]
//
// Each FILE (standard input when none is given, or for "-") holds a descriptor as binary bytes,
// as hex text ("05 01 09 02", "0x05, 0x01, ...") or as a hid-recorder capture (its R: lines);
// which one is detected unless --hex or --binary says.
// Exit status: 0 every descriptor parsed, 1 a descriptor is malformed, 2 bad usage or an input
// that holds no descriptor (missing, unreadable, a directory, empty, not hex).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/decode_input.h"
#include "decode/listing.h"
#include "hidparse/description.h"

namespace {

using hid_decode::Format;

enum class Output { kListing, kSummary, kJson };

struct Options {
  Output output = Output::kListing;
  Format format = Format::kDetect;
  std::vector<std::string> paths;
};

constexpr int kParsed = 0;
constexpr int kMalformed = 1;
constexpr int kUsageOrInput = 2;

constexpr const char* kUsage =
    "usage: hid_decode [--summary | --json] [--hex | --binary] [FILE...]\n"
    "Lists HID report descriptors item by item, with the names of the HID Usage Tables, and\n"
    "says what each parses into: its top-level collections and report IDs with their lengths.\n"
    "\n"
    "  FILE       a descriptor as binary bytes, as hex text (\"05 01 09 02\", \"0x05, 0x01,\", with\n"
    "             // # /* */ comments), or a hid-recorder capture (its R: lines, one per device);\n"
    "             standard input when no FILE is given, or for \"-\"\n"
    "  --summary  only the collections and report IDs\n"
    "  --json     the same as one JSON object per descriptor, with the file it came from\n"
    "  --hex      read the input as hex text\n"
    "  --binary   read the input as binary bytes\n"
    "  --help     this text\n"
    "\n"
    "The listing is itself a hid-recorder capture (its R:, N: and I: lines; a descriptor alone is\n"
    "the device \"device 0:0\", I: 3 0001 0001, as hid-decode names it), so it can be decoded\n"
    "again and replayed by hid-replay. A Logical or Physical Maximum over a minimum that is not\n"
    "negative is read unsigned (25 ff: 255), its signed reading beside it.\n"
    "Exit status: 0 parsed, 1 a descriptor is malformed, 2 bad usage or an input without a\n"
    "descriptor (missing, unreadable, a directory, empty, not hex).\n";

// A usage error: what was wrong, then how to ask for help.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "hid_decode: %s\nTry 'hid_decode --help'.\n", message.c_str());
  return kUsageOrInput;
}

// 0 to go on, else the exit status (-1: --help was printed).
int ParseOptions(int argc, char** argv, Options& options) {
  bool output_given = false, format_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (arg == "--summary" || arg == "--json") {
      const Output output = arg == "--json" ? Output::kJson : Output::kSummary;
      if (output_given && output != options.output) return UsageError("--summary and --json exclude each other");
      options.output = output;
      output_given = true;
    } else if (arg == "--hex" || arg == "--binary") {
      const Format format = arg == "--hex" ? Format::kHex : Format::kBinary;
      if (format_given && format != options.format) return UsageError("--hex and --binary exclude each other");
      options.format = format;
      format_given = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      options.paths.push_back(arg);
    }
  }
  if (options.paths.empty()) {
    // Reading a descriptor typed at the terminal is never what was meant.
    if (isatty(STDIN_FILENO)) return UsageError("no FILE given and standard input is a terminal");
    options.paths.push_back("-");
  }
  return 0;
}

// Decodes every descriptor of one input; the exit status it calls for.
int Decode(const Options& options, const std::string& path, bool several_inputs, bool& first_block) {
  const std::string label = path == "-" ? "standard input" : path;
  auto input = hid_decode::ReadInput(path, options.format);
  if (!input) {
    std::fprintf(stderr, "hid_decode: %s: %s\n", label.c_str(), input.error().message.c_str());
    return kUsageOrInput;
  }
  const bool several_devices = input.value().devices.size() > 1;
  const bool recorded = input.value().recording;
  int status = kParsed;
  for (kr::hidparse::RecordedDevice device : input.value().devices) {
    if (!recorded) {
      // A descriptor alone is the device hid-decode makes of it, so that the listing's capture
      // lines are a whole capture, one that hid-replay reads too.
      device.name = "device 0:0";
      device.has_identity = true;
      device.bus = 3, device.vendor_id = 1, device.product_id = 1;
    }
    auto description = kr::hidparse::Parse(device.descriptor);
    if (options.output != Output::kJson) {
      if (!first_block) std::fputc('\n', stdout);
      first_block = false;
      if (several_inputs || several_devices) {
        std::printf("# %s%s\n", label.c_str(),
                    several_devices ? (", device " + std::to_string(device.index)).c_str() : "");
      }
      if (!device.name.empty()) std::printf("# %s\n", device.name.c_str());
    }
    if (options.output == Output::kListing) hid_decode::PrintListing(stdout, device);
    if (!description) {
      const auto& error = description.error();
      std::fflush(stdout);
      std::fprintf(stderr, "hid_decode: %s%s: malformed descriptor: %s at offset %zu: %s\n", label.c_str(),
                   several_devices ? (", device " + std::to_string(device.index)).c_str() : "",
                   kr::hidparse::StatusName(error.status), error.offset, error.message.c_str());
      status = std::max(status, kMalformed);
    } else if (options.output == Output::kJson) {
      hid_decode::PrintJson(stdout, path, device, description.value(), recorded);
    } else {
      hid_decode::PrintSummary(stdout, device, description.value(), options.output == Output::kListing ? "# " : "");
    }
    if (options.output == Output::kListing) hid_decode::PrintCaptureLines(stdout, device, several_devices);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int stop = ParseOptions(argc, argv, options); stop != 0) return stop < 0 ? kParsed : stop;
  int status = kParsed;
  bool first_block = true;
  for (const std::string& path : options.paths) {
    status = std::max(status, Decode(options, path, options.paths.size() > 1, first_block));
  }
  return std::fflush(stdout) == 0 ? status : kUsageOrInput;
}
