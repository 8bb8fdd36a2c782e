// The descriptors of real devices in ../shared/hid-descriptors/descriptors.json, each against
// the results of an independent parser (see the README there for the fields and the rules).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "hidparse/description.h"
#include "hidparse/hex_text.h"
#include "hidparse/power.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

using nlohmann::json;

class DescriptorTable : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto shared = SharedDirectory();
    if (!shared) {
      if (RunningUnderCi()) FAIL() << "../shared is missing (set KR_SHARED_DIR)";
      GTEST_SKIP() << "../shared is missing";
    }
    std::ifstream file(*shared / "hid-descriptors" / "descriptors.json");
    ASSERT_TRUE(file) << "no hid-descriptors/descriptors.json in " << *shared;
    entries_ = json::parse(file, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(entries_.is_array() && !entries_.empty());
  }

  static Bytes DescriptorOf(const json& entry) {
    auto bytes = ParseHexText(entry.at("bytes_hex").get<std::string>());
    return bytes.has_value() ? bytes.value() : Bytes{};
  }

  json entries_;
};

// The README's reading of the fields; collection numbers are the README's indices plus 1.
DescriptionSummary ExpectedSummary(const json& expected) {
  DescriptionSummary summary{expected.at("uses_report_ids").get<bool>(), {}, {}};
  for (const json& c : expected.at("collections")) {
    summary.collections.push_back({c.at("index").get<unsigned>() + 1, c.at("usage_page"), c.at("usage"),
                                   c.at("input_length"), c.at("output_length"), c.at("feature_length")});
  }
  for (const json& r : expected.at("report_ids")) {
    summary.reports.push_back({r.at("id"), r.at("collection_index").get<unsigned>() + 1, r.at("input_length"),
                               r.at("output_length"), r.at("feature_length")});
  }
  return summary;
}

// "expected" follows the rules this parser follows (Pop restores the report ID); an
// "expected_if_pop_keeps_report_id" beside it is the other reading, so it is not used.
// "accept_failure": a clean failure is as right as the expected result.
TEST_F(DescriptorTable, ParsesLikeTheReferenceParser) {
  for (const json& entry : entries_) {
    SCOPED_TRACE(entry.at("id").get<std::string>() + ": " + entry.at("name").get<std::string>());
    const auto parsed = Parse(DescriptorOf(entry));
    if (!parsed.has_value()) {
      EXPECT_TRUE(entry.value("accept_failure", false)) << parsed.error().message;
      EXPECT_FALSE(parsed.error().message.empty());
      continue;
    }
    EXPECT_EQ(Summarize(parsed.value()), ExpectedSummary(entry.at("expected")));
  }
}

// The report that holds `value` in the field at bit_offset, all else 0, with its ID byte first
// when the device uses IDs.
Bytes ReportWith(const DeviceDescription& description, const json& field, std::uint32_t value) {
  const unsigned id = field.at("report_id");
  std::size_t length = 0;
  for (const ReportIdInfo& r : description.report_ids) {
    if (r.report_id == id) length = r.input_length;  // data bytes plus the ID byte
  }
  Bytes report(length, 0);
  const std::size_t data_start = description.uses_report_ids ? 1 : 0;
  if (description.uses_report_ids && !report.empty()) report[0] = static_cast<std::uint8_t>(id);
  const unsigned offset = field.at("bit_offset");
  const unsigned size = field.at("bit_size");
  for (unsigned bit = 0; bit < size && bit < 32; ++bit) {
    const std::size_t at = data_start + (offset + bit) / 8;
    if (((value >> bit) & 1) != 0 && at < report.size())
      report[at] |= static_cast<std::uint8_t>(1u << ((offset + bit) % 8));
  }
  return report;
}

std::uint32_t ButtonOf(std::uint32_t usage) {
  switch (usage) {
    case 0x00010081:  // Generic Desktop / System Power Down
    case 0x000C0030:  // Consumer / Power
      return kPowerButtonPressed;
    case 0x00010082:  // Generic Desktop / System Sleep
    case 0x000C0032:  // Consumer / Sleep
      return kSleepButtonPressed;
    default:  // System Wake Up, Sleep Mode: neither
      return 0;
  }
}

bool IsPowerCollection(const CollectionInfo& c) {
  return (c.usage_page == 0x01 && c.usage == 0x80) || (c.usage_page == 0x0C && c.usage == 0x01);
}

// Every listed power or sleep field, set on its own in an otherwise empty report, presses its
// button, and only in a System Control or Consumer Control collection.
TEST_F(DescriptorTable, RecognisesListedPowerFields) {
  for (const json& entry : entries_) {
    const auto parsed = Parse(DescriptorOf(entry));
    if (!parsed.has_value()) continue;
    for (const json& field : entry.at("expected").at("power_usages_in_input")) {
      if (field.at("constant").get<bool>() || !field.value("reachable", true)) continue;
      const std::uint32_t usage = std::stoul(field.at("usage").get<std::string>(), nullptr, 16);
      SCOPED_TRACE(entry.at("id").get<std::string>() + " " + field.at("name").get<std::string>());
      const CollectionInfo& collection = parsed.value().collections.at(field.at("tlc").get<std::size_t>());
      const bool variable = field.at("kind") == "variable";
      const Bytes report =
          ReportWith(parsed.value(), field, variable ? 1 : field.at("logical_value").get<std::uint32_t>());
      const auto pressed = CheckPowerButtons(collection.preparsed_data, report);
      ASSERT_TRUE(pressed.has_value());
      EXPECT_EQ(pressed.value(), IsPowerCollection(collection) ? ButtonOf(usage) : 0);
      const Bytes idle = ReportWith(parsed.value(), field, 0);
      EXPECT_EQ(CheckPowerButtons(collection.preparsed_data, idle).value(), 0u);
    }
  }
}

}  // namespace
}  // namespace kr::hidparse::testing
