// PEFIXT.EXE's resources (fixture.rc, compiled by windres), found by integer and string names, in
// a given language or any, through the parsed file and in a mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

// A language id keeps the primary language in its low ten bits and the sublanguage above them:
// 0x0409 is (1 << 10) | 0x09.
constexpr std::uint16_t kEnglish = 0x0409;
constexpr std::uint16_t kGerman = 0x0407;

// The string of `index` (0-15) in a STRINGTABLE block: 16 strings, each a 16-bit length and that
// many UTF-16 units.
std::u16string StringOfBlock(std::span<const std::uint8_t> block, unsigned index) {
  std::size_t at = 0;
  // The block has no table of offsets, so the strings before `index` must be stepped over one by
  // one. The loop ends when no whole length is left, not after a count of 16.
  for (unsigned i = 0; at + 2 <= block.size(); ++i) {
    const std::size_t length = block[at] | (block[at + 1] << 8);
    at += 2;
    if (i == index) {
      std::u16string text;
      // The bound tests the high byte of each unit, so a block cut off inside a string gives a
      // shorter text instead of a read past its end.
      for (std::size_t c = 0; c < length && at + 2 * c + 1 < block.size(); ++c) {
        text += static_cast<char16_t>(block[at + 2 * c] | (block[at + 2 * c + 1] << 8));
      }
      return text;
    }
    // Lengths count units, not bytes. In block 1 string 0 is empty, so the length of "first" is at
    // 2 and its text at 4; skipping 2 * 5 bytes leads to 14, where the length of "second" is.
    at += 2 * length;
  }
  // Differs from the empty text of a slot whose length is 0, so a test can tell an unused string
  // from a block that ended early.
  return u"(no such string)";
}

// When `found` is false the fields after it are not read, hence the zeros in those rows. A null
// `check` in a found row leaves its content untested, but not its language, size and place.
struct FindCase {
  const char* what;
  ResourceId type;
  ResourceId name;
  std::optional<std::uint16_t> language;
  bool found;
  std::uint16_t found_language;
  std::uint32_t size;                                        // of the data
  std::function<void(std::span<const std::uint8_t>)> check;  // of the data
};

void DialogControls(std::span<const std::uint8_t> data, std::uint16_t controls) {
  ASSERT_GE(data.size(), 10u);
  EXPECT_EQ(ReadU32(data.data()), 0x80C80000u);   // DLGTEMPLATE style
  EXPECT_EQ(data[8] | (data[9] << 8), controls);  // cdit
}

// The length is passed because a bare char pointer would end the string at the NUL, which here is
// part of the data. `text` must therefore have 8 readable bytes.
void Text(std::span<const std::uint8_t> data, const char* text) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), std::string(text, 8));
}

const std::vector<FindCase>& Cases() {
  static const std::vector<FindCase> cases = {
      {"dialog 100", kResourceDialog, std::uint16_t{100}, std::nullopt, true, kEnglish, 0x7e,
       [](auto data) { DialogControls(data, 2); }},
      {"dialog 100 in English", kResourceDialog, std::uint16_t{100}, kEnglish, true, kEnglish, 0x7e, nullptr},
      {"dialog 100 in German", kResourceDialog, std::uint16_t{100}, kGerman, false, 0, 0, nullptr},
      {"dialog \"options\", in another case", kResourceDialog, u"options", std::nullopt, true, kEnglish, 0x58,
       [](auto data) { DialogControls(data, 1); }},
      {"dialog \"OPTIONS\" in English", kResourceDialog, u"OPTIONS", kEnglish, true, kEnglish, 0x58, nullptr},
      {"dialog 101", kResourceDialog, std::uint16_t{101}, std::nullopt, false, 0, 0, nullptr},
      {"dialog \"100\": a name is not a number", kResourceDialog, u"100", std::nullopt, false, 0, 0, nullptr},
      {"dialog \"OPTION\"", kResourceDialog, u"OPTION", std::nullopt, false, 0, 0, nullptr},
      {"SETTINGS of type CONFIG, any language: the first", u"config", u"Settings", std::nullopt, true, kGerman, 8,
       [](auto data) { Text(data, "deutsch\0"); }},
      {"SETTINGS of type CONFIG in English", u"CONFIG", u"SETTINGS", kEnglish, true, kEnglish, 8,
       [](auto data) { Text(data, "english\0"); }},
      {"SETTINGS of type RCDATA", kResourceRcdata, u"SETTINGS", std::nullopt, false, 0, 0, nullptr},
      {"string block 1 (strings 0-15)", kResourceString, std::uint16_t{1}, std::nullopt, true, kEnglish, 0x36,
       [](auto data) {
         // String n is in block n / 16 + 1 at index n % 16, so index 1 is string 1 here and string
         // 17 in block 2. The size follows too: sixteen 2-byte lengths and 11 units of text make
         // 32 + 22 = 0x36 bytes.
         EXPECT_EQ(StringOfBlock(data, 1), u"first");
         EXPECT_EQ(StringOfBlock(data, 2), u"second");
         EXPECT_EQ(StringOfBlock(data, 3), u"");
       }},
      {"string block 2 (strings 16-31)", kResourceString, std::uint16_t{2}, std::nullopt, true, kEnglish, 0x32,
       [](auto data) { EXPECT_EQ(StringOfBlock(data, 1), u"seventeen"); }},
      {"string block 3", kResourceString, std::uint16_t{3}, std::nullopt, false, 0, 0, nullptr},
      {"icon 1", kResourceIcon, std::uint16_t{1}, std::nullopt, true, kEnglish, 176,
       [](auto data) { EXPECT_EQ(ReadU32(data.data()), 40u); }},  // its BITMAPINFOHEADER
      {"group icon 1", kResourceGroupIcon, std::uint16_t{1}, std::nullopt, true, kEnglish, 20,
       [](auto data) { EXPECT_EQ(data[4], 1); }},  // one image
  };
  return cases;
}

TEST(PeResources, FoundByIdNameAndLanguage) {
  const auto file = ParsedFixture(Fixture::kExe);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  for (const FindCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Resource* resource = file->resources().Find(c.type, c.name, c.language);
    const auto data = image->FindResource(c.type, c.name, c.language);
    // Asserted, not just expected, because both results are dereferenced below. A failure ends the
    // whole test, so the cases after it do not run.
    ASSERT_EQ(resource != nullptr, c.found);
    ASSERT_EQ(data.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(resource->language, c.found_language);
    EXPECT_EQ(resource->size, c.size);
    // The data must be a view into the mapping at the resource's RVA, not a copy of it.
    EXPECT_EQ(data->data(), image->HostPointer(resource->rva));
    EXPECT_EQ(data->size(), c.size);
    EXPECT_TRUE(image->Contains(data->data()) && image->Contains(data->data() + data->size() - 1));
    if (c.check) c.check(*data);
  }
}

// The order of languages within a name matters to the lookup test as well: 0407 comes before 0409,
// so SETTINGS in any language is expected to be the German one.
TEST(PeResources, ListedInTreeOrder) {
  const auto file = ParsedFixture(Fixture::kExe);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> listed;
  for (const Resource& r : file->resources().all()) {
    char language[8];
    std::snprintf(language, sizeof language, "%04x", r.language);
    listed.push_back(r.type.ToString() + "/" + r.name.ToString() + "/" + language);
  }
  // Named types first, then IDs ascending; likewise names within a type.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"CONFIG/SETTINGS/0407", "CONFIG/SETTINGS/0409", "#3/#1/0409", "#5/OPTIONS/0409",
                                      "#5/#100/0409", "#6/#1/0409", "#6/#2/0409", "#14/#1/0409"}));
  EXPECT_TRUE(ParsedFixture(Fixture::kDll)->resources().all().empty());
}

}  // namespace
}  // namespace kr::pe::testing
