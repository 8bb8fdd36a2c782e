// What hid_decode prints for one descriptor: the item listing in the manner of hid-tools'
// hid-decode, the summary of what it parses into, the capture lines (R:, N:, P:, I:) that make
// the listing itself a hid-recorder capture again, and the JSON record.
#pragma once

#include <cstdio>
#include <string>

#include "hidparse/description.h"
#include "hidparse/recording.h"

namespace hid_decode {

// One line per item, "# 0x05, 0x0d,  // Usage Page (Digitizers)  0": the item's bytes as C, its
// name indented by collection depth, its offset. Bytes that do not make a whole item end the
// listing on a line of their own.
void PrintListing(std::FILE* out, const kr::hidparse::RecordedDevice& device);

// The collections and report IDs, each line starting with `prefix`.
void PrintSummary(std::FILE* out, const kr::hidparse::RecordedDevice& device,
                  const kr::hidparse::DeviceDescription& description, const char* prefix);

// D: (when `with_index`), R:, then N:, P:, I: as far as they are known.
void PrintCaptureLines(std::FILE* out, const kr::hidparse::RecordedDevice& device, bool with_index);

// One line of JSON: the file it came from ("-" for standard input), the summary, and the device's
// number and name when it comes from a capture.
void PrintJson(std::FILE* out, const std::string& file, const kr::hidparse::RecordedDevice& device,
               const kr::hidparse::DeviceDescription& description, bool recorded);

}  // namespace hid_decode
