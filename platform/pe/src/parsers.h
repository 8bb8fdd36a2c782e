// The parsers PeFile::Parse runs, one per part of the file, each checking every offset and size
// it reads and naming the first fault it meets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image_view.h"
#include "pe/pe_image.h"
#include "kr/result.h"

namespace kr::pe {

struct HeaderLayout {
  ImageHeaders headers;
  std::vector<Section> sections;
  std::array<DataDirectory, kDirectoryCount> directories{};
  std::uint32_t symbol_table_offset = 0;  // COFF PointerToSymbolTable: a file offset, 0 when none
  std::uint32_t symbol_count = 0;
};

// The DOS, COFF and optional headers, the section table and the data directories (headers.cpp).
Result<HeaderLayout> ParseHeaders(std::span<const std::uint8_t> file);

// The HIGHLOW fixups of the base relocation directory (relocations.cpp).
Result<std::vector<std::uint32_t>> ParseRelocations(const ImageView& image, const DataDirectory& directory);

// The import descriptors and their thunks (imports.cpp).
Result<std::vector<ImportModule>> ParseImports(const ImageView& image, const DataDirectory& directory);

// The export directory (exports.cpp).
Result<ExportTable> ParseExports(const ImageView& image, const DataDirectory& directory);

// The resource tree (resources.cpp).
Result<ResourceTable> ParseResources(const ImageView& image, const DataDirectory& directory);

// The COFF symbol table's functions, and the long section names ("/4") it resolves (symbols.cpp).
// Never fails: what cannot be read is left out and told in the note.
SymbolTable ParseSymbols(std::span<const std::uint8_t> file, const HeaderLayout& layout);
void ResolveLongSectionNames(std::span<const std::uint8_t> file, const HeaderLayout& layout,
                             std::vector<Section>& sections);

}  // namespace kr::pe
