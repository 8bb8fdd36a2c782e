// Conversions between the UTF-8 of .reg files and the UTF-16 of registry strings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::registry_detail {

// Nullopt when `text` is not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// True when `text` has no unpaired surrogate, so that it survives a trip through UTF-8.
bool IsWellFormedUtf16(std::u16string_view text);

// Registry strings are stored as UTF-16LE bytes. An odd last byte is dropped.
std::vector<unsigned char> ToUtf16LeBytes(std::u16string_view text);
std::u16string FromUtf16LeBytes(std::span<const unsigned char> bytes);

}  // namespace sim::registry_detail
