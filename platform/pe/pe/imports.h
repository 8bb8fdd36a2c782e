// The imports of a parsed image (pe_image.h), and binding them in a mapped one (mapped_image.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::pe {

// One imported function: one slot of the import address table (IAT).
struct ImportEntry {
  std::string name;           // empty when imported by ordinal
  std::uint16_t hint = 0;     // the exporter's name-table index the linker guessed; 0 when by ordinal
  std::uint16_t ordinal = 0;  // when by_ordinal; 0 otherwise
  bool by_ordinal = false;
  std::uint32_t iat_rva = 0;  // the slot the bound address goes to
};

// One import descriptor: a DLL and what is imported from it, in the file's order.
struct ImportModule {
  std::string dll;  // as the file spells it ("COREDLL.dll"); compare case-insensitively
  std::vector<ImportEntry> entries;
};

// Answers where an import is: its 32-bit address in the machine, or 0 when there is none (the
// DLL is not loaded, it exports no such name or ordinal). Called once per IAT slot, in file order.
using ImportResolver = std::function<std::uint32_t(std::string_view dll, const ImportEntry& entry)>;

struct UnresolvedImport {
  std::string dll;
  std::string name;           // empty when by ordinal
  std::uint16_t ordinal = 0;  // when by_ordinal
  bool by_ordinal = false;

  // "COREDLL.dll!CreateThread", "PEIMPB.DLL!#7".
  std::string Describe() const;
};

struct BindReport {
  std::uint32_t bound = 0;                   // slots that received a non-zero address
  std::vector<UnresolvedImport> unresolved;  // in file order; their slots hold 0
  bool complete() const { return unresolved.empty(); }
};

}  // namespace kr::pe
