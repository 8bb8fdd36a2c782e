#include "image_view.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"

namespace kr::pe {

std::span<const std::uint8_t> ImageView::FileRun(std::uint32_t rva) const {
  if (rva < size_of_headers_) return file_.subspan(rva, size_of_headers_ - rva);
  // The last section starting at or before rva.
  const auto after = std::upper_bound(sections_.begin(), sections_.end(), rva,
                                      [](std::uint32_t value, const Section& s) { return value < s.rva; });
  if (after == sections_.begin()) return {};
  const Section& section = *(after - 1);
  const std::uint32_t offset = rva - section.rva;
  if (offset >= section.file_size) return {};
  return file_.subspan(std::size_t{section.file_offset} + offset, section.file_size - offset);
}

bool ImageView::Read(std::uint32_t rva, std::span<std::uint8_t> out) const {
  if (!Contains(rva, out.size())) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const auto run = FileRun(static_cast<std::uint32_t>(rva + done));
    if (run.empty()) {
      out[done++] = 0;
      continue;
    }
    const std::size_t count = std::min(run.size(), out.size() - done);
    std::memcpy(out.data() + done, run.data(), count);
    done += count;
  }
  return true;
}

std::optional<std::uint16_t> ImageView::U16(std::uint32_t rva) const {
  std::uint8_t bytes[2];
  if (!Read(rva, bytes)) return std::nullopt;
  return LoadU16(bytes);
}

std::optional<std::uint32_t> ImageView::U32(std::uint32_t rva) const {
  std::uint8_t bytes[4];
  if (!Read(rva, bytes)) return std::nullopt;
  return LoadU32(bytes);
}

std::optional<std::string> ImageView::CString(std::uint32_t rva, std::uint32_t max_length) const {
  std::string text;
  std::uint64_t at = rva;
  while (at < size_of_image_) {
    const auto run = FileRun(static_cast<std::uint32_t>(at));
    if (run.empty()) return text;  // the image holds a zero here: the terminator
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(run.data(), 0, run.size()));
    const std::size_t count = nul ? static_cast<std::size_t>(nul - run.data()) : run.size();
    if (text.size() + count > max_length) return std::nullopt;
    text.append(reinterpret_cast<const char*>(run.data()), count);
    if (nul) return text;
    at += count;
  }
  return std::nullopt;
}

}  // namespace kr::pe
