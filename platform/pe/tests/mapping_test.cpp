// Mapping PEFIXT.DLL: what the mapping holds, the relocations of two mappings at once, the
// protections, and (on a 32-bit host, where the image's code can run) calls into its code.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

// Every byte of the mapping is the file's (headers, section data) or zero, except the words the
// relocations adjusted.
void ExpectFileContents(const MappedImage& image) {
  const PeFile& file = image.file();
  std::set<std::uint32_t> adjusted;
  for (std::uint32_t fixup : file.fixups()) {
    for (std::uint32_t i = 0; i < 4; ++i) adjusted.insert(fixup + i);
  }
  std::vector<std::uint8_t> expected(image.size(), 0);
  std::memcpy(expected.data(), file.bytes().data(), file.headers().size_of_headers);
  for (const Section& s : file.sections()) std::memcpy(&expected[s.rva], &file.bytes()[s.file_offset], s.file_size);
  std::size_t differences = 0;
  for (std::uint32_t rva = 0; rva < image.size(); ++rva) {
    if (adjusted.count(rva) == 0 && image.HostPointer(rva)[0] != expected[rva] && differences++ < 5) {
      ADD_FAILURE() << "byte at RVA " << HexText(rva) << " is " << int{image.HostPointer(rva)[0]} << ", not "
                    << int{expected[rva]};
    }
  }
  EXPECT_EQ(differences, 0u);
}

TEST(PeMapping, TwoMappingsRelocatedEachForItsOwnBase) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto first = MappedImage::Map(file);
  auto second = MappedImage::Map(file);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_NE(first->host_base(), second->host_base());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first->host_base()) % 4096, 0u);
  ExpectFileContents(*first);
  ExpectFileContents(*second);

  ASSERT_GE(file->fixups().size(), 4u);  // at least the two pointers of each of fixture_strings and fixture_functions
  const std::uint32_t difference = second->address() - first->address();
  for (std::uint32_t fixup : file->fixups()) {
    const std::uint32_t a = ReadU32(first->HostPointer(fixup));
    const std::uint32_t b = ReadU32(second->HostPointer(fixup));
    EXPECT_EQ(b - a, difference) << "fixup at " << HexText(fixup);
    EXPECT_LT(a - first->address(), first->size()) << "fixup at " << HexText(fixup) << " points outside its image";
    EXPECT_LT(b - second->address(), second->size()) << "fixup at " << HexText(fixup) << " points outside its image";
  }
  // The pointers of fixture_strings and fixture_functions, by what they point at.
  for (const MappedImage* image : {&*first, &*second}) {
    const std::uint8_t* strings = image->HostPointer(*file->exports().FindRva(std::string_view("fixture_strings")));
    const std::uint32_t text = *image->ExportAddress(std::string_view("fixture_text"));
    EXPECT_EQ(ReadU32(strings), text);
    EXPECT_EQ(ReadU32(strings + 4), text + 3);
    const std::uint8_t* functions = image->HostPointer(*file->exports().FindRva(std::string_view("fixture_functions")));
    EXPECT_EQ(ReadU32(functions), *image->ExportAddress(std::string_view("fixture_add")));
  }
}

TEST(PeMapping, MappedBelow4GbSoExecutable) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  // MAP_32BIT on a 64-bit host; any address on a 32-bit one.
  EXPECT_TRUE(image->executable());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->host_base()), image->address());
  ASSERT_TRUE(image->EntryPoint());
  EXPECT_EQ(*image->EntryPoint(), image->address() + SymbolRva(*file, "_FixtureEntry@12"));
}

// The permissions /proc/self/maps gives the page at `host` ("r-xp").
std::string PagePermissions(const void* host);

// Mapped anywhere: on a 64-bit host above 4 GB as a rule, where the image is data only,
// relocated for its address truncated to 32 bits, and never executable.
TEST(PeMapping, MappedAnywhereAbove4GbIsDataOnly) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file, Placement::kAnywhere);
  ASSERT_TRUE(image) << image.error().message;
  const auto host = reinterpret_cast<std::uintptr_t>(image->host_base());
  const bool below_4gb = host == static_cast<std::uint32_t>(host);
  EXPECT_EQ(image->executable(), below_4gb);
  EXPECT_EQ(image->address(), static_cast<std::uint32_t>(host));
  const std::uint8_t* strings = image->HostPointer(*file->exports().FindRva(std::string_view("fixture_strings")));
  EXPECT_EQ(ReadU32(strings) - image->address(), *file->exports().FindRva(std::string_view("fixture_text")));
  ASSERT_TRUE(image->Protect());
  EXPECT_EQ(PagePermissions(image->HostPointer(SectionNamed(*file, ".text")->rva)), below_4gb ? "r-xp" : "r--p");
}

std::string PagePermissions(const void* host) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(host);
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string permissions;
    fields >> std::hex >> start >> dash >> end >> permissions;
    if (at >= start && at < end) return permissions;
  }
  return "unmapped";
}

TEST(PeMapping, ProtectGivesEachSectionItsAccess) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(PagePermissions(image->HostPointer(SectionNamed(*file, ".text")->rva)), "rw-p");
  ASSERT_TRUE(image->Protect());
  EXPECT_TRUE(image->is_protected());
  struct Row {
    const char* section;  // nullptr: the headers
    const char* permissions;
  };
  const Row rows[] = {{nullptr, "r--p"},  {".text", "r-xp"},  {".data", "rw-p"}, {".rdata", "r--p"},
                      {".edata", "r--p"}, {".idata", "rw-p"}, {".reloc", "r--p"}};
  for (const Row& row : rows) {
    const std::uint32_t rva = row.section ? SectionNamed(*file, row.section)->rva : 0;
    EXPECT_EQ(PagePermissions(image->HostPointer(rva)), row.permissions) << (row.section ? row.section : "headers");
  }
  const auto bind = image->BindImports([](std::string_view, const ImportEntry&) { return 1u; });
  ASSERT_FALSE(bind);
  EXPECT_NE(bind.error().message.find("protected"), std::string::npos) << bind.error().message;
}

// PEFIXT.EXE has no relocations; saying they were stripped makes it an image that cannot move.
TEST(PeMapping, ImageThatCannotMoveMapsAtItsBaseOnly) {
  std::vector<std::uint8_t> bytes = FixtureBytes(Fixture::kExe);
  const std::uint32_t coff = ReadU32(&bytes[0x3c]) + 4;
  bytes[coff + 18] |= kImageRelocsStripped;
  auto parsed = PeFile::Parse(bytes);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto file = std::make_shared<const PeFile>(std::move(parsed.value()));
  ASSERT_TRUE(file->fixed_base());
  auto first = MappedImage::Map(file);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->address(), file->headers().image_base);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first->host_base()), file->headers().image_base);
  const auto second = MappedImage::Map(file);
  ASSERT_FALSE(second);
  const std::string& refusal = second.error().message;
  EXPECT_NE(refusal.find("relocations are stripped and its base 0x400000 cannot be had"), std::string::npos) << refusal;
}

TEST(PeMapping, MovedImageKeepsItsMappingAndUnmapsOnce) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto mapped = MappedImage::Map(file);
  ASSERT_TRUE(mapped) << mapped.error().message;
  std::uint8_t* base = mapped->host_base();
  MappedImage moved = std::move(mapped.value());
  EXPECT_EQ(moved.host_base(), base);
  EXPECT_EQ(PagePermissions(base), "rw-p");
  { MappedImage gone = std::move(moved); }
  EXPECT_EQ(PagePermissions(base), "unmapped");
}

#if defined(__i386__)
// The image's code runs: PEFIXT.DLL's functions called directly and through their imports.
int __attribute__((stdcall)) HostBeta(int value) { return value * 10; }
int __attribute__((cdecl)) HostAlpha(int value) { return value + 1; }
int __attribute__((cdecl)) HostGamma() { return 100; }
int __attribute__((cdecl)) HostByOrdinal() { return 1000; }

TEST(PeMapping, CodeRunsOnA32BitHost) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  const auto report = image->BindImports([](std::string_view, const ImportEntry& entry) -> std::uint32_t {
    if (entry.name == "ImpAlpha") return reinterpret_cast<std::uintptr_t>(&HostAlpha);
    if (entry.name == "ImpBeta") return reinterpret_cast<std::uintptr_t>(&HostBeta);
    if (entry.name == "ImpGamma") return reinterpret_cast<std::uintptr_t>(&HostGamma);
    if (entry.by_ordinal && entry.ordinal == 7) return reinterpret_cast<std::uintptr_t>(&HostByOrdinal);
    return 0;
  });
  ASSERT_TRUE(report && report->complete());
  ASSERT_TRUE(image->Protect());
  using Add = int(__attribute__((cdecl))*)(int, int);
  using Stdcall = int(__attribute__((stdcall))*)(int, int);
  using Calls = int(__attribute__((cdecl))*)(int);
  const auto add = reinterpret_cast<Add>(*image->ExportAddress(std::string_view("fixture_add")));
  const auto stdcall = reinterpret_cast<Stdcall>(*image->ExportAddress(std::string_view("FixtureStdcall")));
  const auto calls = reinterpret_cast<Calls>(*image->ExportAddress(std::string_view("fixture_calls")));
  EXPECT_EQ(add(2, 3), 5);
  // ImpBeta(7) - fixture_helper(1), where fixture_helper reads fixture_text through a relocated pointer.
  EXPECT_EQ(stdcall(7, 1), 70 - (3 + 'f'));
  EXPECT_EQ(calls(1), 2 + 100 + 1000);
}
#endif

}  // namespace
}  // namespace kr::pe::testing
