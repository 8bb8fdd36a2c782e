// The image as Map would lay it out, read from the file without mapping it: the headers, each
// section's file data, and zeros everywhere else below SizeOfImage. The parsers of the data
// directories read through it, so they see exactly what a mapping holds, and nothing they read
// can lie outside the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pe/pe_image.h"

namespace kr::pe {

class ImageView {
 public:
  // Precondition: the sections are checked (ascending, within size_of_image and the file).
  ImageView(std::span<const std::uint8_t> file, std::uint32_t size_of_image, std::uint32_t size_of_headers,
            std::span<const Section> sections)
      : file_(file), size_of_image_(size_of_image), size_of_headers_(size_of_headers), sections_(sections) {}

  std::uint32_t size() const { return size_of_image_; }
  bool Contains(std::uint64_t rva, std::uint64_t length) const {
    return rva <= size_of_image_ && length <= size_of_image_ - rva;
  }

  // Copies [rva, rva + out.size()) of the image; false, copying nothing, when it is not all inside.
  bool Read(std::uint32_t rva, std::span<std::uint8_t> out) const;
  std::optional<std::uint16_t> U16(std::uint32_t rva) const;
  std::optional<std::uint32_t> U32(std::uint32_t rva) const;

  // The zero-terminated byte string at rva, of at most max_length bytes before its terminator.
  // nullopt when it starts outside the image, runs past its end or is longer.
  std::optional<std::string> CString(std::uint32_t rva, std::uint32_t max_length) const;

 private:
  // The file bytes the image holds from rva on, up to the end of that stretch; empty when the
  // image holds zeros at rva. Precondition: rva < size().
  std::span<const std::uint8_t> FileRun(std::uint32_t rva) const;

  std::span<const std::uint8_t> file_;
  std::uint32_t size_of_image_;
  std::uint32_t size_of_headers_;
  std::span<const Section> sections_;
};

}  // namespace kr::pe
