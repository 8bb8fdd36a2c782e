// Numbers read and written. Read as scenario lines and command-line flags write them: decimal,
// or hexadecimal after 0x, checked against the range the caller allows; the message of a
// rejected word says why, for the caller to put behind the name of the line or flag. Written as
// the lines krsim prints them (events, captures, the summary): the text printf's formats give
// ("%9lld", "%04x", "%.3f"), appended to a line buffer without a format string to interpret.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kr/result.h"

namespace krsim {

// The number, or the error that says why the word is none in range: "'abc' is not a number",
// "70000 is out of range (0 to 65535)".
kr::Result<uint64_t> ParseNumber(std::string_view word, uint64_t min, uint64_t max);

// The same for a value that may be negative (a leading '-').
kr::Result<int64_t> ParseSigned(std::string_view word, int64_t min, int64_t max);

// How much of a word of the input a message echoes.
inline constexpr size_t kMaxEchoBytes = 80;

// A word of the input as a message echoes it: in quotes, and when it is longer than
// kMaxEchoBytes cut there, with its whole length: 'abc...' (1048576 bytes).
std::string Quoted(std::string_view word);
// The same without the quotes (a path): abc... (1048576 bytes).
std::string Echoed(std::string_view word);

// ---- Written: each appends to `out` what the printf format beside it gives ----

// "%llu", "%lld".
void AppendDecimal(std::string& out, uint64_t value);
void AppendDecimal(std::string& out, int64_t value);
inline void AppendDecimal(std::string& out, uint32_t value) { AppendDecimal(out, uint64_t{value}); }
inline void AppendDecimal(std::string& out, int32_t value) { AppendDecimal(out, int64_t{value}); }
// Right-aligned in at least `width` characters, spaces before: "%9lld", "%5u".
void AppendDecimal(std::string& out, int64_t value, size_t width);
// At least `digits` hexadecimal digits, zeros before, lower or upper case: "%02x", "%016llx", "%X".
void AppendHex(std::string& out, uint64_t value, size_t digits = 1, bool upper = false);
// A count of thousandths as a number with three decimals, exactly: "%.3f" of thousandths / 1000.
void AppendThousandths(std::string& out, int64_t thousandths);
// `decimals` digits after the point (0 to 17), rounded as printf rounds: "%.1f".
void AppendFixed(std::string& out, double value, int decimals);
// Pads what was appended since `start` to `width` characters: with spaces before it (right-aligned,
// "%9s") or after it (left-aligned, "%-9s").
void AlignRight(std::string& out, size_t start, size_t width);
void AlignLeft(std::string& out, size_t start, size_t width);

}  // namespace krsim
