// PEFIXT.DLL's exports (fixture_dll.def), by name and by ordinal, each checked against the COFF
// symbol of the function or datum it exports; and the lookups that must fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

struct ExportCase {
  const char* name;       // nullptr: looked up by ordinal
  std::uint16_t ordinal;  // when by ordinal
  const char* symbol;     // the COFF function symbol it exports; nullptr: a datum, `section`'s start
  const char* section;    // where a datum lies
  std::uint32_t offset;   // of the datum in its section
};

const ExportCase kFound[] = {
    {"fixture_add", 0, "_fixture_add", nullptr, 0},
    {"FixtureStdcall", 0, "_FixtureStdcall@8", nullptr, 0},  // stdcall, exported without its @8
    {"fixture_calls", 0, "_fixture_calls", nullptr, 0},
    {nullptr, 1, "_fixture_add", nullptr, 0},
    {nullptr, 2, "_FixtureStdcall@8", nullptr, 0},
    {nullptr, 9, "_fixture_hidden", nullptr, 0},  // NONAME: by ordinal only
    {"fixture_strings", 0, nullptr, ".data", 0},  // DATA exports
    {"fixture_functions", 0, nullptr, ".rdata", 0},
    {nullptr, 4, nullptr, ".data", 0},
};

struct MissingCase {
  const char* name;
  std::uint16_t ordinal;
  const char* message;
};

const MissingCase kMissing[] = {
    {"fixture_ADD", 0, "no export named fixture_ADD in PEFIXT.DLL"},  // names compare case-sensitively
    {"fixture_hidden", 0, "no export named fixture_hidden"},          // NONAME
    {"", 0, "no export named"},
    {nullptr, 7, "no export of ordinal 7"},    // a hole in the table
    {nullptr, 11, "no export of ordinal 11"},  // past its end
    {nullptr, 0, "no export of ordinal 0"},    // below the base
    {"FixtureForwarded", 0, "forwarded to PEIMPA.ImpAlpha"},
    {nullptr, 10, "forwarded to PEIMPA.ImpAlpha"},
};

TEST(PeExports, FoundByNameAndOrdinal) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(file->exports().module_name(), "PEFIXT.DLL");
  for (const ExportCase& c : kFound) {
    const std::string what = c.name ? c.name : "#" + std::to_string(c.ordinal);
    const auto rva = c.name ? file->exports().FindRva(std::string_view(c.name)) : file->exports().FindRva(c.ordinal);
    ASSERT_TRUE(rva) << what << ": " << rva.error().message;
    const std::uint32_t expected =
        c.symbol ? SymbolRva(*file, c.symbol) : SectionNamed(*file, c.section)->rva + c.offset;
    EXPECT_NE(expected, 0u) << what;
    EXPECT_EQ(*rva, expected) << what;
    const auto address = c.name ? image->ExportAddress(std::string_view(c.name)) : image->ExportAddress(c.ordinal);
    ASSERT_TRUE(address) << what;
    EXPECT_EQ(*address, image->address() + expected) << what;
  }
}

TEST(PeExports, MissingAndForwardedRefused) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  for (const MissingCase& c : kMissing) {
    const auto rva = c.name ? file->exports().FindRva(std::string_view(c.name)) : file->exports().FindRva(c.ordinal);
    const std::string what = c.name ? c.name : "#" + std::to_string(c.ordinal);
    ASSERT_FALSE(rva) << what << " found at " << HexText(*rva);
    EXPECT_NE(rva.error().message.find(c.message), std::string::npos) << what << ": " << rva.error().message;
  }
}

TEST(PeExports, NamesListedSortedAndExeHasNone) {
  const auto dll = ParsedFixture(Fixture::kDll);
  const auto exe = ParsedFixture(Fixture::kExe);
  ASSERT_NE(dll, nullptr);
  ASSERT_NE(exe, nullptr);
  const std::vector<std::string_view> expected = {"FixtureForwarded", "FixtureStdcall",    "fixture_add",
                                                  "fixture_calls",    "fixture_functions", "fixture_strings",
                                                  "fixture_text"};
  EXPECT_EQ(dll->exports().names(), expected);
  EXPECT_EQ(dll->exports().entries().size(), 8u);  // ordinals 1-6, 9 and 10
  EXPECT_TRUE(exe->exports().names().empty());
  EXPECT_EQ(exe->exports().module_name(), "");
  EXPECT_FALSE(exe->exports().FindRva(std::string_view("fixture_add")));
}

}  // namespace
}  // namespace kr::pe::testing
