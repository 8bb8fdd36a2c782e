// The .reg parser: UTF-8 text in, a batch of registry edits out (the syntax is in reg_file.h).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "kr/result.h"
#include "registry.h"

namespace sim::registry_detail {

struct ParsedRegFile {
  std::vector<RegistryEdit> edits;
  std::vector<std::size_t> lines;  // the line each edit came from, for errors found when applying
};

// Parses the whole text; on the first malformed line returns its error and `out` is unusable.
kr::Status ParseRegText(std::string_view file_name, std::string_view text, ParsedRegFile& out);

}  // namespace sim::registry_detail
