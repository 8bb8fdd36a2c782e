// The COFF symbol table that mingw's linker leaves at the end of an image: 18-byte records, each
// followed by its auxiliary records, then the string table (a 32-bit size that counts itself,
// then zero-terminated names). Nothing here refuses the image: a table outside the file gives no
// symbols, a record that cannot be read is skipped, and the note says so.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "bytes.h"
#include "format.h"
#include "parsers.h"

namespace kr::pe {
namespace {

using namespace format;

constexpr std::uint32_t kMaxSymbolName = 4096;  // mangled C++ names run long, but not this long

// Finds the string table behind the symbol records. When it is missing or does not fit, strings_
// stays empty and every lookup gives nullopt, so callers need no separate error path.
class CoffStrings {
 public:
  CoffStrings(const FileReader& file, const HeaderLayout& layout) {
    // The strings start right after the last record. The product is taken in 64 bits, since a
    // large count times 18 does not fit in 32.
    const std::uint64_t table = layout.symbol_table_offset + std::uint64_t{layout.symbol_count} * kSymbolSize;
    const auto size = file.U32(table);
    // With offset and count both 0, `table` would be 0 and the file's first bytes would pass for a
    // size; the test for offset 0 rules that out. A size below 4 could not even count itself.
    if (layout.symbol_table_offset == 0 || !size || *size < 4 || !file.Has(table, *size)) return;
    strings_ = file.Bytes(table, *size);
  }

  bool present() const { return !strings_.empty(); }
  // The string at `offset` (which counts the size field); nullopt when outside or unterminated.
  std::optional<std::string> At(std::uint32_t offset) const {
    // Offsets 0 to 3 would point into the size field.
    if (offset < 4 || offset >= strings_.size()) return std::nullopt;
    // The window holds the longest accepted name and its terminator. A longer name shows no zero
    // within it and counts as unterminated, which also bounds the search.
    const auto rest = strings_.subspan(offset, std::min<std::size_t>(strings_.size() - offset, kMaxSymbolName + 1));
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
    if (!nul) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(rest.data()), nul - rest.data());
  }

 private:
  std::span<const std::uint8_t> strings_;
};

// A record's first 8 bytes hold the name itself, or 4 zero bytes and then an offset into the
// strings. An inline name of exactly 8 characters has no terminator, hence the fixed length.
std::optional<std::string> SymbolName(std::span<const std::uint8_t> record, const CoffStrings& strings) {
  if (LoadU32(record.data()) == 0) return strings.At(LoadU32(record.data() + 4));
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(record.data(), 0, 8));
  return std::string(reinterpret_cast<const char*>(record.data()), nul ? nul - record.data() : 8);
}

}  // namespace

SymbolTable ParseSymbols(std::span<const std::uint8_t> bytes, const HeaderLayout& layout) {
  const FileReader file(bytes);
  if (layout.symbol_table_offset == 0 || layout.symbol_count == 0) return SymbolTable({}, "no COFF symbol table");
  if (!file.Has(layout.symbol_table_offset, std::uint64_t{layout.symbol_count} * kSymbolSize)) {
    return SymbolTable({}, "COFF symbol table (" + Decimal(layout.symbol_count) + " records at " +
                               Hex(layout.symbol_table_offset) + ") runs past the end of the file");
  }
  const CoffStrings strings(file, layout);
  std::vector<FunctionSymbol> functions;
  std::uint32_t unreadable = 0;
  std::uint64_t next = 0;
  // The whole table was found inside the file above, so any record with an index below the count
  // can be read without a further check.
  while (next < layout.symbol_count) {
    const auto record = file.Bytes(layout.symbol_table_offset + next * kSymbolSize, kSymbolSize);
    // Advanced before any `continue`, so that skipped records cannot stall the loop. Record 5 with
    // 2 auxiliary records leads to record 8; the auxiliary ones must not be read as symbols.
    next += 1 + record[kSymbolAuxCount];
    const std::uint16_t section_number =
        LoadU16(record.data() + kSymbolSection);  // 1-based; 0 and above 0xfff0 are special
    const std::uint8_t storage = record[kSymbolClass];
    // Bits 4 and 5 of the type hold the derived type. File-local (static) functions are kept as
    // well as external ones. What fails here is no function of a section and is not counted as
    // unreadable.
    if ((LoadU16(record.data() + kSymbolType) & 0x30) != kSymbolTypeFunction || section_number == 0 ||
        section_number > layout.sections.size() || (storage != kSymbolClassExternal && storage != kSymbolClassStatic)) {
      continue;
    }
    const Section& section = layout.sections[section_number - 1];
    const std::uint32_t value = LoadU32(record.data() + kSymbolValue);
    auto name = SymbolName(record, strings);
    // The value is an offset into the section, so this bound also keeps the RVA computed below
    // within the section.
    if (!name || name->empty() || value >= section.size) {
      ++unreadable;
      continue;
    }
    functions.push_back({section.rva + value, static_cast<std::uint16_t>(section_number - 1), std::move(*name)});
  }
  // NearestFunction searches by bisection and needs this order. Being stable, the sort keeps
  // functions at one RVA in table order, and the last of them is the one found.
  std::stable_sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) { return a.rva < b.rva; });
  std::string note;
  if (unreadable != 0)
    note = Decimal(unreadable) + " function symbols with an unreadable name or outside their section";
  return SymbolTable(std::move(functions), std::move(note));
}

void ResolveLongSectionNames(std::span<const std::uint8_t> bytes, const HeaderLayout& layout,
                             std::vector<Section>& sections) {
  const FileReader file(bytes);
  const CoffStrings strings(file, layout);
  if (!strings.present()) return;
  for (Section& section : sections) {
    // A lone "/" has no offset to parse and stays as it is.
    if (section.name.size() < 2 || section.name[0] != '/') continue;
    std::uint32_t offset = 0;
    const char* end = section.name.data() + section.name.size();
    const auto parsed = std::from_chars(section.name.data() + 1, end, offset);
    // The whole rest must be a number, so "/4x" is left alone, while "/4" gives offset 4, the
    // first string after the size field.
    if (parsed.ec != std::errc() || parsed.ptr != end) continue;
    if (auto name = strings.At(offset)) section.name = std::move(*name);
  }
}

// Finds the first function above rva and steps back one: with functions at 0x1000 and 0x1040, RVA
// 0x1050 gives the second and 0xfff gives none. The section must match too, or an address in a
// data section would be named after the last function of the code before it.
const FunctionSymbol* SymbolTable::NearestFunction(std::uint32_t rva, std::uint16_t section_index) const {
  const auto after = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                      [](std::uint32_t value, const FunctionSymbol& f) { return value < f.rva; });
  if (after == functions_.begin()) return nullptr;
  const FunctionSymbol& before = *(after - 1);
  return before.section_index == section_index ? &before : nullptr;
}

}  // namespace kr::pe
