// hid_decode's inputs: a file or standard input holding a report descriptor as binary bytes, as
// hex text, or as a hid-recorder capture (R: lines) of one or more devices.
#pragma once

#include <string>
#include <vector>

#include "kr/result.h"
#include "hidparse/recording.h"

namespace hid_decode {

enum class Format { kDetect, kHex, kBinary };

struct Input {
  bool recording = false;  // a hid-recorder capture: devices carry their D:, N:, P:, I: and E: lines
  std::vector<kr::hidparse::RecordedDevice> devices;  // one, unless a capture holds several
};

// Larger inputs are neither descriptors nor captures this tool reads whole.
inline constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// The descriptors in the file at `path` ("-": standard input). The error is a sentence about the
// input without its name ("is a directory", "is empty: no descriptor").
kr::Result<Input> ReadInput(const std::string& path, Format format);

}  // namespace hid_decode
