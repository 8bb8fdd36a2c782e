/*
 * Collects input reports as text lines in a temporary file, then writes a capture with the device
 * descriptions first and those lines after them. Devices are kept in memory, and their index ties
 * each report to its description. A failure while collecting is remembered and surfaces only when
 * the capture is written.
 */
#include "capture_writer.h"

#include <fstream>

#include "number_text.h"

namespace krsim {
namespace {

void AppendBytes(std::string& out, std::span<const uint8_t> bytes) {
  for (uint8_t v : bytes) {
    out += ' ';
    AppendHex(out, v, 2);
  }
}

}  // namespace

// tmpfile may return null; Report then does nothing and Write returns an error.
CaptureWriter::CaptureWriter() : events_(std::tmpfile()) {}

CaptureWriter::~CaptureWriter() {
  if (events_ != nullptr) std::fclose(events_);
}

int CaptureWriter::AddDevice(CapturedDevice device) {
  devices_.push_back(std::move(device));
  return static_cast<int>(devices_.size() - 1);
}

void CaptureWriter::Report(int device, int64_t time_us, std::span<const uint8_t> bytes) {
  if (events_ == nullptr) return;
  if (time_us < 0) time_us = 0;
  std::string line;
  // A "D:" line appears only when the device differs from that of the previous report.
  if (device != last_device_) line = "D: " + std::to_string(device) + "\n";
  last_device_ = device;
  // "E: %06lld.%06lld %zu": seconds and microseconds, each at least six digits.
  line += "E: ";
  const size_t seconds = line.size();
  AppendDecimal(line, time_us / 1'000'000);
  // 1,234,567 us becomes "000001.234567". Seconds may outgrow six digits, and the test keeps the
  // unsigned subtraction from wrapping; the microsecond remainder never exceeds six.
  if (line.size() - seconds < 6) line.insert(seconds, 6 - (line.size() - seconds), '0');
  line += '.';
  const size_t micros = line.size();
  AppendDecimal(line, time_us % 1'000'000);
  line.insert(micros, 6 - (line.size() - micros), '0');
  line += ' ';
  AppendDecimal(line, uint64_t{bytes.size()});
  AppendBytes(line, bytes);
  line += '\n';
  // Never cleared, so one short write makes every later Write fail.
  if (std::fwrite(line.data(), 1, line.size(), events_) != line.size()) failed_ = true;
}

kr::Status CaptureWriter::Write(const std::filesystem::path& path) {
  if (events_ == nullptr || failed_ || std::fflush(events_) != 0) return kr::Error{"the reports could not be kept"};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "# krsim --capture: " << devices_.size() << (devices_.size() == 1 ? " device" : " devices")
      << "; hid-recorder's format, read by hid_decode, hid-replay and krsim's plug hid and replay\n";
  for (size_t i = 0; i < devices_.size(); ++i) {
    const CapturedDevice& d = devices_[i];
    std::string r = "R: " + std::to_string(d.report_descriptor.size());
    AppendBytes(r, d.report_descriptor);
    std::string id = "I: 3 ";
    AppendHex(id, d.vendor_id, 4);
    id += ' ';
    AppendHex(id, d.product_id, 4);
    out << "D: " << i << "\n" << r << "\nN: " << d.name << "\nP: usb-krsim-" << d.port << "/input0\n" << id << "\n";
  }
  std::rewind(events_);
  char buffer[1 << 14];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, events_)) > 0;) out.write(buffer, static_cast<std::streamsize>(n));
  // Back to the end, so that later reports are appended and Write can be called again.
  std::fseek(events_, 0, SEEK_END);
  out.flush();
  if (!out) return kr::Error{"it could not be written"};
  return kr::Ok();
}

}  // namespace krsim
