// Conversions between the platform's UTF-16 strings and the host's UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);
// ASCII case folding, as the platform's names (modules, registry keys, devices) compare.
std::u16string FoldCase(std::u16string_view text);
std::string FoldCase(std::string_view text);
// "0x1A4", as reports show handles and values.
std::string Hex(uint32_t value);

}  // namespace sim
