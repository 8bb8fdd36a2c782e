// The export directory of a parsed image: the module's internal name, its exports by ordinal and
// by name. Addresses are RVAs here; MappedImage turns them into addresses of a mapping.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kr/result.h"

namespace kr::pe {

struct Export {
  std::uint16_t ordinal = 0;  // Base + index in the export address table
  std::uint32_t rva = 0;      // of the function or data; meaningless when forwarded
  std::string forwarder;      // "OTHER.Function" when the export is forwarded, else empty
};

class ExportTable {
 public:
  ExportTable() = default;
  ExportTable(std::string module_name, std::vector<Export> entries,
              std::vector<std::pair<std::string, std::uint32_t>> names);

  // The name the export directory gives the module ("KRTOUCH.DLL"); empty when it has none.
  const std::string& module_name() const { return module_name_; }
  // Every used ordinal (a non-zero table entry), ascending.
  std::span<const Export> entries() const { return entries_; }
  // Every exported name, sorted by byte value (as the loader's binary search needs).
  std::vector<std::string_view> names() const;

  // The RVA exported under `name`, compared exactly (case-sensitive). Errors: no such name; the
  // export is forwarded (forwarders are not supported).
  Result<std::uint32_t> FindRva(std::string_view name) const;
  // The RVA exported under `ordinal`. Errors: no such ordinal (outside the table or an unused
  // entry); the export is forwarded.
  Result<std::uint32_t> FindRva(std::uint16_t ordinal) const;

 private:
  Result<std::uint32_t> RvaOf(const Export& entry, const std::string& what) const;

  std::string module_name_;
  std::vector<Export> entries_;                               // ascending ordinal
  std::vector<std::pair<std::string, std::uint32_t>> names_;  // sorted; second: index in entries_
};

}  // namespace kr::pe
