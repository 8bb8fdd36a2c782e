/*
 * Escapes the bytes that a terminal could obey, by one walk over the text done twice.
 * IsTerminalSafe and AppendTerminalSafe take the same steps through Plain and Utf8Length, so the
 * first is true exactly when the second copies its input unchanged; a rule changed in one must
 * change in the other. A backslash is kept as it is, so the output cannot be turned back into the
 * input.
 */
#include "terminal_text.h"

#include <cstdint>

#include "number_text.h"

namespace krsim {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (overlong forms, surrogates and code points
// past U+10FFFF are not), or 0; `code` gets its code point.
size_t Utf8Length(std::string_view text, size_t at, uint32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t n = 0;
  uint32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, min = 0x80, *code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, min = 0x800, *code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, min = 0x10000, *code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (byte(at + i) & 0x3F);
  }
  // E0 80 80 decodes to 0, below min 0x800: overlong. ED A0 80 gives 0xD800, a surrogate.
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return n;
}

bool Plain(uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == '\n'; }

}  // namespace

bool IsTerminalSafe(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (Plain(b)) {
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t n = b >= 0x80 ? Utf8Length(text, i, &code) : 0;
    if (n == 0 || (code >= 0x80 && code <= 0x9F)) return false;
    i += n;
  }
  return true;
}

void AppendTerminalSafe(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (Plain(b)) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t n = b >= 0x80 ? Utf8Length(text, i, &code) : 0;
    // Only the lead byte is consumed, so the next is judged afresh: E2 1B becomes \xe2\x1b, and
    // the ESC does not slip through.
    if (n == 0) {
      out += "\\x";
      AppendHex(out, b, 2);
      ++i;
    } else if (code <= 0x9F) {
      out += "\\u";
      AppendHex(out, code, 4);
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

std::string TerminalSafe(std::string_view text) {
  std::string out;
  AppendTerminalSafe(text, out);
  return out;
}

}  // namespace krsim
