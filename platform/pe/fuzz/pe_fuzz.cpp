// libFuzzer target: any bytes as a PE file. When they parse: mapped (when the image is at most
// 16 MB), bound through a resolver that resolves every other import, protected, and every
// export, resource and address of it looked up, as the machine's loader would.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "pe/mapped_image.h"
#include "pe/pe_image.h"

namespace {

constexpr std::uint32_t kMaxMappedImage = 16u << 20;

void Use(const std::shared_ptr<const kr::pe::PeFile>& file) {
  for (const kr::pe::Export& entry : file->exports().entries()) (void)file->exports().FindRva(entry.ordinal);
  for (std::string_view name : file->exports().names()) (void)file->exports().FindRva(name);
  for (std::uint32_t rva = 0; rva < file->headers().size_of_image; rva += 0x101) {
    if (const auto location = file->Locate(rva)) (void)location->Describe("FUZZ.DLL");
  }
  if (file->headers().size_of_image > kMaxMappedImage) return;
  auto image = kr::pe::MappedImage::Map(file);
  if (!image) return;
  std::uint32_t calls = 0;
  (void)image->BindImports(
      [&calls](std::string_view, const kr::pe::ImportEntry&) { return ++calls % 2 ? 0x1000u : 0u; });
  for (const kr::pe::Resource& r : file->resources().all()) {
    const auto data = image->FindResource(r.type, r.name, r.language);
    if (data && !data->empty()) (void)image->Locate(&data->back());
  }
  (void)image->Protect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = kr::pe::PeFile::Parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  Use(std::make_shared<const kr::pe::PeFile>(std::move(parsed.value())));
  return 0;
}
