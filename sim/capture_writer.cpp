#include "capture_writer.h"

#include <fstream>

namespace krsim {
namespace {

void AppendHex(std::string& out, std::span<const uint8_t> bytes) {
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, " %02x", v);
    out += b;
  }
}

}  // namespace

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
  if (device != last_device_) line = "D: " + std::to_string(device) + "\n";
  last_device_ = device;
  char head[48];
  std::snprintf(head, sizeof head, "E: %06lld.%06lld %zu", static_cast<long long>(time_us / 1'000'000),
                static_cast<long long>(time_us % 1'000'000), bytes.size());
  line += head;
  AppendHex(line, bytes);
  line += '\n';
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
    AppendHex(r, d.report_descriptor);
    char id[32];
    std::snprintf(id, sizeof id, "I: 3 %04x %04x", d.vendor_id, d.product_id);
    out << "D: " << i << "\n" << r << "\nN: " << d.name << "\nP: usb-krsim-" << d.port << "/input0\n" << id << "\n";
  }
  std::rewind(events_);
  char buffer[1 << 14];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, events_)) > 0;) out.write(buffer, static_cast<std::streamsize>(n));
  std::fseek(events_, 0, SEEK_END);
  out.flush();
  if (!out) return kr::Error{"it could not be written"};
  return kr::Ok();
}

}  // namespace krsim
