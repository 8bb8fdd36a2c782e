// Naming where an address lies in a mapped PEFIXT.DLL, with and without its symbol table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

struct LocationCase {
  const char* symbol;   // the RVA starts at this function symbol, or
  const char* section;  // at this section's start, or (both nullptr) at 0
  std::uint32_t offset;
  const char* in;  // what Describe puts in parentheses
};

const LocationCase kCases[] = {
    {"_FixtureStdcall@8", nullptr, 0x4, "in _FixtureStdcall@8+0x4"},
    {"_FixtureStdcall@8", nullptr, 0x0, "in _FixtureStdcall@8+0x0"},
    {"_fixture_helper", nullptr, 0x2, "in _fixture_helper+0x2"},  // a static function
    {"_fixture_add", nullptr, 0x0, "in _fixture_add+0x0"},
    {nullptr, ".data", 0x4, "in .data"},  // no function symbol in a data section
    {nullptr, ".idata", 0x0, "in .idata"},
    {nullptr, nullptr, 0x10, "in the headers"},
    {nullptr, nullptr, 0x800, "between sections"},  // past SizeOfHeaders (0x400), before .text (0x1000)
};

std::uint32_t CaseRva(const PeFile& file, const LocationCase& c) {
  if (c.symbol) return SymbolRva(file, c.symbol) + c.offset;
  if (c.section) return SectionNamed(file, c.section)->rva + c.offset;
  return c.offset;
}

TEST(PeLocation, AddressesNamedBySectionAndFunction) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->symbols().note(), "");
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  for (const LocationCase& c : kCases) {
    const std::uint32_t rva = CaseRva(*file, c);
    const auto location = image->Locate(image->HostPointer(rva));
    ASSERT_TRUE(location) << c.in;
    EXPECT_EQ(location->rva, rva);
    EXPECT_EQ(location->Describe("PEFIXT.DLL"), "PEFIXT.DLL+" + HexText(rva) + " (" + c.in + ")");
  }
  EXPECT_FALSE(image->Locate(image->host_base() - 1));
  EXPECT_FALSE(image->Locate(image->host_base() + image->size()));
  EXPECT_FALSE(image->Contains(image->host_base() + image->size()));
  EXPECT_TRUE(image->Contains(image->host_base() + image->size() - 1));
}

// The symbol table damaged in ways that leave the image sound: no names, and a note saying why.
TEST(PeLocation, BrokenSymbolTableLeavesNamesOut) {
  const auto& valid = FixtureBytes(Fixture::kDll);
  const std::uint32_t coff = ReadU32(&valid[0x3c]) + 4;
  struct Damage {
    const char* what;
    std::uint32_t symbol_table;  // PointerToSymbolTable
    std::uint32_t symbol_count;  // NumberOfSymbols
    const char* note;
  };
  const std::uint32_t table = ReadU32(&valid[coff + 8]);
  const Damage damages[] = {
      {"no table", 0, 0, "no COFF symbol table"},
      {"table past the end", static_cast<std::uint32_t>(valid.size()) - 17, 1, "runs past the end of the file"},
      {"count past the end", table, 0x10000000, "runs past the end of the file"},
  };
  for (const Damage& d : damages) {
    std::vector<std::uint8_t> bytes = valid;
    std::memcpy(&bytes[coff + 8], &d.symbol_table, 4);
    std::memcpy(&bytes[coff + 12], &d.symbol_count, 4);
    const auto file = PeFile::Parse(bytes);
    ASSERT_TRUE(file) << d.what << ": " << file.error().message;
    EXPECT_TRUE(file->symbols().functions().empty()) << d.what;
    EXPECT_NE(file->symbols().note().find(d.note), std::string::npos) << d.what << ": " << file->symbols().note();
    const std::uint32_t rva = SectionNamed(*file, ".text")->rva + 4;
    EXPECT_EQ(file->Locate(rva)->Describe("PEFIXT.DLL"), "PEFIXT.DLL+" + HexText(rva) + " (in .text)") << d.what;
  }
  // The string table cut off: the names it holds (all of the fixture's, longer than 8 bytes) are lost.
  std::vector<std::uint8_t> cut(valid.begin(), valid.end() - 8);
  const auto file = PeFile::Parse(cut);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(SymbolRva(*file, "_fixture_add"), 0u);  // 12 characters: in the string table
  EXPECT_NE(file->symbols().note(), "");
}

}  // namespace
}  // namespace kr::pe::testing
