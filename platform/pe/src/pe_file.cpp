// PeFile::Parse: the headers first, then each directory through the view of the image they give,
// and only when all of it is accepted the PeFile is made.
#include "bytes.h"
#include "image_view.h"
#include "parsers.h"
#include "pe/pe_image.h"

namespace kr::pe {

// The first error is moved out and returned as it is, so the order of the calls decides which
// fault is named for a file that has several. Every directory parser reads through the same view,
// which is built from the accepted headers and section table.
Result<PeFile> PeFile::Parse(std::span<const std::uint8_t> bytes) {
  auto layout = ParseHeaders(bytes);
  if (!layout) return std::move(layout).error();
  const HeaderLayout& l = layout.value();
  const ImageView image(bytes, l.headers.size_of_image, l.headers.size_of_headers, l.sections);
  const auto dir = [&](Directory which) -> const DataDirectory& {
    return l.directories[static_cast<std::size_t>(which)];
  };
  auto fixups = ParseRelocations(image, dir(Directory::kBaseRelocation));
  if (!fixups) return std::move(fixups).error();
  auto imports = ParseImports(image, dir(Directory::kImport));
  if (!imports) return std::move(imports).error();
  auto exports = ParseExports(image, dir(Directory::kExport));
  if (!exports) return std::move(exports).error();
  auto resources = ParseResources(image, dir(Directory::kResource));
  if (!resources) return std::move(resources).error();

  // Nothing above touches a PeFile, so a refusal leaves no half-filled object behind. From here on
  // no step reports failure: long names that do not resolve stay as they are, and symbol faults
  // end up in the table's note.
  PeFile file;
  // The file keeps its own copy of the bytes, so the caller's buffer need only last for this call.
  file.bytes_.assign(bytes.begin(), bytes.end());
  file.headers_ = l.headers;
  file.sections_ = l.sections;
  // Needs sections_ filled first, since it renames in place. The layout keeps the short "/4"
  // names, which ParseSymbols does not mind: it uses only the number, RVAs and sizes of the
  // sections.
  ResolveLongSectionNames(bytes, l, file.sections_);
  file.directories_ = l.directories;
  file.fixups_ = std::move(fixups.value());
  file.imports_ = std::move(imports.value());
  file.exports_ = std::move(exports.value());
  file.resources_ = std::move(resources.value());
  file.symbols_ = ParseSymbols(bytes, l);
  return file;
}

std::optional<std::uint32_t> PeFile::entry_point_rva() const {
  // An RVA of 0 means that the image has no entry point, not that it starts at its headers.
  if (headers_.entry_point_rva == 0) return std::nullopt;
  return headers_.entry_point_rva;
}

bool PeFile::fixed_base() const {
  // Both conditions are needed: an image flagged as stripped that still has a relocation directory
  // counts as movable.
  return (headers_.characteristics & kImageRelocsStripped) != 0 && directory(Directory::kBaseRelocation).size == 0;
}

const Section* PeFile::SectionAt(std::uint32_t rva) const {
  for (const Section& section : sections_) {
    if (section.Contains(rva)) return &section;
  }
  return nullptr;
}

std::optional<Location> PeFile::Locate(std::uint32_t rva) const {
  if (rva >= headers_.size_of_image) return std::nullopt;
  Location location;
  location.rva = rva;
  location.section = SectionAt(rva);
  location.in_headers = rva < headers_.size_of_headers;
  if (location.section) {
    // SectionAt returns a pointer into sections_, so the subtraction gives the 0-based index that
    // FunctionSymbol::section_index also uses.
    const auto index = static_cast<std::uint16_t>(location.section - sections_.data());
    location.function = symbols_.NearestFunction(rva, index);
    // Cannot wrap, as NearestFunction returns a function at or below rva: 0x1010 with a function
    // at 0x1000 gives 0x10.
    if (location.function) location.function_offset = rva - location.function->rva;
  }
  return location;
}

std::string Location::Describe(std::string_view module_name) const {
  std::string text = std::string(module_name) + "+" + Hex(rva);
  // The most precise place wins: function, then section, then headers or gap.
  if (function) return text + " (in " + function->name + "+" + Hex(function_offset) + ")";
  if (section) return text + " (in " + section->name + ")";
  return text + (in_headers ? " (in the headers)" : " (between sections)");
}

}  // namespace kr::pe
