// The import directory: an array of descriptors ended by an empty one, each naming a DLL and two
// parallel thunk arrays ended by a zero: the lookup table (what to import: an ordinal, or the RVA
// of a hint and a name) and the import address table (the slots the bound addresses go to).
#include <vector>

#include "bytes.h"
#include "format.h"
#include "parsers.h"

namespace kr::pe {
namespace {

using namespace format;

// Descriptors may share their thunk tables, so a small file can describe a huge import list.
constexpr std::size_t kMaxImports = 0x10000;

std::string Where(const std::string& dll, std::uint32_t thunk) {
  return " (import " + Decimal(thunk) + " of " + dll + ")";
}

Result<ImportEntry> ParseThunk(const ImageView& image, std::uint32_t value, const std::string& dll,
                               std::uint32_t index) {
  ImportEntry entry;
  if (value & kImportByOrdinal) {
    entry.by_ordinal = true;
    entry.ordinal = static_cast<std::uint16_t>(value);
    return entry;
  }
  const auto hint = image.U16(value);
  if (!hint) return Error{"import name RVA " + Hex(value) + " outside the image" + Where(dll, index)};
  auto name = image.CString(value + 2, kMaxNameLength);
  if (!name) {
    return Error{"import name at RVA " + Hex(value + 2) + " runs past the image or is longer than " +
                 Decimal(kMaxNameLength) + " bytes" + Where(dll, index)};
  }
  if (name->empty()) return Error{"import name at RVA " + Hex(value + 2) + " is empty" + Where(dll, index)};
  entry.hint = *hint;
  entry.name = std::move(*name);
  return entry;
}

Result<ImportModule> ParseDescriptor(const ImageView& image, std::uint32_t at) {
  const std::uint32_t lookup = *image.U32(at + kImportLookupTable);
  const std::uint32_t name_rva = *image.U32(at + kImportName);
  const std::uint32_t iat = *image.U32(at + kImportAddressTable);
  ImportModule module;
  auto dll = image.CString(name_rva, kMaxNameLength);
  if (name_rva == 0 || !dll || dll->empty()) {
    return Error{"import descriptor at RVA " + Hex(at) + ": DLL name RVA " + Hex(name_rva) +
                 " outside the image, empty or unterminated"};
  }
  module.dll = std::move(*dll);
  if (iat == 0) return Error{"import descriptor of " + module.dll + " has no import address table"};
  // Without a lookup table, the address table still holds what to import (an older linkers' form).
  const std::uint32_t table = lookup != 0 ? lookup : iat;
  for (std::uint32_t i = 0;; ++i) {
    const std::uint64_t offset = std::uint64_t{i} * 4;
    if (!image.Contains(table + offset, 4) || !image.Contains(iat + offset, 4)) {
      return Error{"import thunk " + Decimal(i) + " of " + module.dll + " outside the image (lookup table " +
                   Hex(table) + ", address table " + Hex(iat) + ")"};
    }
    const std::uint32_t value = *image.U32(static_cast<std::uint32_t>(table + offset));
    if (value == 0) break;
    auto entry = ParseThunk(image, value, module.dll, i);
    if (!entry) return std::move(entry).error();
    entry->iat_rva = static_cast<std::uint32_t>(iat + offset);
    module.entries.push_back(std::move(entry.value()));
  }
  return module;
}

}  // namespace

Result<std::vector<ImportModule>> ParseImports(const ImageView& image, const DataDirectory& directory) {
  std::vector<ImportModule> modules;
  std::size_t total = 0;
  if (directory.size == 0) return modules;
  for (std::uint64_t at = directory.rva;; at += kImportDescriptorSize) {
    std::uint8_t descriptor[kImportDescriptorSize];
    if (!image.Read(static_cast<std::uint32_t>(at), descriptor)) {
      return Error{"import descriptor at RVA " + Hex(at) + " outside the image (no empty descriptor ends the table)"};
    }
    if (LoadU32(descriptor + kImportLookupTable) == 0 && LoadU32(descriptor + kImportName) == 0 &&
        LoadU32(descriptor + kImportAddressTable) == 0) {
      break;
    }
    auto module = ParseDescriptor(image, static_cast<std::uint32_t>(at));
    if (!module) return std::move(module).error();
    total += module->entries.size();
    if (total > kMaxImports) return Error{"more than 65536 imports"};
    modules.push_back(std::move(module.value()));
  }
  return modules;
}

std::string UnresolvedImport::Describe() const { return dll + "!" + (by_ordinal ? "#" + Decimal(ordinal) : name); }

}  // namespace kr::pe
