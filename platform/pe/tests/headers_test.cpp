// The headers and the section table of both fixtures as the linker wrote them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

struct SectionRow {
  const char* name;
  bool read, write, execute;
};

struct HeaderCase {
  Fixture fixture;
  bool dll;
  const char* entry_symbol;  // the function AddressOfEntryPoint names
  std::vector<SectionRow> sections;
  Directory data_directory;  // a directory the fixture has, and the section it lies at the start of
  const char* directory_section;
};

const HeaderCase kCases[] = {
    {Fixture::kDll,
     true,
     "_FixtureEntry@12",
     {{".text", true, false, true},
      {".data", true, true, false},
      {".rdata", true, false, false},
      {".edata", true, false, false},
      {".idata", true, true, false},
      {".reloc", true, false, false}},
     Directory::kExport,
     ".edata"},
    {Fixture::kExe,
     false,
     "_FixtureMain@16",
     {{".text", true, false, true},
      {".rdata", true, false, false},
      {".idata", true, true, false},
      {".rsrc", true, true, false}},  // ld links windres's .rsrc writable
     Directory::kResource,
     ".rsrc"},
};

TEST(PeHeaders, FixturesReadAsLinked) {
  for (const HeaderCase& c : kCases) {
    const auto file = ParsedFixture(c.fixture);
    ASSERT_NE(file, nullptr);
    SCOPED_TRACE(c.dll ? "PEFIXT.DLL" : "PEFIXT.EXE");
    const ImageHeaders& h = file->headers();
    EXPECT_EQ(file->is_dll(), c.dll);
    EXPECT_EQ(h.subsystem, kSubsystemWindowsCeGui);
    EXPECT_EQ(h.subsystem_major, 6);
    EXPECT_EQ(h.subsystem_minor, 0);
    EXPECT_EQ(h.section_alignment, 0x1000u);
    EXPECT_EQ(h.file_alignment, 0x200u);
    EXPECT_EQ(h.image_base % 0x10000, 0u);
    EXPECT_NE(h.dll_characteristics & 0x40, 0) << "DYNAMIC_BASE";
    ASSERT_TRUE(file->entry_point_rva());
    EXPECT_EQ(*file->entry_point_rva(), SymbolRva(*file, c.entry_symbol));

    ASSERT_EQ(file->sections().size(), c.sections.size());
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
      const Section& s = file->sections()[i];
      EXPECT_EQ(s.name, c.sections[i].name);
      EXPECT_EQ(s.readable(), c.sections[i].read) << s.name;
      EXPECT_EQ(s.writable(), c.sections[i].write) << s.name;
      EXPECT_EQ(s.executable(), c.sections[i].execute) << s.name;
      EXPECT_EQ(s.rva % h.section_alignment, 0u) << s.name;
      EXPECT_LE(s.rva + s.size, h.size_of_image) << s.name;
    }
    const Section* holder = SectionNamed(*file, c.directory_section);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(file->directory(c.data_directory).rva, holder->rva);
  }
}

}  // namespace
}  // namespace kr::pe::testing
