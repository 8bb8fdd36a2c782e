#include "hidparse/recording.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "hidparse/limits.h"

namespace kr::hidparse {
namespace {

// The '\r' matters for text with CRLF line ends: Read() splits at '\n', which leaves it at the end
// of the line.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Splits off the next word of `rest`, separated by spaces or tabs.
std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  const auto end = rest.find_first_of(" \t");
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

// The whole word has to be used up: "12x" fails, and so does "0x03" in base 16, since from_chars
// reads the 0 and stops at the x. A value too large for T fails too, so the choice of T sets the
// range.
template <typename T>
std::optional<T> Number(std::string_view word, int base) {
  T value{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (word.empty() || error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// "LENGTH XX XX ...": exactly LENGTH bytes of two hex digits each.
kr::Result<std::vector<std::uint8_t>> CountedBytes(std::string_view rest, char kind, std::size_t limit) {
  const std::string_view length_word = NextWord(rest);
  const auto length = Number<std::size_t>(length_word, 10);
  if (!length) return kr::Error{std::string(1, kind) + ": '" + std::string(length_word) + "' is not a length"};
  if (*length > limit) {
    return kr::Error{std::string(1, kind) + ": " + std::to_string(*length) + " bytes exceed the limit of " +
                     std::to_string(limit)};
  }
  std::vector<std::uint8_t> bytes;
  for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
    const auto byte = word.size() == 2 ? Number<std::uint8_t>(word, 16) : std::nullopt;
    if (!byte) return kr::Error{std::string(1, kind) + ": '" + std::string(word) + "' is not a hex byte"};
    bytes.push_back(*byte);
  }
  if (bytes.size() != *length) {
    return kr::Error{std::string(1, kind) + ": says " + std::to_string(*length) + " bytes, " +
                     std::to_string(bytes.size()) + " follow"};
  }
  return bytes;
}

// Number() on a signed type accepts a minus sign, so a time like "-1.5" has to be caught here.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "SECONDS.MICROSECONDS", as hid-recorder writes it ("000012.345678"); up to six decimals.
std::optional<std::int64_t> Microseconds(std::string_view word) {
  const auto dot = word.find('.');
  const std::string_view whole = word.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : word.substr(dot + 1);
  // "12" is a valid time, but "12." and ".5" are not: a dot needs digits on both sides.
  if (!AllDigits(whole) || (dot != std::string_view::npos && !AllDigits(fraction)) || fraction.size() > 6) {
    return std::nullopt;
  }
  const auto seconds = Number<std::int64_t>(whole, 10);
  // Leaves room in 64 bits for the multiplication and for up to 999999 microseconds on top.
  if (!seconds || *seconds > INT64_MAX / 1000000 - 1) return std::nullopt;
  // The fraction has at most six digits by now, so Number() cannot fail on it. "008" gives 8, and
  // the three missing places scale it to 8000 microseconds.
  std::int64_t micro = fraction.empty() ? 0 : *Number<std::int64_t>(fraction, 10);
  for (std::size_t i = fraction.size(); i < 6; ++i) micro *= 10;
  return *seconds * 1000000 + micro;
}

class Reader {
 public:
  kr::Result<std::vector<RecordedDevice>> Read(std::string_view text);

 private:
  // Applies one line; its error without the line's number.
  kr::Status Apply(char kind, std::string_view rest);
  RecordedDevice& Current();

  std::vector<RecordedDevice> devices_;
  // Starts at 0, so lines before any D: line belong to device 0.
  unsigned current_ = 0;
  std::size_t line_ = 0;
};

RecordedDevice& Reader::Current() {
  for (RecordedDevice& device : devices_) {
    if (device.index == current_) return device;
  }
  devices_.push_back({});
  devices_.back().index = current_;
  return devices_.back();
}

kr::Status Reader::Apply(char kind, std::string_view rest) {
  switch (kind) {
    case 'D': {
      const auto index = Number<unsigned>(Trim(rest), 10);
      if (!index) return kr::Error{"D: '" + std::string(Trim(rest)) + "' is not a device number"};
      current_ = *index;
      return kr::Ok();
    }
    case 'R': {
      RecordedDevice& device = Current();
      if (device.descriptor_line != 0) {
        return kr::Error{"a second R: line for device " + std::to_string(device.index) + " (the first is on line " +
                         std::to_string(device.descriptor_line) + ")"};
      }
      auto bytes = CountedBytes(rest, 'R', kMaxDescriptorLength);
      if (!bytes) return std::move(bytes).error();
      device.descriptor = std::move(bytes).value();
      device.descriptor_line = line_;
      return kr::Ok();
    }
    case 'N':
      Current().name = std::string(Trim(rest));
      return kr::Ok();
    case 'P':
      Current().phys = std::string(Trim(rest));
      return kr::Ok();
    case 'I': {
      std::uint16_t values[3];
      for (std::uint16_t& value : values) {
        const std::string_view word = NextWord(rest);
        const auto number = Number<std::uint16_t>(word, 16);
        if (!number) {
          return kr::Error{"I: '" + std::string(word) + "' is not a 16-bit hex number (I: BUS VENDOR PRODUCT)"};
        }
        value = *number;
      }
      if (!Trim(rest).empty()) return kr::Error{"I: '" + std::string(Trim(rest)) + "' after BUS VENDOR PRODUCT"};
      RecordedDevice& device = Current();
      device.has_identity = true;
      device.bus = values[0];
      device.vendor_id = values[1];
      device.product_id = values[2];
      return kr::Ok();
    }
    case 'E': {
      const std::string_view time_word = NextWord(rest);
      const auto time_us = Microseconds(time_word);
      if (!time_us) return kr::Error{"E: '" + std::string(time_word) + "' is not a time in seconds (like 0.008000)"};
      auto bytes = CountedBytes(rest, 'E', kMaxReportLength);
      if (!bytes) return std::move(bytes).error();
      Current().events.push_back({*time_us, std::move(bytes).value()});
      return kr::Ok();
    }
    default:
      return kr::Error{std::string("unknown line kind '") + kind + ":'"};
  }
}

kr::Result<std::vector<RecordedDevice>> Reader::Read(std::string_view text) {
  while (!text.empty()) {
    ++line_;
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line.size() < 2 || line[1] != ':') {
      return kr::Error{"'" + std::string(line.substr(0, 40)) + "' is not a hid-recorder line (R:, N:, I:, E:, ...)", "",
                       line_};
    }
    if (kr::Status applied = Apply(line[0], line.substr(2)); !applied) {
      applied.error().file_line = line_;
      return std::move(applied).error();
    }
  }
  if (devices_.empty()) return kr::Error{std::string("no R: line (report descriptor) in the recording")};
  for (const RecordedDevice& device : devices_) {
    if (device.descriptor_line == 0) {
      return kr::Error{"device " + std::to_string(device.index) + " has no R: line (report descriptor)"};
    }
  }
  return std::move(devices_);
}

}  // namespace

// One line that starts with a capital letter and a colon is enough. The letter need not be one
// that Apply() knows, so "X: 1" counts here and still fails in ParseRecording().
bool LooksLikeRecording(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    if (line.size() >= 2 && line[0] >= 'A' && line[0] <= 'Z' && line[1] == ':') return true;
    if (end == std::string_view::npos) break;
    text = text.substr(end + 1);
  }
  return false;
}

kr::Result<std::vector<RecordedDevice>> ParseRecording(std::string_view text) {
  return Reader().Read(text);
}

}  // namespace kr::hidparse
