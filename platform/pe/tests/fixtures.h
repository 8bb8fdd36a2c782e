// The fixture images of tests/fixtures, read and parsed once per test program, and small helpers
// shared by the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pe/mapped_image.h"
#include "pe/pe_image.h"

namespace kr::pe::testing {

enum class Fixture { kDll, kExe };  // PEFIXT.DLL, PEFIXT.EXE

const std::vector<std::uint8_t>& FixtureBytes(Fixture fixture);
// The parsed fixture; fails the test and returns nullptr when it does not parse.
std::shared_ptr<const PeFile> ParsedFixture(Fixture fixture);

// The RVA of the COFF function symbol `name` ("_fixture_add"), or 0 when there is none.
std::uint32_t SymbolRva(const PeFile& file, std::string_view name);
// The section named `name`, or nullptr.
const Section* SectionNamed(const PeFile& file, std::string_view name);
// The file offset that holds `rva`; 0 when no section's file data holds it.
std::uint32_t FileOffsetOf(const PeFile& file, std::uint32_t rva);

std::uint32_t ReadU32(const std::uint8_t* p);
std::string HexText(std::uint32_t value);  // "0x1be4"

}  // namespace kr::pe::testing
