// The power check: which input reports press the power or sleep button, for variable and
// array fields, with and without report IDs, and what it does with damaged preparsed data.
#include "hidparse/power.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "hidparse/description.h"
#include "test_descriptors.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kPower = kPowerButtonPressed;
constexpr std::uint32_t kSleep = kSleepButtonPressed;

// System Control, no report IDs: bits 0 and 1 power and sleep, 6 bits padding.
const Bytes kSystemControlBits = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x80,  // Usage (System Control)
    0xa1, 0x01,  // Collection (Application)
    0x09, 0x81,  //   Usage (System Power Down)
    0x09, 0x82,  //   Usage (System Sleep)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x02,  //   Report Count (2)
    0x81, 0x02,  //   Input (Data, Variable): bits 0-1
    0x95, 0x06,  //   Report Count (6)
    0x81, 0x03,  //   Input (Constant): bits 2-7
    0xc0,        // End Collection
};

// System Control, no report IDs: 9 bits padding, then System Sleep repeated over 3 bits.
const Bytes kRepeatedLastUsage = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x80,  // Usage (System Control)
    0xa1, 0x01,  // Collection (Application)
    0x75, 0x09,  //   Report Size (9)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x03,  //   Input (Constant): bits 0-8
    0x09, 0x82,  //   Usage (System Sleep): the only usage, so it names all three elements
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x03,  //   Report Count (3)
    0x81, 0x02,  //   Input (Data, Variable): bits 9-11
    0x75, 0x04,  //   Report Size (4)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x03,  //   Input (Constant): bits 12-15
    0xc0,        // End Collection
};

// Consumer Control, no report IDs: two 8-bit array elements whose values 1..3 name the usages
// Power, Reset, Sleep (0x30..0x32): Logical Minimum 1 is usage index 0.
const Bytes kConsumerArrayFromOne = {
    0x05, 0x0c,  // Usage Page (Consumer)
    0x09, 0x01,  // Usage (Consumer Control)
    0xa1, 0x01,  // Collection (Application)
    0x19, 0x30,  //   Usage Minimum (Power)
    0x29, 0x32,  //   Usage Maximum (Sleep)
    0x15, 0x01,  //   Logical Minimum (1)
    0x25, 0x03,  //   Logical Maximum (3)
    0x75, 0x08,  //   Report Size (8)
    0x95, 0x02,  //   Report Count (2)
    0x81, 0x00,  //   Input (Data, Array)
    0xc0,        // End Collection
};

// Consumer Control: usages Power, Reset, Sleep, but Logical Maximum 1 leaves Sleep unreachable.
const Bytes kSleepBeyondLogicalMaximum = {
    0x05, 0x0c,  // Usage Page (Consumer)
    0x09, 0x01,  // Usage (Consumer Control)
    0xa1, 0x01,  // Collection (Application)
    0x19, 0x30,  //   Usage Minimum (Power)
    0x29, 0x32,  //   Usage Maximum (Sleep)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x08,  //   Report Size (8)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x00,  //   Input (Data, Array)
    0xc0,        // End Collection
};

// Consumer Control: "25 ff" is Logical Maximum -1 as written, 255 as meant.
const Bytes kUnsignedLogicalMaximum = {
    0x05, 0x0c,        // Usage Page (Consumer)
    0x09, 0x01,        // Usage (Consumer Control)
    0xa1, 0x01,        // Collection (Application)
    0x19, 0x00,        //   Usage Minimum (0)
    0x2a, 0xff, 0x00,  //   Usage Maximum (0xff)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0xff,        //   Logical Maximum (0xff)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x01,        //   Report Count (1)
    0x81, 0x00,        //   Input (Data, Array)
    0xc0,              // End Collection
};

// Consumer Control: Logical Minimum -1, so the 8-bit values ff, 00, 01 name Power, Reset, Sleep.
const Bytes kSignedArray = {
    0x05, 0x0c,  // Usage Page (Consumer)
    0x09, 0x01,  // Usage (Consumer Control)
    0xa1, 0x01,  // Collection (Application)
    0x19, 0x30,  //   Usage Minimum (Power)
    0x29, 0x32,  //   Usage Maximum (Sleep)
    0x15, 0xff,  //   Logical Minimum (-1)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x08,  //   Report Size (8)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x00,  //   Input (Data, Array)
    0xc0,        // End Collection
};

// System Control holding a Consumer usage written with its page: Consumer / Power in bit 0.
const Bytes kExtendedConsumerUsage = {
    0x05, 0x01,                    // Usage Page (Generic Desktop)
    0x09, 0x80,                    // Usage (System Control)
    0xa1, 0x01,                    // Collection (Application)
    0x0b, 0x30, 0x00, 0x0c, 0x00,  //   Usage (Consumer / Power)
    0x75, 0x01,                    //   Report Size (1)
    0x95, 0x08,                    //   Report Count (8): the one usage names all eight bits
    0x81, 0x02,                    //   Input (Data, Variable)
    0xc0,                          // End Collection
};

// System Control: a delimited set of two alternatives names bit 0, Wake Up names bit 1.
const Bytes kDelimitedSet = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x80,  // Usage (System Control)
    0xa1, 0x01,  // Collection (Application)
    0xa9, 0x01,  //   Delimiter (open set)
    0x09, 0x81,  //     Usage (System Power Down): stands for the set
    0x09, 0x82,  //     Usage (System Sleep): an alternative, names no bit of its own
    0xa9, 0x00,  //   Delimiter (close set)
    0x09, 0x83,  //   Usage (System Wake Up)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x02,  //   Report Count (2)
    0x81, 0x02,  //   Input (Data, Variable): bits 0-1
    0x75, 0x06,  //   Report Size (6)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x03,  //   Input (Constant): bits 2-7
    0xc0,        // End Collection
};

// A mouse with a System Power Down bit: not a collection the power check looks at.
const Bytes kMouseWithPowerBit = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x02,  // Usage (Mouse)
    0xa1, 0x01,  // Collection (Application)
    0x09, 0x81,  //   Usage (System Power Down)
    0x75, 0x08,  //   Report Size (8)
    0x95, 0x01,  //   Report Count (1)
    0x81, 0x02,  //   Input (Data, Variable)
    0xc0,        // End Collection
};

struct PowerCase {
  const char* name;
  const Bytes* descriptor;
  std::size_t collection_index;
  Bytes report;  // as the device sends it
  std::uint32_t expected;
};

const PowerCase kPowerCases[] = {
    {"IdsVariablePower", &kPowerKeys, 0, {0x01, 0x01}, kPower},
    {"IdsVariableSleep", &kPowerKeys, 0, {0x01, 0x02}, kSleep},
    {"IdsVariableBoth", &kPowerKeys, 0, {0x01, 0x03}, kPower | kSleep},
    {"IdsVariableWakeIsNeither", &kPowerKeys, 0, {0x01, 0x04}, kNone},
    {"IdsVariablePaddingIsNeither", &kPowerKeys, 0, {0x01, 0xf8}, kNone},
    {"IdsOtherReportId", &kPowerKeys, 0, {0x02, 0x01}, kNone},
    {"IdsOnlyTheIdByte", &kPowerKeys, 0, {0x01}, kNone},
    {"IdsEmptyReport", &kPowerKeys, 0, {}, kNone},
    {"IdsArrayPower", &kPowerKeys, 1, {0x02, 0x30, 0x00}, kPower},
    {"IdsArraySleep", &kPowerKeys, 1, {0x02, 0x32, 0x00}, kSleep},
    {"IdsArraySleepModeIsNeither", &kPowerKeys, 1, {0x02, 0x34, 0x00}, kNone},
    {"IdsArrayHighByteCounts", &kPowerKeys, 1, {0x02, 0x30, 0x01}, kNone},
    {"IdsArrayCutShort", &kPowerKeys, 1, {0x02, 0x30}, kNone},
    {"BitsPower", &kSystemControlBits, 0, {0x01}, kPower},
    {"BitsSleep", &kSystemControlBits, 0, {0x02}, kSleep},
    {"BitsPaddingIsNeither", &kSystemControlBits, 0, {0xfc}, kNone},
    {"BitsReportIdNotExpected", &kSystemControlBits, 0, {0x01, 0x00}, kPower},
    {"RepeatedUsageFirstElement", &kRepeatedLastUsage, 0, {0x00, 0x02}, kSleep},
    {"RepeatedUsageLastElement", &kRepeatedLastUsage, 0, {0x00, 0x08}, kSleep},
    {"RepeatedUsagePaddingIsNeither", &kRepeatedLastUsage, 0, {0xff, 0xf1}, kNone},
    {"ArrayFromOnePower", &kConsumerArrayFromOne, 0, {0x01, 0x00}, kPower},
    {"ArrayFromOneSleepInSecondElement", &kConsumerArrayFromOne, 0, {0x00, 0x03}, kSleep},
    {"ArrayFromOneBoth", &kConsumerArrayFromOne, 0, {0x03, 0x01}, kPower | kSleep},
    {"ArrayFromOneResetIsNeither", &kConsumerArrayFromOne, 0, {0x02, 0x00}, kNone},
    {"ArrayFromOneUsageIdIsNoIndex", &kConsumerArrayFromOne, 0, {0x30, 0x32}, kNone},
    {"UnreachableSleep", &kSleepBeyondLogicalMaximum, 0, {0x02}, kNone},
    {"ReachablePower", &kSleepBeyondLogicalMaximum, 0, {0x00}, kPower},
    {"UnsignedMaximumPower", &kUnsignedLogicalMaximum, 0, {0x30}, kPower},
    {"UnsignedMaximumSleep", &kUnsignedLogicalMaximum, 0, {0x32}, kSleep},
    {"SignedArrayPower", &kSignedArray, 0, {0xff}, kPower},
    {"SignedArraySleep", &kSignedArray, 0, {0x01}, kSleep},
    {"SignedArrayResetIsNeither", &kSignedArray, 0, {0x00}, kNone},
    {"ExtendedUsagePower", &kExtendedConsumerUsage, 0, {0x80}, kPower},
    {"DelimitedSetFirstUsage", &kDelimitedSet, 0, {0x01}, kPower},
    {"DelimitedSetAlternativeNamesNoBit", &kDelimitedSet, 0, {0x02}, kNone},
    {"MouseIsNoPowerCollection", &kMouseWithPowerBit, 0, {0x01}, kNone},
};

// Test listings show the row by its name.
void PrintTo(const PowerCase& row, std::ostream* os) { *os << row.name; }

class HidPowerTest : public ::testing::TestWithParam<PowerCase> {};

TEST_P(HidPowerTest, ReportsPressedButtons) {
  const PowerCase& power = GetParam();
  const auto parsed = Parse(*power.descriptor);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const auto pressed =
      CheckPowerButtons(parsed.value().collections.at(power.collection_index).preparsed_data, power.report);
  ASSERT_TRUE(pressed.has_value());
  EXPECT_EQ(pressed.value(), power.expected);
}

INSTANTIATE_TEST_SUITE_P(Power, HidPowerTest, ::testing::ValuesIn(kPowerCases), CaseName<PowerCase>);

Bytes PowerKeysBlob(std::size_t collection_index) {
  auto parsed = Parse(kPowerKeys);
  return parsed.has_value() ? parsed.value().collections.at(collection_index).preparsed_data : Bytes{};
}

TEST(HidPowerBlob, HeaderGivesWholeLength) {
  const Bytes blob = PowerKeysBlob(0);
  ASSERT_GE(blob.size(), kPreparsedHeaderLength);
  EXPECT_EQ(PreparsedDataLength(std::span(blob).first(kPreparsedHeaderLength)), blob.size());
}

// Each damage the check must notice instead of reading what is not there.
TEST(HidPowerBlob, DamagedBlobIsRejected) {
  struct Damage {
    const char* what;
    std::size_t at;  // byte to change; npos: cut the last byte instead
    std::uint8_t value;
  };
  const Damage kDamages[] = {
      {"magic", 0, 'X'},
      {"version", 4, 2},
      {"length", 8, 0xff},
      {"entry count", 16, 9},
      {"entry button", 20 + 1, 4},
      {"entry kind", 20 + 2, 7},
      {"entry bit size 0", 20 + 8, 0},
      {"cut short", std::string::npos, 0},
  };
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    Bytes blob = PowerKeysBlob(0);
    ASSERT_GT(blob.size(), 28u);  // header and at least one entry
    if (damage.at == std::string::npos) {
      blob.pop_back();
    } else {
      blob[damage.at] = damage.value;
    }
    const auto pressed = CheckPowerButtons(blob, Bytes{0x01, 0x01});
    ASSERT_FALSE(pressed.has_value());
    EXPECT_EQ(pressed.error(), PowerCheckError::kInvalidPreparsedData);
  }
}

// No global state: threads parsing and checking at once see what one thread alone sees.
TEST(HidPowerConcurrency, ParallelParsesAndChecksAgree) {
  const Bytes blob = PowerKeysBlob(1);
  std::vector<std::uint32_t> results(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, &blob, t] {
      for (int round = 0; round < 50; ++round) {
        const auto parsed = Parse(kPowerKeys);
        const auto pressed = CheckPowerButtons(blob, Bytes{0x02, 0x32, 0x00});
        if (parsed.has_value() && parsed.value().collections.size() == 2 && pressed.has_value()) {
          results[t] |= pressed.value();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::uint32_t result : results) EXPECT_EQ(result, kSleep);
}

}  // namespace
}  // namespace kr::hidparse::testing
