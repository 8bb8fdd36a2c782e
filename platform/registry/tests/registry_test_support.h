// Shared by the registry's tests: a fresh registry per test behind the Reg* functions, and short
// forms of the calls the tests make over and over.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/registry.h"
#include "windows.h"

namespace registry_tests {

// The registry sim::CurrentRegistry() hands to the Reg* functions.
extern sim::Registry* current;

std::vector<BYTE> Bytes(std::u16string_view text_with_terminator);

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { current = &registry; }
  ~RegistryTest() override;

  // Create or open through the API; the fixture closes the handle at the end of the test.
  HKEY Create(HKEY parent, const char16_t* path, DWORD options = REG_OPTION_NON_VOLATILE);
  HKEY Open(HKEY parent, const char16_t* path);
  void SetString(HKEY key, const char16_t* name, std::u16string_view text);
  void SetDword(HKEY key, const char16_t* name, DWORD number);
  // Every subkey or value name by enumeration, in order.
  std::vector<std::u16string> SubkeyNames(HKEY key);
  std::vector<std::u16string> ValueNames(HKEY key);
  bool Exists(HKEY parent, const char16_t* path);

  sim::Registry registry;
  std::vector<HKEY> opened;  // closed by the fixture; tests close the handles they open themselves
};

}  // namespace registry_tests
