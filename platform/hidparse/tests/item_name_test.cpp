// Items named as a listing shows them: each row is a short descriptor whose last item is named,
// so that the usage page in force (Push and Pop included) is part of the case.
#include <gtest/gtest.h>

#include "hidparse/item.h"
#include "hidparse/item_name.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

struct NameCase {
  const char* name;
  Bytes descriptor;
  const char* last_item;
};

const NameCase kNameCases[] = {
    // Usage pages and usages of the tables, by page.
    {"PageDigitizers", {0x05, 0x0d}, "Usage Page (Digitizers)"},
    {"PageVendor", {0x06, 0x00, 0xff}, "Usage Page (Vendor Defined Page 0xff00)"},
    {"PageUnknown", {0x05, 0x13}, "Usage Page (0x0013)"},
    {"GenericDesktopX", {0x05, 0x01, 0x09, 0x30}, "Usage (X)"},
    {"GenericDesktopSleep", {0x05, 0x01, 0x09, 0x82}, "Usage (System Sleep)"},
    {"DigitizerTipSwitch", {0x05, 0x0d, 0x09, 0x42}, "Usage (Tip Switch)"},
    {"DigitizerContactCount", {0x05, 0x0d, 0x09, 0x54}, "Usage (Contact Count)"},
    {"KeyboardLast", {0x05, 0x07, 0x29, 0xe7}, "Usage Maximum (Keyboard Right GUI)"},
    {"KeyboardLetter", {0x05, 0x07, 0x09, 0x04}, "Usage (Keyboard a and A)"},
    {"LedCapsLock", {0x05, 0x08, 0x09, 0x02}, "Usage (Caps Lock)"},
    {"ButtonNumbered", {0x05, 0x09, 0x19, 0x01}, "Usage Minimum (Button 1)"},
    {"ButtonNone", {0x05, 0x09, 0x19, 0x00}, "Usage Minimum (No Button Pressed)"},
    {"OrdinalInstance", {0x05, 0x0a, 0x09, 0x02}, "Usage (Instance 2)"},
    {"ConsumerTwoBytes", {0x05, 0x0c, 0x0a, 0x38, 0x02}, "Usage (AC Pan)"},
    {"ConsumerPlayPause", {0x05, 0x0c, 0x09, 0xcd}, "Usage (Play/Pause)"},
    {"PowerUps", {0x05, 0x84, 0x09, 0x04}, "Usage (UPS)"},
    {"VendorUsage", {0x06, 0x00, 0xff, 0x09, 0x01}, "Usage (Vendor Usage 0x01)"},
    {"UnknownUsageOfKnownPage", {0x05, 0x01, 0x09, 0x22}, "Usage (0x0022)"},
    {"UsageWithoutPage", {0x09, 0x30}, "Usage (0x0030)"},
    // A four-byte usage names its own page, whatever page is in force.
    {"ExtendedUsage", {0x05, 0x01, 0x0b, 0x38, 0x02, 0x0c, 0x00}, "Usage (Consumer: AC Pan)"},
    // Pop restores the page pushed with the global state.
    {"PopRestoresPage", {0x05, 0x0d, 0xa4, 0x05, 0x01, 0xb4, 0x09, 0x42}, "Usage (Tip Switch)"},
    {"PopWithoutPushKeepsPage", {0x05, 0x0d, 0xb4, 0x09, 0x42}, "Usage (Tip Switch)"},
    // Main items: the first three flags always, the others when set.
    {"InputVariable", {0x81, 0x02}, "Input (Data,Var,Abs)"},
    {"InputConstant", {0x81, 0x03}, "Input (Cnst,Var,Abs)"},
    {"InputArray", {0x81, 0x00}, "Input (Data,Arr,Abs)"},
    {"InputRelative", {0x81, 0x06}, "Input (Data,Var,Rel)"},
    {"InputEveryOptionalFlag", {0x81, 0x7a}, "Input (Data,Var,Abs,Wrap,NonLin,NoPref,Null)"},
    {"InputBit7IsReserved", {0x81, 0x82}, "Input (Data,Var,Abs,Reserved 0x80)"},
    {"OutputVolatile", {0x91, 0x82}, "Output (Data,Var,Abs,Vol)"},
    {"FeatureBufferedBytes", {0xb2, 0x02, 0x01}, "Feature (Data,Var,Abs,Buff)"},
    {"CollectionApplication", {0xa1, 0x01}, "Collection (Application)"},
    {"CollectionPhysical", {0xa1, 0x00}, "Collection (Physical)"},
    {"CollectionUsageModifier", {0xa1, 0x06}, "Collection (Usage Modifier)"},
    {"CollectionReserved", {0xa1, 0x07}, "Collection (Reserved 0x07)"},
    {"CollectionVendor", {0xa1, 0x80}, "Collection (Vendor Defined 0x80)"},
    {"EndCollection", {0xc0}, "End Collection"},
    // Numbers: signed where the standard makes them so.
    {"LogicalMinimumNegative", {0x15, 0x81}, "Logical Minimum (-127)"},
    {"LogicalMinimumTwoBytes", {0x16, 0x00, 0x80}, "Logical Minimum (-32768)"},
    {"LogicalMaximumFourBytes", {0x27, 0xff, 0xff, 0x00, 0x00}, "Logical Maximum (65535)"},
    {"PhysicalMaximum", {0x46, 0xba, 0x0e}, "Physical Maximum (3770)"},
    {"ReportSize", {0x75, 0x10}, "Report Size (16)"},
    {"ReportId", {0x85, 0xf0}, "Report ID (240)"},
    {"ReportCount", {0x96, 0x00, 0x01}, "Report Count (256)"},
    {"Push", {0xa4}, "Push"},
    {"DelimiterOpen", {0xa9, 0x01}, "Delimiter (Open)"},
    {"StringIndex", {0x79, 0x04}, "String Index (4)"},
    // The unit exponent's four-bit code; other sizes are signed numbers.
    {"UnitExponentMinusTwo", {0x55, 0x0e}, "Unit Exponent (-2)"},
    {"UnitExponentMinusEight", {0x55, 0x08}, "Unit Exponent (-8)"},
    {"UnitExponentSeven", {0x55, 0x07}, "Unit Exponent (7)"},
    {"UnitExponentSignedByte", {0x55, 0xfd}, "Unit Exponent (-3)"},
    {"UnitExponentTwoBytes", {0x56, 0x0e, 0x00}, "Unit Exponent (14)"},
    // Units: the system, then each base unit with its exponent.
    {"UnitNone", {0x65, 0x00}, "Unit (None)"},
    {"UnitCentimetre", {0x65, 0x11}, "Unit (SI Linear: cm)"},
    {"UnitSecond", {0x66, 0x01, 0x10}, "Unit (SI Linear: s)"},
    {"UnitDegree", {0x65, 0x14}, "Unit (English Rotation: deg)"},
    {"UnitInchCubed", {0x65, 0x33}, "Unit (English Linear: in^3)"},
    {"UnitVolt", {0x67, 0x21, 0xd1, 0xf0, 0x00}, "Unit (SI Linear: cm^2*g*s^-3*A^-1)"},
    {"UnitVendor", {0x65, 0x0f}, "Unit (Vendor Defined, 0x0000000f)"},
    // What the parser skips, said so.
    {"LongItem", {0xfe, 0x02, 0x10, 0xaa, 0xbb}, "Long item, tag 0x10, 2 data bytes (skipped)"},
    {"ReservedMainItem", {0x00}, "Reserved main item, tag 0x0 (skipped)"},
    {"ReservedGlobalItem", {0xc4}, "Reserved global item, tag 0xc (skipped)"},
    {"ReservedLocalItem", {0x69, 0x01}, "Reserved local item, tag 0x6 (skipped)"},
};

void PrintTo(const NameCase& row, std::ostream* os) { *os << row.name; }

class HidItemNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(HidItemNameTest, NamesTheLastItem) {
  const NameCase& row = GetParam();
  ItemReader reader(row.descriptor);
  ItemNamer namer;
  std::string last;
  while (!reader.AtEnd()) {
    auto item = reader.Next();
    ASSERT_TRUE(item.has_value()) << item.error().message;
    last = namer.Name(item.value());
  }
  EXPECT_EQ(last, row.last_item);
}

INSTANTIATE_TEST_SUITE_P(Items, HidItemNameTest, ::testing::ValuesIn(kNameCases), CaseName<NameCase>);

}  // namespace
}  // namespace kr::hidparse::testing
