/*
 * Tests the 38-byte settings record and the table that describes its fields. The table gives each
 * field's name, offset and width, and Read and Write go through its entries, so its layout is
 * checked as well as the values. Feature reports bypass the table: they copy raw bytes to and from
 * the record, shifted by one because byte 0 holds the report ID. Most cases start from a fresh
 * record with factory defaults, so that changes can be told from untouched bytes.
 */
#include "touch_controller/settings_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kr::touch_controller {
namespace {

std::uint64_t ReadNamed(const SettingsRecord& record, std::string_view name) {
  const SettingsField* field = FindSettingsField(name);
  // An assertion that returns early is not possible in a function with a result, so an unknown
  // name records a failure and reads as 0.
  EXPECT_NE(field, nullptr) << name;
  return field ? record.Read(*field) : 0;
}

// A field must begin exactly where the one before it ended. Together with the final size check
// this gives every byte of the record exactly one owner.
TEST(SettingsFields, CoverTheRecordInOrderWithoutGapsOrOverlap) {
  std::size_t next = 0;
  std::set<std::string_view> names;
  for (const SettingsField& field : SettingsFields()) {
    EXPECT_EQ(field.offset, next) << field.name;
    EXPECT_TRUE(names.insert(field.name).second) << "duplicate " << field.name;
    next = field.offset + field.width;
  }
  EXPECT_EQ(next, kRecordSize);
}

TEST(SettingsFields, LookupIsByExactName) {
  for (const SettingsField& field : SettingsFields()) {
    // Compares addresses, so the lookup must return the table's own entry and not a copy of it.
    EXPECT_EQ(FindSettingsField(field.name), &field);
  }
  for (const char* wrong : {"xmin", "XMin", "xMin ", "Reserved", "", "clickmode"}) {
    EXPECT_EQ(FindSettingsField(wrong), nullptr) << '"' << wrong << '"';
  }
}

TEST(SettingsFields, OnlyTheTouchFieldsAreLive) {
  std::vector<std::string_view> live;
  for (const SettingsField& field : SettingsFields()) {
    if (field.live) live.push_back(field.name);
  }
  // The order counts too: live fields are listed as they lie in the record.
  EXPECT_EQ(live, (std::vector<std::string_view>{"RawAxis1", "RawAxis2", "TouchFlag"}));
}

struct NamedValue {
  const char* name;
  std::uint64_t value;
};

// The calibration defaults fit the default panel, which reads 40 at the left edge and 40 + 940 =
// 980 at the right, with 510 half-way.
TEST(SettingsRecord, FreshRecordHoldsTheFactoryDefaults) {
  const NamedValue kDefaults[] = {
      {"ReportId", 0},           {"Reserved1", 0},
      {"xMin", 40},              {"xCenter", 510},      {"xMax", 980},
      {"yMin", 40},              {"yCenter", 510},      {"yMax", 980},
      {"OrientationCode", 0},    {"Reserved15", 0},     {"ClickMode", 4},
      {"AutoRightButtonMirror", 1}, {"AutoRightButton", 1},
      {"ToggleOnTime", 1},       {"ToggleOffTime", 1},  {"NotifyMode", 1},
      {"HoldTolerance", 32},     {"FeedbackSound", 1},  {"FeedbackTone", 2468},
      {"FeedbackDuration", 16},  {"RawAxis1", 0},       {"RawAxis2", 0},
      {"TouchFlag", 0},          {"Reserved33", 0},
  };
  const SettingsRecord record;
  for (const NamedValue& d : kDefaults) EXPECT_EQ(ReadNamed(record, d.name), d.value) << d.name;
}

// Every value set here differs from its default, so a setting that fails to reach the record shows
// up as the old number.
TEST(SettingsRecord, FactorySettingsAreConfigurable) {
  FactorySettings factory;
  factory.calibration = {{11, 522, 1013}, {17, 519, 1001}};
  factory.orientation_code = 5;
  factory.click_mode = 2;
  factory.auto_right_button_mirror = 0;
  factory.auto_right_button = 0;
  factory.toggle_on_time = 7;
  factory.toggle_off_time = 9;
  factory.notify_mode = 0;
  factory.hold_tolerance = 12;
  factory.feedback_sound = 4;
  factory.feedback_tone = 4321;
  factory.feedback_duration_ms = 48;
  const NamedValue kExpected[] = {
      {"xMin", 11}, {"xCenter", 522}, {"xMax", 1013}, {"yMin", 17}, {"yCenter", 519},
      {"yMax", 1001}, {"OrientationCode", 5}, {"ClickMode", 2}, {"AutoRightButtonMirror", 0},
      {"AutoRightButton", 0}, {"ToggleOnTime", 7}, {"ToggleOffTime", 9}, {"NotifyMode", 0},
      {"HoldTolerance", 12}, {"FeedbackSound", 4}, {"FeedbackTone", 4321},
      {"FeedbackDuration", 48},
  };
  const SettingsRecord record(factory);
  for (const NamedValue& e : kExpected) EXPECT_EQ(ReadNamed(record, e.name), e.value) << e.name;
  // The typed accessors must see the same bytes as the reads by name.
  EXPECT_EQ(record.OrientationCode(), 5);
  EXPECT_EQ(record.Calibration().y.center, 519);
}

TEST(SettingsRecord, FieldsAreLittleEndianAtTheirOffsets) {
  SettingsRecord record;
  ASSERT_TRUE(record.Write(*FindSettingsField("FeedbackTone"), 0x1234));
  // A five-byte field needs the 64-bit value type. Its lowest byte, 01, lands at offset 33 and its
  // highest, 05, at 37, the last byte of the record.
  ASSERT_TRUE(record.Write(*FindSettingsField("Reserved33"), 0x0504030201));
  const auto& bytes = record.Bytes();
  EXPECT_EQ(bytes[24], 0x34);
  EXPECT_EQ(bytes[25], 0x12);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(bytes[33 + i], i + 1);
  EXPECT_EQ(ReadNamed(record, "Reserved33"), 0x0504030201u);
}

// Each value is the first one too large for its width. Cutting it down instead would store 0 and
// still look like a success, since 0x100 in one byte leaves 0x00.
TEST(SettingsRecord, ValueWiderThanItsFieldIsRefused) {
  const NamedValue kTooWide[] = {
      {"TouchFlag", 0x100}, {"xMin", 0x10000}, {"Reserved33", 1ull << 40}};
  for (const NamedValue& c : kTooWide) {
    SettingsRecord record;
    // A copy, not a reference; otherwise the comparison after the write would set the record
    // against itself.
    const auto before = record.Bytes();
    EXPECT_FALSE(record.Write(*FindSettingsField(c.name), c.value)) << c.name;
    EXPECT_EQ(record.Bytes(), before) << c.name;
  }
}

// A record whose data bytes all differ, so a shifted copy cannot pass.
std::vector<std::uint8_t> DistinctData(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<std::uint8_t>(0xA0 + k);
  return data;
}

// A short SET changes only the front of the record: 10 bytes fill record bytes 1 to 10 and leave
// 11 to 37 as they were. A long one is cut, so of 64 bytes the last 27 are ignored.
TEST(SettingsRecord, SetStoresTheBytesGivenAtMostThirtySeven) {
  for (const std::size_t length : {std::size_t{37}, std::size_t{10}, std::size_t{0},
                                   std::size_t{38}, std::size_t{64}}) {
    SCOPED_TRACE(length);
    SettingsRecord record;
    const auto before = record.Bytes();
    const std::vector<std::uint8_t> data = DistinctData(length);
    const std::size_t stored = record.StoreFeatureReport(data);
    EXPECT_EQ(stored, std::min(length, kFeatureReportSize));
    EXPECT_EQ(record.Bytes()[0], before[0]) << "the report ID is never data";
    // The loop covers the live fields as well: a full SET overwrites RawAxis1, RawAxis2 and
    // TouchFlag like the rest.
    for (std::size_t k = 0; k < kFeatureReportSize; ++k) {
      EXPECT_EQ(record.Bytes()[k + 1], k < stored ? data[k] : before[k + 1]) << "data byte " << k;
    }
  }
}

TEST(SettingsRecord, GetReturnsAtMostTheRequestedDataBytes) {
  SettingsRecord record;
  record.StoreFeatureReport(DistinctData(kFeatureReportSize));
  for (const std::size_t length : {std::size_t{37}, std::size_t{38}, std::size_t{5},
                                   std::size_t{0}}) {
    SCOPED_TRACE(length);
    // The filler 0x5A lies outside the stored values 0xA0 to 0xC4, so a byte that was not written
    // can be recognised.
    std::vector<std::uint8_t> out(length, 0x5A);
    const std::size_t copied = record.CopyFeatureReport(out);
    EXPECT_EQ(copied, std::min(length, kFeatureReportSize));
    for (std::size_t k = 0; k < length; ++k) {
      // Data byte k is record byte k + 1. With a buffer of 38 the last byte must keep its filler,
      // because only 37 are copied.
      EXPECT_EQ(out[k], k < copied ? record.Bytes()[k + 1] : 0x5A) << "data byte " << k;
    }
  }
}

}  // namespace
}  // namespace kr::touch_controller
