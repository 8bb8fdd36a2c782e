/*
 * Reduces parsed device descriptions to plain structs that tests can compare, and prints those
 * structs so that a failed expectation is readable. Summarize copies the collection and report
 * fields, GoogleTest finds the PrintTo overloads by argument-dependent lookup, and the overload
 * for a whole description calls the other two. Two further helpers read the environment, to locate
 * the shared data and to detect a CI run.
 */
#include "test_support.h"

#include <cstdlib>
#include <string_view>

namespace kr::hidparse::testing {

DescriptionSummary Summarize(const DeviceDescription& description) {
  DescriptionSummary summary{description.uses_report_ids, {}, {}};
  for (const CollectionInfo& c : description.collections) {
    summary.collections.push_back({c.number, c.usage_page, c.usage, c.input_length, c.output_length, c.feature_length});
  }
  for (const ReportIdInfo& r : description.report_ids) {
    summary.reports.push_back({r.report_id, r.collection_number, r.input_length, r.output_length, r.feature_length});
  }
  return summary;
}

void PrintTo(const CollectionSummary& c, std::ostream* os) {
  *os << "{collection " << c.number << " page " << c.usage_page << " usage " << c.usage << " in " << c.input << " out "
      << c.output << " feature " << c.feature << "}";
}

void PrintTo(const ReportSummary& r, std::ostream* os) {
  *os << "{id " << r.id << " collection " << r.collection << " in " << r.input << " out " << r.output << " feature "
      << r.feature << "}";
}

void PrintTo(const DescriptionSummary& d, std::ostream* os) {
  *os << (d.uses_report_ids ? "report IDs;" : "no report IDs;");
  for (const CollectionSummary& c : d.collections) {
    *os << " ";
    PrintTo(c, os);
  }
  *os << ";";
  for (const ReportSummary& r : d.reports) {
    *os << " ";
    PrintTo(r, os);
  }
}

std::optional<std::filesystem::path> SharedDirectory() {
  const char* from_env = std::getenv("KR_SHARED_DIR");
  // Only an unset variable selects the source-tree path; one that is set but empty is used as it
  // is.
  const std::filesystem::path dir =
      from_env != nullptr ? std::filesystem::path(from_env) : std::filesystem::path(KR_SOURCE_DIR) / ".." / "shared";
  // A missing path gives false here and so nullopt, not an exception.
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  return dir;
}

bool RunningUnderCi() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts, so CI=1 gives false.
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace kr::hidparse::testing
