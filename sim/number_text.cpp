#include "number_text.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace krsim {
namespace {

struct Magnitude {
  std::optional<uint64_t> value;
  bool too_large = false;
};

Magnitude Digits(std::string_view word) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2), base = 16;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, base);
  if (word.empty() || end != word.data() + word.size()) return {};
  if (ec == std::errc::result_out_of_range) return {std::nullopt, true};
  if (ec != std::errc()) return {};
  return {v, false};
}

}  // namespace

namespace {

// Where a long word is cut: at most kMaxEchoBytes, and never inside a UTF-8 sequence.
size_t EchoCut(std::string_view word) {
  if (word.size() <= kMaxEchoBytes) return word.size();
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
  if (!word.empty() && word[0] == '-' && Digits(word.substr(1)).value) {
    return kr::Error{Quoted(word) + " is out of range" + range};
  }
  Magnitude m = Digits(word);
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
  if (v < min || v > max) return kr::Error{std::string(word) + " is out of range" + range};
  return v;
}

}  // namespace krsim
