// What the parser says about a descriptor it could not accept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kr/result.h"

namespace kr::hidparse {

enum class ParseStatus : std::uint8_t {
  kOk = 0,
  kDescriptorTooLong,          // longer than kMaxDescriptorLength
  kTruncatedItem,              // an item's data runs past the end of the descriptor
  kNoCollections,              // no top-level collection at all
  kTooManyCollections,         // more than kMaxTopLevelCollections top-level collections
  kCollectionTooDeep,          // collections nested deeper than kMaxCollectionDepth
  kUnexpectedEndCollection,    // End Collection with no collection open
  kUnclosedCollection,         // the descriptor ends inside a collection
  kMainItemOutsideCollection,  // Input, Output or Feature outside every collection
  kPushTooDeep,                // more than kMaxPushDepth Push items outstanding
  kUnbalancedPop,              // Pop with nothing pushed
  kInvalidUsagePage,           // a Usage Page that does not fit in 16 bits
  kInvalidReportId,            // Report ID 0 or above 255
  kReportWithoutId,            // a field before the first Report ID of a device that uses IDs
  kReportIdInTwoCollections,   // one report's fields in two top-level collections
  kReportCountTooLarge,        // Report Count above kMaxReportCount
  kReportTooLong,              // a report longer than kMaxReportLength bytes
  kIncompleteUsageRange,       // Usage Minimum without Usage Maximum or the other way round
  kInvalidUsageRange,          // minimum above maximum, or the two on different pages
  kUnbalancedDelimiter,        // a delimited set closed without being open, or left open
  kPreparsedDataTooLarge,      // a collection's preparsed data beyond kMaxPreparsedDataLength
};

// The enumerator's name without its "k", e.g. "TruncatedItem".
const char* StatusName(ParseStatus status);

struct ParseError {
  ParseStatus status = ParseStatus::kOk;
  std::size_t offset = 0;  // byte offset of the offending item; the length for end-of-data faults
  std::string message;     // what was wrong, naming the limit broken
};

// A step of the parse: done, or the fault that ends the parse.
using ParseStep = kr::Result<void, ParseError>;

// printf-style construction of an error's message.
ParseError MakeError(ParseStatus status, std::size_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kr::hidparse
