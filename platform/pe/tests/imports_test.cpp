// PEFIXT.DLL's imports: what the descriptors list (peimpa.def and peimpb.def made the import
// libraries; dlltool gives each name the .def's ordinal as its hint), and binding them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace kr::pe::testing {
namespace {

struct ImportRow {
  const char* dll;
  const char* name;  // "" by ordinal
  std::uint16_t hint;
  std::uint16_t ordinal;
  std::uint32_t address;  // what the resolver of the tests gives it
};

// In the file's order: PEIMPB's import by ordinal comes before its import by name.
const ImportRow kImports[] = {
    {"PEIMPA.DLL", "ImpAlpha", 1, 0, 0x11110001},
    {"PEIMPA.DLL", "ImpBeta", 2, 0, 0x11110002},
    {"PEIMPB.DLL", "", 0, 7, 0x22220007},
    {"PEIMPB.DLL", "ImpGamma", 3, 0, 0x22220003},
};

std::vector<const ImportEntry*> Flatten(const PeFile& file, std::vector<std::string>& dlls) {
  std::vector<const ImportEntry*> entries;
  for (const ImportModule& module : file.imports()) {
    for (const ImportEntry& entry : module.entries) {
      entries.push_back(&entry);
      dlls.push_back(module.dll);
    }
  }
  return entries;
}

// Answers from kImports, for the DLLs named in `known` only.
ImportResolver TableResolver(std::vector<std::string> known, std::vector<std::string>* asked) {
  return [known, asked](std::string_view dll, const ImportEntry& entry) -> std::uint32_t {
    if (asked)
      asked->push_back(std::string(dll) + "!" + (entry.by_ordinal ? "#" + std::to_string(entry.ordinal) : entry.name));
    for (const ImportRow& row : kImports) {
      bool loaded = false;
      for (const std::string& k : known) loaded |= k == row.dll;
      if (loaded && dll == row.dll && entry.name == row.name && entry.ordinal == row.ordinal) return row.address;
    }
    return 0;
  };
}

TEST(PeImports, EnumeratedInFileOrder) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> dlls;
  const auto entries = Flatten(*file, dlls);
  ASSERT_EQ(entries.size(), std::size(kImports));
  const Section* idata = SectionNamed(*file, ".idata");
  ASSERT_NE(idata, nullptr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ImportRow& row = kImports[i];
    SCOPED_TRACE(std::string(row.dll) + "!" + row.name + " #" + std::to_string(row.ordinal));
    EXPECT_EQ(dlls[i], row.dll);
    EXPECT_EQ(entries[i]->name, row.name);
    EXPECT_EQ(entries[i]->hint, row.hint);
    EXPECT_EQ(entries[i]->by_ordinal, row.ordinal != 0);
    EXPECT_EQ(entries[i]->ordinal, row.ordinal);
    EXPECT_TRUE(idata->Contains(entries[i]->iat_rva));
  }
  // The IAT directory covers exactly the slots.
  const DataDirectory& iat = file->directory(Directory::kImportAddressTable);
  for (const ImportEntry* entry : entries) {
    EXPECT_GE(entry->iat_rva, iat.rva);
    EXPECT_LE(entry->iat_rva + 4, iat.rva + iat.size);
  }
}

TEST(PeImports, BoundSlotsHoldWhatTheResolverGave) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  std::vector<std::string> asked;
  const auto report = image->BindImports(TableResolver({"PEIMPA.DLL", "PEIMPB.DLL"}, &asked));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->complete());
  EXPECT_EQ(report->bound, 4u);
  EXPECT_EQ(asked, (std::vector<std::string>{"PEIMPA.DLL!ImpAlpha", "PEIMPA.DLL!ImpBeta", "PEIMPB.DLL!#7",
                                             "PEIMPB.DLL!ImpGamma"}));
  std::vector<std::string> dlls;
  const auto entries = Flatten(*file, dlls);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(ReadU32(image->HostPointer(entries[i]->iat_rva)), kImports[i].address) << kImports[i].name;
  }
}

TEST(PeImports, UnresolvedListedAndLeftZero) {
  const auto file = ParsedFixture(Fixture::kDll);
  ASSERT_NE(file, nullptr);
  auto image = MappedImage::Map(file);
  ASSERT_TRUE(image) << image.error().message;
  const auto report = image->BindImports(TableResolver({"PEIMPA.DLL"}, nullptr));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_FALSE(report->complete());
  EXPECT_EQ(report->bound, 2u);
  std::vector<std::string> unresolved;
  for (const UnresolvedImport& u : report->unresolved) unresolved.push_back(u.Describe());
  EXPECT_EQ(unresolved, (std::vector<std::string>{"PEIMPB.DLL!#7", "PEIMPB.DLL!ImpGamma"}));
  std::vector<std::string> dlls;
  const auto entries = Flatten(*file, dlls);
  EXPECT_EQ(ReadU32(image->HostPointer(entries[2]->iat_rva)), 0u);
  EXPECT_EQ(ReadU32(image->HostPointer(entries[3]->iat_rva)), 0u);

  // Bound again once the other DLL is there: complete.
  const auto again = image->BindImports(TableResolver({"PEIMPA.DLL", "PEIMPB.DLL"}, nullptr));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->complete());
  EXPECT_EQ(ReadU32(image->HostPointer(entries[3]->iat_rva)), 0x22220003u);
}

TEST(PeImports, ExeWithAnEmptyImportTableHasNone) {
  const auto file = ParsedFixture(Fixture::kExe);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(file->directory(Directory::kImport).size, 0u);
  EXPECT_TRUE(file->imports().empty());
}

}  // namespace
}  // namespace kr::pe::testing
