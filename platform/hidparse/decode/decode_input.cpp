/*
 * Reads a whole file or standard input into memory, decides whether it is binary, hex text or a
 * capture, and turns it into a list of devices with their descriptors. Read failures, empty input
 * and parse failures come back as errors, so a successful result holds no device with an empty
 * descriptor.
 */
#include "decode_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "hidparse/hex_text.h"

namespace hid_decode {
namespace {

kr::Result<std::vector<std::uint8_t>> ReadAll(int fd) {
  struct stat info {};
  // On Linux a directory opens for reading without an error and only read fails, so it is caught
  // here with a clear message.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return kr::Error{std::string("is a directory")};
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kr::Error{std::string(std::strerror(errno))};
    if (n == 0) return bytes;
    // Tested before the append, so the buffer never holds more than the limit: 67108864 bytes
    // pass, one more is refused.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxInputBytes) {
      return kr::Error{"is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB: not a descriptor or a capture"};
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

kr::Result<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  // Standard input is returned from here, so the close below applies only to a descriptor opened
  // in this function.
  if (path == "-") return ReadAll(STDIN_FILENO);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kr::Error{std::string(std::strerror(errno))};
  auto bytes = ReadAll(fd);
  close(fd);
  return bytes;
}

Input OneDescriptor(std::vector<std::uint8_t> descriptor) {
  Input input;
  input.devices.resize(1);
  input.devices[0].descriptor = std::move(descriptor);
  return input;
}

}  // namespace

kr::Result<Input> ReadInput(const std::string& path, Format format) {
  auto bytes = ReadFile(path);
  if (!bytes) return std::move(bytes).error();
  const std::vector<std::uint8_t>& data = bytes.value();
  // The view points into bytes, so it must not be used once bytes is moved from; the binary branch
  // that moves it does not need the text.
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const bool is_text = format == Format::kHex || (format == Format::kDetect && kr::hidparse::LooksLikeText(data));

  if (data.empty()) return kr::Error{std::string("is empty: no descriptor")};
  Input input;
  if (!is_text) {
    input = OneDescriptor(std::move(bytes).value());
  } else if (format == Format::kDetect && kr::hidparse::LooksLikeRecording(text)) {
    auto devices = kr::hidparse::ParseRecording(text);
    if (!devices) return kr::Error{"not a hid-recorder capture: " + devices.error().Describe()};
    input.recording = true;
    input.devices = std::move(devices).value();
  } else {
    auto descriptor = kr::hidparse::ParseHexText(text);
    if (!descriptor) return kr::Error{"not hex text: " + descriptor.error().message};
    input = OneDescriptor(std::move(descriptor).value());
  }
  // Catches input that was not empty but held no descriptor. One such device makes the whole
  // capture fail.
  for (const auto& device : input.devices) {
    if (device.descriptor.empty()) {
      return kr::Error{input.recording ? "device " + std::to_string(device.index) + " has an empty descriptor (R: 0)"
                                       : std::string("holds no descriptor bytes, only comments and space")};
    }
  }
  return input;
}

}  // namespace hid_decode
