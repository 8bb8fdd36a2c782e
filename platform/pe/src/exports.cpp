// The export directory: the module name, the export address table (one RVA per ordinal from the
// ordinal base; an RVA inside the export directory is a forwarder string), and two parallel
// tables of name RVAs and the address-table indexes they name.
#include <algorithm>
#include <vector>

#include "bytes.h"
#include "format.h"
#include "parsers.h"

namespace kr::pe {
namespace {

using namespace format;

constexpr std::uint32_t kMaxExports = 0x10000;  // ordinals are 16 bits

// Once a table passes here, the parsing loops dereference its fields without checking each read. A
// count of 0 passes with any RVA, because such a table is never read. The byte length is computed
// in 64 bits so that no 32-bit count can wrap it.
Result<void> CheckTable(const ImageView& image, const char* what, std::uint32_t rva, std::uint32_t count,
                        std::uint32_t entry_size) {
  if (count != 0 && !image.Contains(rva, std::uint64_t{count} * entry_size)) {
    return Error{std::string("export ") + what + " (" + Decimal(count) + " entries at RVA " + Hex(rva) +
                 ") runs past the end of the image (SizeOfImage " + Hex(image.size()) + ")"};
  }
  return {};
}

// The first comparison keeps the subtraction from wrapping, and subtracting avoids an rva + size
// that could overflow. With a directory at 0x2000 of 0x100 bytes, 0x20ff is inside and 0x2100 is
// not.
bool InDirectory(std::uint32_t rva, const DataDirectory& directory) {
  return rva >= directory.rva && rva - directory.rva < directory.size;
}

// Collects the used slots in ascending ordinal order and fills `index_of`, which maps each address
// table slot to its place in the result. With base 5 and slots {0x1000, 0, 0x1200}, the entries
// get ordinals 5 and 7, and `index_of` becomes {0, UINT32_MAX, 1}. The caller has already checked
// the table's range and that base + count - 1 fits 16 bits, so the ordinal cast loses nothing.
Result<std::vector<Export>> ParseAddresses(const ImageView& image, const DataDirectory& directory, std::uint32_t base,
                                           std::uint32_t table, std::uint32_t count,
                                           std::vector<std::uint32_t>& index_of) {
  std::vector<Export> entries;
  // UINT32_MAX marks an unused slot; it cannot clash with a real index, since the count is capped
  // at kMaxExports.
  index_of.assign(count, UINT32_MAX);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t rva = *image.U32(table + i * 4);
    if (rva == 0) continue;  // an unused ordinal
    Export entry;
    entry.ordinal = static_cast<std::uint16_t>(base + i);
    entry.rva = rva;
    if (rva >= image.size()) {
      return Error{"export ordinal " + Decimal(entry.ordinal) + " has RVA " + Hex(rva) + ", outside the image"};
    }
    // Only the position of the RVA tells a forwarder from code or data; the table has no flag for
    // it.
    if (InDirectory(rva, directory)) {
      auto forwarder = image.CString(rva, kMaxNameLength);
      if (!forwarder) return Error{"forwarder of export ordinal " + Decimal(entry.ordinal) + " is unterminated"};
      entry.forwarder = std::move(*forwarder);
    }
    index_of[i] = static_cast<std::uint32_t>(entries.size());
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Pairs each name with an index into the compacted entries, not into the address table. The 16-bit
// value beside a name is a slot number without the ordinal base: in the example of ParseAddresses,
// a name with value 2 means ordinal 7 and is stored with index 1.
Result<std::vector<std::pair<std::string, std::uint32_t>>> ParseNames(const ImageView& image, std::uint32_t names,
                                                                      std::uint32_t ordinals, std::uint32_t count,
                                                                      const std::vector<std::uint32_t>& index_of) {
  std::vector<std::pair<std::string, std::uint32_t>> result;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name_rva = *image.U32(names + i * 4);
    const std::uint16_t index = *image.U16(ordinals + i * 2);
    auto name = image.CString(name_rva, kMaxNameLength);
    if (!name || name->empty()) {
      return Error{"export name " + Decimal(i) + " at RVA " + Hex(name_rva) +
                   " is outside the image, empty or unterminated"};
    }
    // The bound has to be tested first, as it guards the lookup in `index_of`. Refusing unused
    // slots here lets FindRva index `entries_` without a check.
    if (index >= index_of.size() || index_of[index] == UINT32_MAX) {
      return Error{"export name " + *name + " refers to address table entry " + Decimal(index) +
                   ", which is past the table's " + Decimal(index_of.size()) + " entries or unused"};
    }
    result.emplace_back(std::move(*name), index_of[index]);
  }
  // FindRva's binary search relies on this order, whatever order the file has. Being stable, the
  // sort keeps duplicate names in file order, so a lookup finds the first of them.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return result;
}

}  // namespace

// Reads the directory's fields, checks counts and table ranges, then parses addresses before
// names, because the names need `index_of`. The directory must already lie inside the image: its
// header fields are dereferenced after a check of its size alone. An empty directory gives an
// empty table, not an error.
Result<ExportTable> ParseExports(const ImageView& image, const DataDirectory& directory) {
  if (directory.size == 0) return ExportTable();
  if (directory.size < kExportDirectorySize) {
    return Error{"export directory of " + Decimal(directory.size) + " bytes is smaller than its 40-byte header"};
  }
  const std::uint32_t at = directory.rva;
  const std::uint32_t name_rva = *image.U32(at + kExportName);
  const std::uint32_t base = *image.U32(at + kExportOrdinalBase);
  const std::uint32_t function_count = *image.U32(at + kExportFunctionCount);
  const std::uint32_t name_count = *image.U32(at + kExportNameCount);
  const std::uint32_t functions = *image.U32(at + kExportFunctions);
  const std::uint32_t names = *image.U32(at + kExportNames);
  const std::uint32_t ordinals = *image.U32(at + kExportNameOrdinals);
  // The sum is taken in 64 bits so that a large base cannot wrap. Base 0xffff with one function
  // passes; with two the last ordinal would be 0x10000 and is refused. A count of 0 skips the
  // test, since with base 0 the - 1 would wrap to a huge value.
  if (function_count > kMaxExports || name_count > kMaxExports ||
      (function_count != 0 && std::uint64_t{base} + function_count - 1 > 0xffff)) {
    return Error{"export table counts " + Decimal(function_count) + " functions from ordinal " + Decimal(base) +
                 " and " + Decimal(name_count) + " names: ordinals are 16 bits"};
  }
  if (auto done = CheckTable(image, "address table", functions, function_count, 4); !done) return done.error();
  if (auto done = CheckTable(image, "name table", names, name_count, 4); !done) return done.error();
  if (auto done = CheckTable(image, "ordinal table", ordinals, name_count, 2); !done) return done.error();
  std::string module_name;
  if (name_rva != 0) {
    auto name = image.CString(name_rva, kMaxNameLength);
    if (!name)
      return Error{"export directory's module name at RVA " + Hex(name_rva) + " is outside the image or unterminated"};
    module_name = std::move(*name);
  }
  std::vector<std::uint32_t> index_of;
  auto entries = ParseAddresses(image, directory, base, functions, function_count, index_of);
  if (!entries) return std::move(entries).error();
  auto sorted_names = ParseNames(image, names, ordinals, name_count, index_of);
  if (!sorted_names) return std::move(sorted_names).error();
  return ExportTable(std::move(module_name), std::move(entries.value()), std::move(sorted_names.value()));
}

ExportTable::ExportTable(std::string module_name, std::vector<Export> entries,
                         std::vector<std::pair<std::string, std::uint32_t>> names)
    : module_name_(std::move(module_name)), entries_(std::move(entries)), names_(std::move(names)) {}

// The views point into this table's own strings, so they must not outlive it. Duplicate names
// appear once per occurrence.
std::vector<std::string_view> ExportTable::names() const {
  std::vector<std::string_view> result;
  result.reserve(names_.size());
  for (const auto& [name, index] : names_) result.push_back(name);
  return result;
}

// Both FindRva overloads end here, so a forwarded export fails the same way by name or by ordinal.
// Its RVA is that of the forwarder string and must not be handed out as an address.
Result<std::uint32_t> ExportTable::RvaOf(const Export& entry, const std::string& what) const {
  if (!entry.forwarder.empty()) {
    return Error{"export " + what + " is forwarded to " + entry.forwarder + " (forwarders are not supported)"};
  }
  return entry.rva;
}

// lower_bound gives the first name not less than the key, which may be a different one, hence the
// equality test.
Result<std::uint32_t> ExportTable::FindRva(std::string_view name) const {
  const auto found = std::lower_bound(names_.begin(), names_.end(), name,
                                      [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (found == names_.end() || found->first != name) {
    return Error{"no export named " + std::string(name) + (module_name_.empty() ? "" : " in " + module_name_)};
  }
  return RvaOf(entries_[found->second], found->first);
}

// Searches by value because unused ordinals leave gaps, so ordinal - base is no index into
// `entries_`. With ordinals 5 and 7, looking up 6 lands on 7 and reports an error.
Result<std::uint32_t> ExportTable::FindRva(std::uint16_t ordinal) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), ordinal,
                                      [](const Export& entry, std::uint16_t key) { return entry.ordinal < key; });
  if (found == entries_.end() || found->ordinal != ordinal) {
    return Error{"no export of ordinal " + Decimal(ordinal) + (module_name_.empty() ? "" : " in " + module_name_)};
  }
  return RvaOf(*found, "#" + Decimal(ordinal));
}

}  // namespace kr::pe
