// The hand-written report descriptors parse into what their comments promise.
#include <gtest/gtest.h>

#include <vector>

#include "hidparse/description.h"
#include "usb_devices/report_descriptors.h"

namespace {

using namespace kr::usb_devices;

// One top-level collection, with lengths in bytes. Each length is that of the collection's longest
// report of the kind: the feature-only device has reports of 5 and 17 bytes, so its collection
// says 17.
struct Collection {
  uint16_t usage_page, usage, input, output, feature;
  bool operator==(const Collection&) const = default;
};
// One report ID and the number of its collection, counted from 1 in descriptor order. A length of
// 0 means the ID has no report of that kind.
struct ReportId {
  uint8_t id, collection;
  uint16_t input, output, feature;
  bool operator==(const ReportId&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints the fields when a comparison
// fails.
void PrintTo(const Collection& c, std::ostream* os) {
  *os << "{page " << c.usage_page << ", usage " << c.usage << ", in " << c.input << ", out " << c.output << ", feature "
      << c.feature << "}";
}
// The int{} conversions are needed because a stream writes a uint8_t as a character.
void PrintTo(const ReportId& r, std::ostream* os) {
  *os << "{id " << int{r.id} << ", collection " << int{r.collection} << ", in " << r.input << ", out " << r.output
      << ", feature " << r.feature << "}";
}

struct Row {
  const char* name;
  std::span<const uint8_t> descriptor;
  std::vector<Collection> collections;
  std::vector<ReportId> report_ids;
};

// Whole lists are compared, so an extra, absent or reordered entry fails just as a wrong length
// does. The touch controller's 5 input bytes and 37 feature bytes on the bus appear here as 6 and
// 38.
TEST(ReportDescriptors, DeclareTheReportsTheirDevicesSend) {
  // Lengths count one byte for the report ID, also where the device sends none (ID 0).
  const Row rows[] = {
      {"touch controller", TouchControllerReportDescriptor(), {{0x0D, 0x04, 6, 0, 38}}, {{0, 1, 6, 0, 38}}},
      {"boot keyboard", BootKeyboardReportDescriptor(), {{0x01, 0x06, 9, 2, 0}}, {{0, 1, 9, 2, 0}}},
      {"keyboard, consumer and system control",
       KeyboardConsumerSystemReportDescriptor(),
       {{0x01, 0x06, 9, 2, 0}, {0x0C, 0x01, 3, 0, 0}, {0x01, 0x80, 2, 0, 0}},
       {{1, 1, 9, 2, 0}, {2, 2, 3, 0, 0}, {3, 3, 2, 0, 0}}},
      {"feature reports only",
       FeatureOnlyReportDescriptor(),
       {{0xFF00, 0x10, 0, 0, 17}},
       {{1, 1, 0, 0, 5}, {2, 1, 0, 0, 17}}},
      {"two vendor collections",
       TwoVendorCollectionsReportDescriptor(),
       {{0xFF00, 0x01, 5, 0, 0}, {0xFF01, 0x01, 9, 0, 3}},
       {{1, 1, 5, 0, 0}, {2, 2, 9, 0, 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = kr::hidparse::Parse(row.descriptor);
    // Must be an ASSERT: without a parsed value the loops below have nothing to read. It also ends
    // the test, so later rows are not tried.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    std::vector<Collection> collections;
    for (const auto& c : parsed.value().collections) {
      collections.push_back({c.usage_page, c.usage, c.input_length, c.output_length, c.feature_length});
    }
    std::vector<ReportId> ids;
    for (const auto& r : parsed.value().report_ids) {
      ids.push_back({r.report_id, r.collection_number, r.input_length, r.output_length, r.feature_length});
    }
    EXPECT_EQ(collections, row.collections);
    EXPECT_EQ(ids, row.report_ids);
  }
}

}  // namespace
