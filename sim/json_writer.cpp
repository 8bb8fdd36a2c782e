/*
 * Appends JSON text straight to a string, with no tree of values in between. The Field overloads
 * and Number first call Key, which writes the comma and the quoted name, and then append the value
 * to the same out_. Text goes through AppendJsonString, which asks Utf8Length about bytes it
 * cannot copy at sight.
 */
#include "json_writer.h"

#include <algorithm>
#include <cassert>

#include "number_text.h"

namespace krsim {
namespace {

// The length of the well-formed UTF-8 sequence at `s`, or 0 when it is not one.
size_t Utf8Length(std::string_view s) {
  // Reads s[0] at once, so `s` must not be empty.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  size_t n;
  uint32_t min;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text; without this the loop would read past the view.
  if (s.size() < n) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for n = 2, 0x0F for 3 and 0x07 for
  // 4. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Most text (keys, device names, flag names) is printable ASCII that needs no escape.
  size_t plain = 0;
  while (plain < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[plain]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
    ++plain;
  }
  out.append(text.substr(0, plain));
  text.remove_prefix(plain);
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    size_t n = 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u";
          AppendHex(out, c, 4);
        } else if ((n = Utf8Length(text)) == 0) {
          out += "\\ufffd";
          // Utf8Length left n at 0, which would keep the loop on this byte for ever. Skipping one
          // byte lets a good sequence right after it survive.
          n = 1;
        } else {
          out.append(text.substr(0, n));
        }
    }
    text.remove_prefix(n);
  }
  out += "\"";
}

void JsonObject::Key(std::string_view key) {
  // Keys are the writer's own names, printable ASCII that needs no escape.
  assert(std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }));
  // start_ is the index of this object's brace, so text already in a shared buffer does not count:
  // with start_ 10, the first key finds size 11 and writes no comma.
  if (out_.size() > start_ + 1) out_ += ',';
  out_ += '"';
  out_.append(key);
  out_.append("\":", 2);
}

JsonObject& JsonObject::Field(std::string_view key, std::string_view text) {
  Key(key);
  AppendJsonString(out_, text);
  return *this;
}

JsonObject& JsonObject::Field(std::string_view key, int64_t number) {
  Key(key);
  AppendDecimal(out_, number);
  return *this;
}

JsonObject& JsonObject::Field(std::string_view key, uint64_t number) {
  Key(key);
  AppendDecimal(out_, number);
  return *this;
}

JsonObject& JsonObject::Field(std::string_view key, bool value) {
  Key(key);
  out_ += value ? "true" : "false";
  return *this;
}

// The text goes in unquoted and unescaped, so the caller must pass valid JSON.
JsonObject& JsonObject::Number(std::string_view key, std::string_view formatted) {
  Key(key);
  out_.append(formatted);
  return *this;
}

}  // namespace krsim
