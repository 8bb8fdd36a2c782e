// Helpers shared by the parser's tests: descriptions in a comparable form, and where the
// shared descriptor data is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hidparse/description.h"

namespace kr::hidparse::testing {

using Bytes = std::vector<std::uint8_t>;

struct CollectionSummary {
  unsigned number, usage_page, usage, input, output, feature;
  bool operator==(const CollectionSummary&) const = default;
};

struct ReportSummary {
  unsigned id, collection, input, output, feature;
  bool operator==(const ReportSummary&) const = default;
};

// A DeviceDescription without its preparsed data, so that EXPECT_EQ shows every difference.
struct DescriptionSummary {
  bool uses_report_ids = false;
  std::vector<CollectionSummary> collections;
  std::vector<ReportSummary> reports;
  bool operator==(const DescriptionSummary&) const = default;
};

// Names the instances of a table-driven test after the `name` of their row.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

DescriptionSummary Summarize(const DeviceDescription& description);

void PrintTo(const CollectionSummary& c, std::ostream* os);
void PrintTo(const ReportSummary& r, std::ostream* os);
void PrintTo(const DescriptionSummary& d, std::ostream* os);

// ../shared: $KR_SHARED_DIR, else beside the source tree; nullopt when it is not there.
std::optional<std::filesystem::path> SharedDirectory();

// CI sets CI=true; there, missing shared data is a failure, not a reason to skip.
bool RunningUnderCi();

}  // namespace kr::hidparse::testing
