// Descriptors written as hex text: "05 01 09 02", "0x05, 0x01," or "050109", with comments
// after // or # to the end of the line, or between /* and */.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kr/result.h"

namespace kr::hidparse {

// True when the bytes could be text: printable ASCII, white space and well-formed UTF-8 (a
// device name in a capture) only. A binary descriptor holds control bytes: the common item
// prefixes 0x05, 0x09, 0x15, 0x19 are ones.
bool LooksLikeText(std::span<const std::uint8_t> bytes);

// The bytes written in the text; the error names the first thing that is not a hex byte.
kr::Result<std::vector<std::uint8_t>> ParseHexText(std::string_view text);

}  // namespace kr::hidparse
