// The test program stands in for the machine: it defines the registry the Reg* functions use.
#include "registry_test_support.h"

namespace registry_tests {

// What CurrentRegistry hands out. The fixture's destructor sets it back to null, so the Reg*
// functions must not be called after that.
sim::Registry* current = nullptr;

// Writes the low byte of each character first, as registry strings are stored: 'a' becomes 61 00.
// No terminator is added; the caller includes it in the text.
std::vector<BYTE> Bytes(std::u16string_view text_with_terminator) {
  std::vector<BYTE> bytes;
  for (char16_t c : text_with_terminator) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

// Closes the tracked handles while `current` is still set, since RegCloseKey needs it. Whatever is
// still counted afterwards was opened by a call that did not give it back.
RegistryTest::~RegistryTest() {
  for (HKEY key : opened) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(registry.OpenHandleCount(), 0u) << "a call left a handle open";
  current = nullptr;
}

HKEY RegistryTest::Create(HKEY parent, const char16_t* path, DWORD options) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, options, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  if (key) opened.push_back(key);
  return key;
}

HKEY RegistryTest::Open(HKEY parent, const char16_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(parent, path, 0, KEY_READ, &key), ERROR_SUCCESS);
  if (key) opened.push_back(key);
  return key;
}

void RegistryTest::SetString(HKEY key, const char16_t* name, std::u16string_view text) {
  // The stored size includes the terminator: "ab" is written as 6 bytes.
  const std::vector<BYTE> data = Bytes(std::u16string(text) + u'\0');
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
}

void RegistryTest::SetDword(HKEY key, const char16_t* name, DWORD number) {
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
}

std::vector<std::u16string> RegistryTest::SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Reset on each pass, because the call replaces it with the name's length. 256 is the longest
    // key name, 255, plus the terminator.
    DWORD chars = 256;
    const LONG result = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return names;
    EXPECT_EQ(result, ERROR_SUCCESS);
    // Without this return, an error that does not depend on the index would repeat forever.
    if (result != ERROR_SUCCESS) return names;
    names.emplace_back(name, chars);
  }
}

std::vector<std::u16string> RegistryTest::ValueNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    const LONG result = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return names;
    EXPECT_EQ(result, ERROR_SUCCESS);
    if (result != ERROR_SUCCESS) return names;
    names.emplace_back(name, chars);
  }
}

// Closes its handle at once and does not track it, so a test may delete the key afterwards. An
// error other than "not found" fails the test.
bool RegistryTest::Exists(HKEY parent, const char16_t* path) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExW(parent, path, 0, 0, &key);
  if (key) RegCloseKey(key);
  EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) << result;
  return result == ERROR_SUCCESS;
}

}  // namespace registry_tests

namespace sim {
Registry& CurrentRegistry() { return *registry_tests::current; }
}  // namespace sim
