// Descriptors that break a rule or a limit: each gives its own status, the offset of the
// offending item and a message naming what was broken.
#include <gtest/gtest.h>

#include <string>

#include "hidparse/description.h"
#include "hidparse/limits.h"
#include "test_descriptors.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

Bytes Repeat(const Bytes& bytes, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct MalformedCase {
  const char* name;
  Bytes descriptor;
  ParseStatus status;
  std::size_t offset;
  const char* message_part;
};

// Opens a Generic Desktop / Mouse application collection: 6 bytes.
const Bytes kOpenMouse = {0x05, 0x01, 0x09, 0x02, 0xa1, 0x01};

const MalformedCase kMalformedCases[] = {
    {"TruncatedShortItem", {0x05, 0x01, 0x09}, ParseStatus::kTruncatedItem, 2, "needs 1 data bytes, 0 left"},
    {"TruncatedFourByteItem",
     Join({kOpenMouse, {0x27, 0xff, 0xff}}),  // Logical Maximum with 2 of its 4 bytes
     ParseStatus::kTruncatedItem, 6, "needs 4 data bytes, 2 left"},
    {"TruncatedLongItem",
     {0xfe, 0x05, 0x10, 0x01, 0x02},  // long item announcing 5 data bytes, 2 present
     ParseStatus::kTruncatedItem, 0, "long item"},
    {"EndCollectionWithoutOpen", Join({kOpenMouse, {0xc0, 0xc0}}), ParseStatus::kUnexpectedEndCollection, 7,
     "no collection open"},
    {"CollectionLeftOpen",
     Join({kOpenMouse, {0xa1, 0x00, 0xc0}}),  // Physical collection closed, application one not
     ParseStatus::kUnclosedCollection, 9, "1 collection(s) open"},
    {"PopWithoutPush", Join({kOpenMouse, {0xa4, 0xb4, 0xb4}}), ParseStatus::kUnbalancedPop, 8,
     "without a matching Push"},
    {"PushTooDeep", Repeat({0xa4}, kMaxPushDepth + 1), ParseStatus::kPushTooDeep, kMaxPushDepth, "limit of 16"},
    {"CollectionTooDeep", Repeat({0xa1, 0x00}, kMaxCollectionDepth + 1), ParseStatus::kCollectionTooDeep,
     2 * kMaxCollectionDepth, "limit of 64"},
    {"TooManyCollections", Repeat({0xa1, 0x01, 0xc0}, kMaxTopLevelCollections + 1), ParseStatus::kTooManyCollections,
     3 * kMaxTopLevelCollections, "limit of 255"},
    {"InputOutsideCollection",
     {0x75, 0x08, 0x95, 0x01, 0x81, 0x02},  // Report Size 8, Report Count 1, Input
     ParseStatus::kMainItemOutsideCollection, 4, "outside every collection"},
    {"ReportCountTooLarge",
     Join({kOpenMouse, {0x97, 0x00, 0x00, 0x01, 0x00}}),  // Report Count 65536
     ParseStatus::kReportCountTooLarge, 6, "65536 exceeds the limit of 65535"},
    {"ReportTooLong",
     Join({kOpenMouse,
           {0x76, 0x00, 0x01,  // Report Size (256)
            0x96, 0x00, 0x08,  // Report Count (2048): 65536 bytes
            0x81, 0x02}}),     // Input
     ParseStatus::kReportTooLong, 12, "limit of 65535 bytes"},
    {"ReportTooLongBySum",
     Join({kOpenMouse,
           {0x76, 0x00, 0x01,  // Report Size (256)
            0x96, 0xff, 0x07,  // Report Count (2047): 65504 bytes
            0x81, 0x02,        // Input
            0x75, 0xff,        // Report Size (255)
            0x95, 0x01,        // Report Count (1): 32 more bytes
            0x81, 0x02}}),     // Input
     ParseStatus::kReportTooLong, 18, "input report 0"},
    {"ReportIdZero", Join({kOpenMouse, {0x85, 0x00}}), ParseStatus::kInvalidReportId, 6, "Report ID 0"},
    {"ReportIdAbove255", Join({kOpenMouse, {0x86, 0x00, 0x01}}), ParseStatus::kInvalidReportId, 6, "Report ID 256"},
    {"FieldBeforeFirstReportId",
     Join({kOpenMouse,
           {0x75, 0x08, 0x95, 0x01,  // Report Size 8, Report Count 1
            0x81, 0x02,              // Input: no report ID yet
            0x85, 0x01,              // Report ID (1)
            0x81, 0x02,              // Input: report 1
            0xc0}}),
     ParseStatus::kReportWithoutId, 10, "before any Report ID"},
    {"PopBackToNoReportId",
     Join({kOpenMouse,
           {0x75, 0x08, 0x95, 0x01,  // Report Size 8, Report Count 1
            0xa4,                    // Push: no report ID
            0x85, 0x01,              // Report ID (1)
            0x81, 0x02,              // Input: report 1
            0xb4,                    // Pop: no report ID again
            0x81, 0x02,              // Input without an ID
            0xc0}}),
     ParseStatus::kReportWithoutId, 16, "before any Report ID"},
    {"ReportIdInTwoCollections",
     Join({kOpenMouse, {0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xc0},  // report 1 in collection 1
           kOpenMouse, {0xb1, 0x02, 0xc0}}),                                    // and in collection 2
     ParseStatus::kReportIdInTwoCollections, 21, "report ID 1 has fields in top-level collections 1 and 2"},
    {"TwoCollectionsWithoutReportIds",
     Join({kOpenMouse, {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xc0}, kOpenMouse, {0x81, 0x02, 0xc0}}),
     ParseStatus::kReportIdInTwoCollections, 19, "report ID 0"},
    {"EmptyDescriptor", {}, ParseStatus::kNoCollections, 0, "no top-level collection"},
    {"OnlyGlobalItems", {0x05, 0x01, 0x75, 0x08}, ParseStatus::kNoCollections, 4, "no top-level collection"},
    {"DescriptorTooLong", Bytes(kMaxDescriptorLength + 1, 0x00), ParseStatus::kDescriptorTooLong, 0,
     "limit of 65535"},
    {"DelimiterClosedNotOpen", {0xa9, 0x00}, ParseStatus::kUnbalancedDelimiter, 0, "not open"},
    {"DelimiterOpenInOpenSet", {0xa9, 0x01, 0xa9, 0x01}, ParseStatus::kUnbalancedDelimiter, 2, "inside an open set"},
    {"DelimiterOpenAtMainItem", {0xa9, 0x01, 0x09, 0x01, 0xa1, 0x01}, ParseStatus::kUnbalancedDelimiter, 4,
     "open delimited set"},
    {"UsageMinimumAlone", {0x05, 0x09, 0x19, 0x01, 0xa1, 0x01}, ParseStatus::kIncompleteUsageRange, 4,
     "Usage Minimum without a Usage Maximum"},
    {"UsageRangeReversed", {0x05, 0x09, 0x19, 0x05, 0x29, 0x01, 0xa1, 0x01}, ParseStatus::kInvalidUsageRange, 6,
     "0x00090005..0x00090001"},
    {"UsageRangeAcrossPages",
     {0x1b, 0x01, 0x00, 0x01, 0x00,  // Usage Minimum (Generic Desktop / 1)
      0x2b, 0x05, 0x00, 0x0c, 0x00,  // Usage Maximum (Consumer / 5)
      0xa1, 0x01},
     ParseStatus::kInvalidUsageRange, 10, "spans pages"},
    {"UsagePageAbove16Bits", {0x07, 0x00, 0x00, 0x01, 0x00}, ParseStatus::kInvalidUsagePage, 0, "0x10000"},
    {"TooManyPowerFields",
     Join({{0x05, 0x01, 0x09, 0x80, 0xa1, 0x01},  // System Control collection
           Repeat({0x09, 0x81}, 3300),           // 3300 x Usage (System Power Down)
           {0x15, 0x00, 0x26, 0xff, 0x7f,        // Logical Minimum 0, Logical Maximum 32767
            0x75, 0x10, 0x95, 0x01,              // Report Size 16, Report Count 1
            0x81, 0x00, 0xc0}}),                 // Input (Array): every index names the button
     ParseStatus::kPreparsedDataTooLarge, 6 + 2 * 3300 + 9, "power and sleep button fields"},
};

// Test listings show the row by its name.
void PrintTo(const MalformedCase& row, std::ostream* os) { *os << row.name; }

class HidParseMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(HidParseMalformedTest, FailsWithStatusOffsetAndMessage) {
  const MalformedCase& malformed = GetParam();
  const auto parsed = Parse(malformed.descriptor);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(StatusName(parsed.error().status), std::string(StatusName(malformed.status)));
  EXPECT_EQ(parsed.error().offset, malformed.offset);
  EXPECT_NE(parsed.error().message.find(malformed.message_part), std::string::npos) << parsed.error().message;
}

INSTANTIATE_TEST_SUITE_P(Malformed, HidParseMalformedTest, ::testing::ValuesIn(kMalformedCases),
                         CaseName<MalformedCase>);

// A descriptor cut anywhere either still parses (cut after a whole collection) or fails as cut
// short: inside an item, inside a collection, or before the first collection.
TEST(HidParseTruncation, EveryCutFailsAsCutShortOrParses) {
  for (std::size_t length = 0; length < kPowerKeys.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const auto parsed = Parse(std::span(kPowerKeys).first(length));
    if (parsed.has_value()) {
      EXPECT_EQ(parsed.value().collections.size(), 1u);
      continue;
    }
    const ParseStatus status = parsed.error().status;
    EXPECT_TRUE(status == ParseStatus::kTruncatedItem || status == ParseStatus::kUnclosedCollection ||
                status == ParseStatus::kNoCollections)
        << StatusName(status);
    EXPECT_LE(parsed.error().offset, length);
  }
}

}  // namespace
}  // namespace kr::hidparse::testing
