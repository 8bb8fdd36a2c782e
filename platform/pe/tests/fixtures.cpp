#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace kr::pe::testing {
namespace {

const char* PathOf(Fixture fixture) { return fixture == Fixture::kDll ? PE_FIXTURE_DLL : PE_FIXTURE_EXE; }

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return bytes;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

}  // namespace

const std::vector<std::uint8_t>& FixtureBytes(Fixture fixture) {
  static const std::map<Fixture, std::vector<std::uint8_t>> files = {{Fixture::kDll, ReadFile(PathOf(Fixture::kDll))},
                                                                     {Fixture::kExe, ReadFile(PathOf(Fixture::kExe))}};
  const auto& bytes = files.at(fixture);
  EXPECT_FALSE(bytes.empty()) << "cannot read " << PathOf(fixture);
  return bytes;
}

std::shared_ptr<const PeFile> ParsedFixture(Fixture fixture) {
  static std::map<Fixture, std::shared_ptr<const PeFile>> parsed;
  auto& entry = parsed[fixture];
  if (!entry) {
    auto file = PeFile::Parse(FixtureBytes(fixture));
    if (!file) {
      ADD_FAILURE() << PathOf(fixture) << " does not parse: " << file.error().message;
      return nullptr;
    }
    entry = std::make_shared<const PeFile>(std::move(file.value()));
  }
  return entry;
}

std::uint32_t SymbolRva(const PeFile& file, std::string_view name) {
  for (const FunctionSymbol& symbol : file.symbols().functions()) {
    if (symbol.name == name) return symbol.rva;
  }
  return 0;
}

const Section* SectionNamed(const PeFile& file, std::string_view name) {
  for (const Section& section : file.sections()) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

std::uint32_t FileOffsetOf(const PeFile& file, std::uint32_t rva) {
  const Section* section = file.SectionAt(rva);
  if (!section || rva - section->rva >= section->file_size) return 0;
  return section->file_offset + (rva - section->rva);
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

std::string HexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

}  // namespace kr::pe::testing
