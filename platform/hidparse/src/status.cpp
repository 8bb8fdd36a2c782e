/*
 * Supplies the text of parse errors. StatusName() looks up the fixed name of a status, while
 * MakeError() joins a status and a descriptor offset with a message formatted in the manner of
 * printf.
 */
#include "hidparse/status.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace kr::hidparse {
namespace {

struct StatusNameRow {
  ParseStatus status;
  const char* name;
};

// The array takes its size from the rows, so there is no count to update. A status without a row
// still compiles and shows up as "Unknown".
constexpr std::array kStatusNames = {
    StatusNameRow{ParseStatus::kOk, "Ok"},
    StatusNameRow{ParseStatus::kDescriptorTooLong, "DescriptorTooLong"},
    StatusNameRow{ParseStatus::kTruncatedItem, "TruncatedItem"},
    StatusNameRow{ParseStatus::kNoCollections, "NoCollections"},
    StatusNameRow{ParseStatus::kTooManyCollections, "TooManyCollections"},
    StatusNameRow{ParseStatus::kCollectionTooDeep, "CollectionTooDeep"},
    StatusNameRow{ParseStatus::kUnexpectedEndCollection, "UnexpectedEndCollection"},
    StatusNameRow{ParseStatus::kUnclosedCollection, "UnclosedCollection"},
    StatusNameRow{ParseStatus::kMainItemOutsideCollection, "MainItemOutsideCollection"},
    StatusNameRow{ParseStatus::kPushTooDeep, "PushTooDeep"},
    StatusNameRow{ParseStatus::kUnbalancedPop, "UnbalancedPop"},
    StatusNameRow{ParseStatus::kInvalidUsagePage, "InvalidUsagePage"},
    StatusNameRow{ParseStatus::kInvalidReportId, "InvalidReportId"},
    StatusNameRow{ParseStatus::kReportWithoutId, "ReportWithoutId"},
    StatusNameRow{ParseStatus::kReportIdInTwoCollections, "ReportIdInTwoCollections"},
    StatusNameRow{ParseStatus::kReportCountTooLarge, "ReportCountTooLarge"},
    StatusNameRow{ParseStatus::kReportTooLong, "ReportTooLong"},
    StatusNameRow{ParseStatus::kIncompleteUsageRange, "IncompleteUsageRange"},
    StatusNameRow{ParseStatus::kInvalidUsageRange, "InvalidUsageRange"},
    StatusNameRow{ParseStatus::kUnbalancedDelimiter, "UnbalancedDelimiter"},
    StatusNameRow{ParseStatus::kPreparsedDataTooLarge, "PreparsedDataTooLarge"},
};

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* StatusName(ParseStatus status) {
  for (const StatusNameRow& row : kStatusNames) {
    if (row.status == status) return row.name;
  }
  return "Unknown";
}

// The arguments must match the format exactly: a std::size_t needs %zu, and a 64-bit count is cast
// to unsigned long long for %llu.
ParseError MakeError(ParseStatus status, std::size_t offset, const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  // Cuts a longer message at 159 characters and still ends it with a null.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return ParseError{status, offset, text};
}

}  // namespace kr::hidparse
