// The function symbols of an image's COFF symbol table, for naming the function an address lies
// in. mingw's linker keeps the table at the end of the file unless the image is stripped; a
// missing or damaged table never refuses the image, it only leaves the names out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kr::pe {

struct FunctionSymbol {
  std::uint32_t rva = 0;
  std::uint16_t section_index = 0;  // index in PeFile::sections()
  std::string name;                 // as the object file has it: "_ReportThreadProc@4", "__Z4Freev"
};

class SymbolTable {
 public:
  SymbolTable() = default;
  SymbolTable(std::vector<FunctionSymbol> functions, std::string note)
      : functions_(std::move(functions)), note_(std::move(note)) {}

  // Ascending RVA.
  std::span<const FunctionSymbol> functions() const { return functions_; }
  // Why some or all symbols are missing ("no COFF symbol table", "symbol table outside the
  // file"); empty when the table was read whole.
  const std::string& note() const { return note_; }

  // The function of section `section_index` that starts at or nearest before `rva`; nullptr when
  // the section has none there.
  const FunctionSymbol* NearestFunction(std::uint32_t rva, std::uint16_t section_index) const;

 private:
  std::vector<FunctionSymbol> functions_;
  std::string note_;
};

}  // namespace kr::pe
