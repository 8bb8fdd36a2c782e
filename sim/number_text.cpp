/*
 * Parses numbers from words of input and appends formatted numbers to a caller's string.
 * ParseNumber and ParseSigned both leave the digits to Digits, which yields an unsigned magnitude,
 * and then apply sign and range themselves; their errors echo the word, mostly through Quoted,
 * which shortens a long one. The Append functions format into a small local buffer and then
 * append, while the Align functions pad text that is already in the string.
 */
#include "number_text.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace krsim {
namespace {

// Three outcomes: a value, too_large for digits that do not fit 64 bits, or neither when the word
// is no number.
struct Magnitude {
  std::optional<uint64_t> value;
  bool too_large = false;
};

// Takes no sign, since from_chars accepts none for an unsigned type; the callers deal with '-'.
// Leading zeros do not mean octal: "010" is 10.
Magnitude Digits(std::string_view word) {
  int base = 10;
  // The size test leaves a bare "0x" in base 10, where parsing stops at the x and the word is
  // refused.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2), base = 16;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, base);
  // The whole word must be consumed, so "12ab" is no number. This comes before the overflow test,
  // so a huge number with trailing letters is not reported as too large.
  if (word.empty() || end != word.data() + word.size()) return {};
  if (ec == std::errc::result_out_of_range) return {std::nullopt, true};
  if (ec != std::errc()) return {};
  return {v, false};
}

}  // namespace

namespace {

// Where a long word is cut: at most kMaxEchoBytes, and never inside a UTF-8 sequence.
size_t EchoCut(std::string_view word) {
  // Besides keeping short words whole, this guarantees that word[cut] below exists.
  if (word.size() <= kMaxEchoBytes) return word.size();
  // word[cut] is the first byte left out. If a two-byte character fills bytes 79 and 80, word[80]
  // is a continuation byte and the cut moves back to 79, dropping the character whole.
  size_t cut = kMaxEchoBytes;
  while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string Length(std::string_view word) { return " (" + std::to_string(word.size()) + " bytes)"; }

}  // namespace

std::string Quoted(std::string_view word) {
  const size_t cut = EchoCut(word);
  if (cut == word.size()) return "'" + std::string(word) + "'";
  return "'" + std::string(word.substr(0, cut)) + "...'" + Length(word);
}

std::string Echoed(std::string_view word) {
  const size_t cut = EchoCut(word);
  if (cut == word.size()) return std::string(word);
  return std::string(word.substr(0, cut)) + "..." + Length(word);
}

kr::Result<uint64_t> ParseNumber(std::string_view word, uint64_t min, uint64_t max) {
  const std::string range = " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  // A minus before valid digits is a number outside an unsigned range, and the message says so:
  // "-5" is out of range, while "-x" falls through to "is not a number".
  if (!word.empty() && word[0] == '-' && Digits(word.substr(1)).value) {
    return kr::Error{Quoted(word) + " is out of range" + range};
  }
  Magnitude m = Digits(word);
  // Must precede the test of m.value, which is empty in this case too.
  if (m.too_large) return kr::Error{Quoted(word) + " is out of range" + range};
  if (!m.value) return kr::Error{Quoted(word) + " is not a number"};
  if (*m.value < min || *m.value > max) return kr::Error{std::string(word) + " is out of range" + range};
  return *m.value;
}

kr::Result<int64_t> ParseSigned(std::string_view word, int64_t min, int64_t max) {
  const std::string range = " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  const bool negative = !word.empty() && word[0] == '-';
  Magnitude m = Digits(negative ? word.substr(1) : word);
  if (m.too_large) return kr::Error{Quoted(word) + " is out of range" + range};
  if (!m.value) return kr::Error{Quoted(word) + " is not a number"};
  // The largest magnitude either side allows; a larger one is out of range before any cast.
  const uint64_t limit = negative ? (min < 0 ? static_cast<uint64_t>(-(min + 1)) + 1 : 0)
                                  : (max < 0 ? 0 : static_cast<uint64_t>(max));
  if (*m.value > limit) return kr::Error{std::string(word) + " is out of range" + range};
  const int64_t v = negative ? -static_cast<int64_t>(*m.value) : static_cast<int64_t>(*m.value);
  // The limit bounds only the magnitude. With a range of 10 to 20, "5" passes the limit of 20 and
  // is refused here.
  if (v < min || v > max) return kr::Error{std::string(word) + " is out of range" + range};
  return v;
}

void AppendDecimal(std::string& out, uint64_t value) {
  // 24 bytes hold the longest 64-bit value, 20 characters with any sign, so ec needs no check.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void AppendDecimal(std::string& out, int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void AppendDecimal(std::string& out, int64_t value, size_t width) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const size_t n = static_cast<size_t>(end - digits);
  if (n < width) out.append(width - n, ' ');
  out.append(digits, n);
}

void AppendHex(std::string& out, uint64_t value, size_t digits, bool upper) {
  const char* const alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // One place for each of the 16 hex digits of 64 bits, filled from the end because the lowest
  // digit comes first.
  char text[16];
  size_t n = 0;
  // The body runs at least once, so 0 gives "0". For 0x1F with digits = 4, n ends at 2 and two
  // zeros go before "1f".
  do {
    text[sizeof text - 1 - n++] = alphabet[value & 0xF];
    value >>= 4;
  } while (value != 0);
  if (n < digits) out.append(digits - n, '0');
  out.append(text + sizeof text - n, n);
}

void AppendThousandths(std::string& out, int64_t thousandths) {
  // The magnitude unsigned, so that the most negative value has one too.
  uint64_t magnitude = static_cast<uint64_t>(thousandths);
  if (thousandths < 0) {
    out += '-';
    // Negates in unsigned arithmetic, which cannot overflow: -1500 becomes 1500 and prints as
    // "-1.500". The sign is written apart, so -5 keeps it and gives "-0.005".
    magnitude = ~magnitude + 1;
  }
  AppendDecimal(out, magnitude / 1000);
  const auto rest = static_cast<unsigned>(magnitude % 1000);
  const char fraction[4] = {'.', static_cast<char>('0' + rest / 100), static_cast<char>('0' + rest / 10 % 10),
                            static_cast<char>('0' + rest % 10)};
  out.append(fraction, 4);
}

void AppendFixed(std::string& out, double value, int decimals) {
  // to_chars with a precision rounds as printf's %.Nf does; 310 digits before the point hold the
  // largest double, and 17 after it are as many as a caller asks for.
  char text[336];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // If the text does not fit the buffer, nothing is appended.
  out.append(text, ec == std::errc() ? end : text);
}

// `start` is the size of `out` before the text was appended. The width counts bytes, and longer
// text is left uncut.
void AlignRight(std::string& out, size_t start, size_t width) {
  const size_t n = out.size() - start;
  if (n < width) out.insert(start, width - n, ' ');
}

void AlignLeft(std::string& out, size_t start, size_t width) {
  const size_t n = out.size() - start;
  if (n < width) out.append(width - n, ' ');
}

}  // namespace krsim
