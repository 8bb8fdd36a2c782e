// Reading descriptors written as hex text, and telling text from binary.
#include <gtest/gtest.h>

#include <string>

#include "hidparse/hex_text.h"
#include "test_support.h"

namespace kr::hidparse::testing {
namespace {

struct HexCase {
  const char* text;
  Bytes expected;
};

// One digit is enough after 0x, so 0x5 is 05, and a run of bare digits is split into pairs. A
// comment left open runs to the end of the text. Text without a byte in it is no error here: it
// gives an empty result.
TEST(HidHexText, ReadsTheUsualSpellings) {
  const HexCase kCases[] = {
      {"05 01 09 02", {0x05, 0x01, 0x09, 0x02}},
      {"0x05, 0x01,\n0x09,0x02,", {0x05, 0x01, 0x09, 0x02}},
      {"0x5 0XA1", {0x05, 0xa1}},
      {"050109a1", {0x05, 0x01, 0x09, 0xa1}},
      {"05 01 // Usage Page\n# whole-line note\n09 02", {0x05, 0x01, 0x09, 0x02}},
      {"0x05,/* Usage Page */0x01 /* open", {0x05, 0x01}},
      {"\t05\r\n01;", {0x05, 0x01}},
      {"", {}},
  };
  for (const HexCase& hex : kCases) {
    SCOPED_TRACE(hex.text);
    const auto bytes = ParseHexText(hex.text);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(bytes.value(), hex.expected);
  }
}

// A lone digit needs the prefix: "1" is refused where "0x5" is read. After 0x, no digits or three
// are refused as well. Offsets count characters from the start of the text, so 0xzz after "05 01 "
// is at 6.
TEST(HidHexText, NamesTheFirstTokenThatIsNoByte) {
  const std::pair<const char*, const char*> kCases[] = {
      {"05 0g", "'0g' at offset 3"},
      {"05 1", "'1' at offset 3"},
      {"0x123", "'0x123' at offset 0"},
      {"0x", "'0x' at offset 0"},
      {"05 01 0xzz", "'0xzz' at offset 6"},
  };
  for (const auto& [text, message] : kCases) {
    SCOPED_TRACE(text);
    const auto bytes = ParseHexText(text);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_NE(bytes.error().message.find(message), std::string::npos) << bytes.error().message;
  }
}

// High bytes alone do not make a binary: they pass as text when they form whole UTF-8 sequences,
// as c3 a9 does. Control bytes such as 05 and 01 do, though the newline is accepted.
TEST(HidHexText, TellsTextFromBinary) {
  EXPECT_TRUE(LooksLikeText(Bytes{'0', '5', ' ', '0', '1', '\n'}));
  EXPECT_FALSE(LooksLikeText(Bytes{0x05, 0x01, 0x09, 0x02}));
  EXPECT_FALSE(LooksLikeText(Bytes{'0', '5', 0xc0}));
  EXPECT_TRUE(LooksLikeText(Bytes{'N', ':', ' ', 0xc3, 0xa9, '\n'}));  // "N: é", UTF-8
  EXPECT_FALSE(LooksLikeText(Bytes{'N', ':', ' ', 0xc3}));             // a lead byte cut off
  EXPECT_FALSE(LooksLikeText(Bytes{0xa1, 0x01}));                      // a continuation byte first
}

}  // namespace
}  // namespace kr::hidparse::testing
