// Each item rule that decides collections, report IDs or lengths, one descriptor per rule.
#include <gtest/gtest.h>

#include "hidparse/description.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

struct ItemCase {
  const char* name;
  Bytes descriptor;
  DescriptionSummary expected;  // collections {number, page, usage, in, out, feature}
};                              // reports {id, collection, in, out, feature}

const ItemCase kItemCases[] = {
    {"PopRestoresReportIdAndSize",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x02,  // Usage (Mouse)
         0xa1, 0x01,  // Collection (Application)
         0x85, 0x01,  //   Report ID (1)
         0x75, 0x08,  //   Report Size (8)
         0x95, 0x01,  //   Report Count (1)
         0xa4,        //   Push: ID 1, 8 bits
         0x85, 0x02,  //   Report ID (2)
         0x75, 0x10,  //   Report Size (16)
         0x09, 0x30,  //   Usage (X)
         0x81, 0x02,  //   Input: report 2, 16 bits
         0xb4,        //   Pop: ID 1, 8 bits again
         0x09, 0x31,  //   Usage (Y)
         0x81, 0x02,  //   Input: report 1, 8 bits
         0xc0,        // End Collection
     },
     {true, {{1, 0x01, 0x02, 3, 0, 0}}, {{1, 1, 2, 0, 0}, {2, 1, 3, 0, 0}}}},
    {"UsageBeforeItsPage",
     {
         0x09, 0x06,  // Usage (Keyboard), no page yet
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0xa1, 0x01,  // Collection (Application): Generic Desktop / Keyboard
         0x75, 0x08,  //   Report Size (8)
         0x95, 0x08,  //   Report Count (8)
         0x81, 0x02,  //   Input: 64 bits
         0xc0,        // End Collection
     },
     {false, {{1, 0x01, 0x06, 9, 0, 0}}, {{0, 1, 9, 0, 0}}}},
    {"PageInForceAtMainItemWins",
     {
         0x05, 0x0c,  // Usage Page (Consumer)
         0x09, 0x01,  // Usage (1)
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0xa1, 0x01,  // Collection (Application): Generic Desktop / Pointer, not Consumer Control
         0xc0,        // End Collection
     },
     {false, {{1, 0x01, 0x01, 0, 0, 0}}, {{0, 1, 0, 0, 0}}}},
    {"ExtendedUsageCarriesItsPage",
     {
         0x05, 0x01,                    // Usage Page (Generic Desktop)
         0x0b, 0x01, 0x00, 0x0c, 0x00,  // Usage (Consumer / Consumer Control), 32 bits
         0xa1, 0x01,                    // Collection (Application)
         0xc0,                          // End Collection
     },
     {false, {{1, 0x0c, 0x01, 0, 0, 0}}, {{0, 1, 0, 0, 0}}}},
    {"UsageMinimumNamesCollection",
     {
         0x05, 0x09,  // Usage Page (Button)
         0x19, 0x01,  // Usage Minimum (Button 1)
         0x29, 0x03,  // Usage Maximum (Button 3)
         0xa1, 0x01,  // Collection (Application): Button / Button 1
         0x75, 0x01,  //   Report Size (1)
         0x95, 0x03,  //   Report Count (3)
         0x81, 0x02,  //   Input: 3 bits
         0xc0,        // End Collection
     },
     {false, {{1, 0x09, 0x01, 2, 0, 0}}, {{0, 1, 2, 0, 0}}}},
    {"ReportIdsAcrossCollections",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x02,  // Usage (Mouse)
         0xa1, 0x01,  // Collection (Application): collection 1
         0x85, 0x03,  //   Report ID (3)
         0x75, 0x08,  //   Report Size (8)
         0x95, 0x03,  //   Report Count (3)
         0x81, 0x06,  //   Input: report 3, 24 bits
         0xc0,        // End Collection
         0x05, 0x0c,  // Usage Page (Consumer)
         0x09, 0x01,  // Usage (Consumer Control)
         0xa1, 0x01,  // Collection (Application): collection 2
         0x85, 0x01,  //   Report ID (1)
         0x81, 0x00,  //   Input: report 1, 24 bits (size and count carry over)
         0x85, 0x02,  //   Report ID (2)
         0x95, 0x01,  //   Report Count (1)
         0x91, 0x02,  //   Output: report 2, 8 bits
         0x75, 0x03,  //   Report Size (3)
         0xb1, 0x02,  //   Feature: report 2, 3 bits
         0xc0,        // End Collection
     },
     {true, {{1, 0x01, 0x02, 4, 0, 0}, {2, 0x0c, 0x01, 4, 2, 2}}, {{1, 2, 4, 0, 0}, {2, 2, 0, 2, 2}, {3, 1, 4, 0, 0}}}},
    {"NestedCollectionsBelongToTopLevel",
     {
         0x05, 0x0d,  // Usage Page (Digitizers)
         0x09, 0x04,  // Usage (Touch Screen)
         0xa1, 0x01,  // Collection (Application): collection 1
         0x85, 0x01,  //   Report ID (1)
         0x09, 0x22,  //   Usage (Finger)
         0xa1, 0x02,  //   Collection (Logical)
         0x09, 0x42,  //     Usage (Tip Switch)
         0x75, 0x01,  //     Report Size (1)
         0x95, 0x08,  //     Report Count (8)
         0x81, 0x02,  //     Input: report 1, 8 bits
         0x09, 0x0e,  //     Usage (Device Configuration)
         0xa1, 0x01,  //     Collection (Application): nested, so not top-level
         0x85, 0x02,  //       Report ID (2)
         0xb1, 0x02,  //       Feature: report 2, 8 bits
         0xc0,        //     End Collection
         0xc0,        //   End Collection
         0xc0,        // End Collection
     },
     {true, {{1, 0x0d, 0x04, 2, 0, 2}}, {{1, 1, 2, 0, 0}, {2, 1, 0, 0, 2}}}},
    {"LongItemSkipped",
     {
         0x05, 0x01,                    // Usage Page (Generic Desktop)
         0x09, 0x02,                    // Usage (Mouse)
         0xa1, 0x01,                    // Collection (Application)
         0xfe, 0x02, 0x10, 0xaa, 0xbb,  //   Long item: 2 data bytes, tag 0x10
         0x75, 0x08,                    //   Report Size (8)
         0x95, 0x02,                    //   Report Count (2)
         0x81, 0x02,                    //   Input: 16 bits
         0xc0,                          // End Collection
     },
     {false, {{1, 0x01, 0x02, 3, 0, 0}}, {{0, 1, 3, 0, 0}}}},
    {"ReservedMainItemSkipped",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x05,  // Usage (Game Pad)
         0x00,        // reserved main item: the usage still names the collection
         0xa1, 0x01,  // Collection (Application)
         0x75, 0x04,  //   Report Size (4)
         0x95, 0x01,  //   Report Count (1)
         0x81, 0x02,  //   Input: 4 bits
         0xc0,        // End Collection
         0x00,        // reserved main item, as padding after the last collection
     },
     {false, {{1, 0x01, 0x05, 2, 0, 0}}, {{0, 1, 2, 0, 0}}}},
    {"ReportZeroBelongsToCollectionWithFields",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x80,  // Usage (System Control)
         0xa1, 0x01,  // Collection (Application): collection 1, no fields
         0xc0,        // End Collection
         0x09, 0x06,  // Usage (Keyboard)
         0xa1, 0x01,  // Collection (Application): collection 2
         0x75, 0x08,  //   Report Size (8)
         0x95, 0x01,  //   Report Count (1)
         0x91, 0x02,  //   Output: 8 bits
         0xc0,        // End Collection
     },
     {false, {{1, 0x01, 0x80, 0, 0, 0}, {2, 0x01, 0x06, 0, 2, 0}}, {{0, 2, 0, 2, 0}}}},
    {"ZeroBitFieldsCarryNothing",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x02,  // Usage (Mouse)
         0xa1, 0x01,  // Collection (Application)
         0x75, 0x00,  //   Report Size (0)
         0x95, 0x05,  //   Report Count (5)
         0x81, 0x02,  //   Input: 0 bits
         0x75, 0x08,  //   Report Size (8)
         0x95, 0x00,  //   Report Count (0)
         0xb1, 0x02,  //   Feature: 0 bits
         0xc0,        // End Collection
     },
     {false, {{1, 0x01, 0x02, 0, 0, 0}}, {{0, 1, 0, 0, 0}}}},
    {"LengthRoundsUpToBytes",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x02,  // Usage (Mouse)
         0xa1, 0x01,  // Collection (Application)
         0x75, 0x03,  //   Report Size (3)
         0x95, 0x03,  //   Report Count (3)
         0x81, 0x02,  //   Input: 9 bits, 2 bytes and the ID byte
         0xc0,        // End Collection
     },
     {false, {{1, 0x01, 0x02, 3, 0, 0}}, {{0, 1, 3, 0, 0}}}},
    {"AnyCollectionTypeAtTopLevel",
     {
         0x05, 0x01,  // Usage Page (Generic Desktop)
         0x09, 0x02,  // Usage (Mouse)
         0xa1, 0x02,  // Collection (Logical): top-level all the same
         0xc0,        // End Collection
         0xa1, 0x01,  // Collection (Application) without a usage
         0x75, 0x08,  //   Report Size (8)
         0x95, 0x01,  //   Report Count (1)
         0x81, 0x02,  //   Input: 8 bits
         0xc0,        // End Collection
     },
     {false, {{1, 0x01, 0x02, 0, 0, 0}, {2, 0, 0, 2, 0, 0}}, {{0, 2, 2, 0, 0}}}},
};

// Test listings show the row by its name.
void PrintTo(const ItemCase& row, std::ostream* os) { *os << row.name; }

class HidParseItemTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(HidParseItemTest, ParsesIntoExpectedCollectionsAndReports) {
  const ItemCase& item_case = GetParam();
  const auto parsed = Parse(item_case.descriptor);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(Summarize(parsed.value()), item_case.expected);
}

INSTANTIATE_TEST_SUITE_P(Items, HidParseItemTest, ::testing::ValuesIn(kItemCases), CaseName<ItemCase>);

}  // namespace
}  // namespace kr::hidparse::testing
