#include "usb_devices/hid_recording.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kr::usb_devices {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A word of the capture as a message quotes it: cut after 40 bytes, with its whole length.
std::string Shown(const std::string& word) {
  if (word.size() <= 40) return "'" + word + "'";
  size_t cut = 40;
  while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
  return "'" + word.substr(0, cut) + "...' (" + std::to_string(word.size()) + " bytes)";
}

// The whole word must be digits of the base. from_chars stops at the first other character, so
// "12x" is refused, as is "0x1F" in base 16, where parsing ends at the x. Signs and values beyond
// 64 bits fail too.
std::optional<uint64_t> Unsigned(const std::string& word, int base) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, base);
  if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return v;
}

// "N b1 b2 ... bN": a length, then that many hex bytes.
kr::Status LengthAndBytes(const std::vector<std::string>& w, size_t first, std::vector<uint8_t>* out) {
  if (w.size() <= first) return kr::Error{"no length"};
  auto n = Unsigned(w[first], 10);
  if (!n) return kr::Error{Shown(w[first]) + " is not a length"};
  if (*n != w.size() - first - 1) {
    return kr::Error{"the length says " + std::to_string(*n) + " bytes, the line has " +
                     std::to_string(w.size() - first - 1)};
  }
  out->clear();
  out->reserve(*n);
  for (size_t i = first + 1; i < w.size(); ++i) {
    auto b = w[i].size() <= 2 ? Unsigned(w[i], 16) : std::nullopt;
    if (!b) return kr::Error{Shown(w[i]) + " is not a hex byte"};
    out->push_back(static_cast<uint8_t>(*b));
  }
  return kr::Ok();
}

// "SSSSSS.UUUUUU" in microseconds.
std::optional<int64_t> Seconds(const std::string& word) {
  const size_t dot = word.find('.');
  const std::string whole = word.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : word.substr(dot + 1);
  // "5" is accepted, but "5." and ".5" are not. Six digits on each side keep the microsecond sum
  // far inside int64_t.
  if (whole.empty() || whole.size() > 6 || fraction.size() > 6 || (dot != std::string::npos && fraction.empty())) {
    return std::nullopt;
  }
  auto s = Unsigned(whole, 10);
  // Zeros go on the right because these are decimal places: "1.25" becomes 250000 us after the
  // point, 1250000 us in total.
  fraction.resize(6, '0');
  auto us = Unsigned(fraction, 10);
  if (!s || !us) return std::nullopt;
  return static_cast<int64_t>(*s) * 1'000'000 + static_cast<int64_t>(*us);
}

}  // namespace

bool RecordingReader::Fail(std::string message) {
  status_ = kr::Error{std::move(message), file_, line_};
  return false;
}

bool RecordingReader::NextEvent(RecordedEvent* event) {
  if (!status_) return false;
  for (std::string text; std::getline(in_, text);) {
    ++line_;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#') continue;
    if (text.size() < start + 2 || text[start + 1] != ':') {
      return Fail("'" + text.substr(start, 20) + "' is not a line of a hid-recorder capture (R:, N:, P:, I:, D:, E: or #)");
    }
    const char kind = text[start];
    std::string rest = text.substr(start + 2);
    rest.erase(0, std::min(rest.size(), rest.find_first_not_of(" \t")));
    if (kind == 'D') {
      const std::vector<std::string> w = Words(rest);
      auto n = w.size() == 1 ? Unsigned(w[0], 10) : std::nullopt;
      if (!n || *n > kMaxRecordedDevice) {
        return Fail("D: takes the device's number, 0 to " + std::to_string(kMaxRecordedDevice) + " (D: 0)");
      }
      current_ = static_cast<int>(*n);
      continue;
    }
    if (current_ != device_) continue;  // another device's line
    if (kind == 'E') return Event(rest, event);
    if (!Header(kind, rest)) return false;
  }
  if (in_.bad()) return Fail("the capture could not be read");
  return false;
}

bool RecordingReader::Header(char kind, const std::string& rest) {
  const std::vector<std::string> w = Words(rest);
  switch (kind) {
    case 'R': {
      if (!header_.report_descriptor.empty() || events_started_) {
        return Fail("a second report descriptor for device " + std::to_string(device_) +
                    ": each device of a capture begins with its \"D: N\" line");
      }
      if (kr::Status read = LengthAndBytes(w, 0, &header_.report_descriptor); !read) {
        return Fail("R: " + read.error().message);
      }
      if (header_.report_descriptor.empty()) return Fail("R: the report descriptor is empty");
      return true;
    }
    case 'N': {
      const size_t b = rest.find_first_not_of(" \t");
      header_.name = b == std::string::npos ? "" : rest.substr(b);
      return true;
    }
    case 'P': return true;
    case 'I': {
      std::optional<uint64_t> v[3];
      for (size_t i = 0; i < 3 && i < w.size(); ++i) v[i] = w[i].size() <= 4 ? Unsigned(w[i], 16) : std::nullopt;
      if (w.size() != 3 || !v[0] || !v[1] || !v[2]) return Fail("I: takes the bus, vendor and product ID in hex (I: 3 046d c077)");
      header_.has_identity = true;
      header_.bus = static_cast<uint16_t>(*v[0]);
      header_.vendor_id = static_cast<uint16_t>(*v[1]);
      header_.product_id = static_cast<uint16_t>(*v[2]);
      return true;
    }
    default: return Fail(std::string("'") + kind + ":' is not a line of a hid-recorder capture (R:, N:, P:, I:, D:, E: or #)");
  }
}

bool RecordingReader::Event(const std::string& rest, RecordedEvent* event) {
  const std::vector<std::string> w = Words(rest);
  if (w.empty()) return Fail("E: takes a time, a length and the report's bytes");
  auto t = Seconds(w[0]);
  if (!t) return Fail("E: " + Shown(w[0]) + " is not a time in seconds (000001.250000)");
  if (*t > kMaxRecordingUs) return Fail("E: " + Shown(w[0]) + " s is beyond one day");
  if (*t < last_us_) return Fail("E: " + w[0] + " s comes before the event above it");
  if (kr::Status read = LengthAndBytes(w, 1, &event->report); !read) return Fail("E: " + read.error().message);
  if (event->report.empty()) return Fail("E: an empty report");
  events_started_ = true;
  last_us_ = *t;
  event->time_us = *t;
  event->line = line_;
  return true;
}

namespace {

kr::Result<RecordingSummary> Read(const std::filesystem::path& path, int device, size_t max_events) {
  const std::string file = path.string();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return kr::Error{file + " is a folder, not a capture", file};
  std::ifstream in(path);
  if (!in) return kr::Error{"cannot read " + file, file};
  RecordingReader reader(in, device, file);
  RecordingSummary summary;
  RecordedEvent e;
  while (summary.events < max_events && reader.NextEvent(&e)) {
    ++summary.events;
    summary.last_event_us = e.time_us;
    summary.longest_report = std::max(summary.longest_report, e.report.size());
  }
  if (!reader.status()) return reader.status().error();
  summary.header = reader.header();
  return summary;
}

}  // namespace

kr::Result<RecordingSummary> ScanRecording(const std::filesystem::path& path, int device) {
  return Read(path, device, SIZE_MAX);
}

kr::Result<RecordingSummary> ReadRecordingHeader(const std::filesystem::path& path, int device) {
  return Read(path, device, 1);
}

}  // namespace kr::usb_devices
