#include "hidparse/hex_text.h"

#include <algorithm>
#include <cctype>

namespace kr::hidparse {
namespace {

// The cast is needed because isspace() is undefined for negative values other than EOF, and a
// plain char above 0x7F can be negative.
bool IsSeparator(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';'; }

bool StartsComment(std::string_view rest) {
  return rest.starts_with('#') || rest.starts_with("//") || rest.starts_with("/*");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x5" and "0x05" are one byte each; a bare token is a run of byte pairs ("050109").
bool AppendToken(std::string_view token, std::vector<std::uint8_t>& out) {
  // A bare "0x" is too short to count as prefixed; it then fails on the digit 'x'.
  const bool prefixed = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  if (prefixed) token.remove_prefix(2);
  // A prefixed token may hold one or two digits, while a bare one needs an even count: "0x123" and
  // "123" both fail.
  if (token.empty() || (prefixed ? token.size() > 2 : token.size() % 2 != 0)) return false;
  if (prefixed && token.size() == 1) {
    const int digit = HexDigit(token[0]);
    if (digit < 0) return false;
    out.push_back(static_cast<std::uint8_t>(digit));
    return true;
  }
  for (std::size_t i = 0; i < token.size(); i += 2) {
    const int high = HexDigit(token[i]);
    const int low = HexDigit(token[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

}  // namespace

bool LooksLikeText(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x80) {
      const bool printable = byte >= 0x20 && byte <= 0x7E;
      if (!printable && byte != '\t' && byte != '\n' && byte != '\r') return false;
      continue;
    }
    // A UTF-8 sequence (in a device name, a comment): a lead byte and its continuation bytes.
    const std::size_t continuation = byte >= 0xC2 && byte <= 0xDF   ? 1
                                     : byte >= 0xE0 && byte <= 0xEF ? 2
                                     : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                                    : 0;
    // Since i is below size(), the subtraction cannot wrap. A sequence cut off by the end of the
    // data fails.
    if (continuation == 0 || bytes.size() - i - 1 < continuation) return false;
    for (std::size_t k = 1; k <= continuation; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += continuation;
  }
  return true;
}

kr::Result<std::vector<std::uint8_t>> ParseHexText(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
    } else if (text[i] == '#' || text.substr(i, 2) == "//") {  // to the end of the line
      i = std::min(text.find('\n', i), text.size());
    } else if (text.substr(i, 2) == "/*") {
      const std::size_t close = text.find("*/", i + 2);
      i = close == std::string_view::npos ? text.size() : close + 2;
    } else {
      std::size_t end = i;
      while (end < text.size() && !IsSeparator(text[end]) && !StartsComment(text.substr(end))) ++end;
      const std::string_view token = text.substr(i, end - i);
      if (!AppendToken(token, bytes)) {
        return kr::Error{"'" + std::string(token) + "' at offset " + std::to_string(i) + " is not a hex byte"};
      }
      i = end;
    }
  }
  return bytes;
}

}  // namespace kr::hidparse
