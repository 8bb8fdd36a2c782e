// Values through the Reg* functions: types, sizes and ERROR_MORE_DATA, names, enumeration and
// deletion.
#include <cstring>
#include <string>

#include "registry_test_support.h"

namespace registry_tests {
namespace {

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Types");
  // The Multi row passes an explicit length of 6 because its text contains terminators: a, 0, b,
  // c, 0, 0. Without the length the string would end after the a.
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } const cases[] = {
      {u"Sz", REG_SZ, Bytes(std::u16string(u"KRTOUCH.DLL") + u'\0')},
      {u"Expand", REG_EXPAND_SZ, Bytes(std::u16string(u"%windir%") + u'\0')},
      {u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0bc\0\0", 6))},
      {u"Dword", REG_DWORD, {0x0A, 0x00, 0x00, 0x80}},
      {u"Binary", REG_BINARY, {0x00, 0xFF, 0x10}},
      {u"Empty", REG_BINARY, {}},
      {u"None", REG_NONE, {0x01}},
      {u"Unterminated", REG_SZ, {'a', 0}},  // stored as given: the registry does not repair strings
      {u"Other", 0x12345678, {1, 2, 3, 4, 5}},
  };
  // All values are written before the first is read back, so the second loop also shows that
  // adding a value does not disturb the ones before it.
  for (const Case& c : cases) {
    // The Empty row passes size 0, and the data pointer of an empty vector may be null. That is
    // accepted; only a null pointer with a size above 0 is refused.
    ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    DWORD type = 0xDEAD;
    // Large enough for the longest row, KRTOUCH.DLL with its terminator at 24 bytes.
    BYTE data[32];
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::vector<BYTE>(data, data + size), c.data);
  }
}

TEST_F(RegistryTest, QueryReportsSizesAndMoreData) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Sizes");
  const BYTE stored[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, stored, sizeof stored), ERROR_SUCCESS);
  // A size without a buffer is a question and succeeds, while a buffer that is too small, even one
  // of 0 bytes, gives ERROR_MORE_DATA. In both cases the size comes back as the 8 bytes needed, so
  // a caller can allocate and ask again.
  struct Case {
    const char* what;
    bool with_buffer;
    bool with_size;
    DWORD size_before;
    LONG result;
    DWORD size_after;
    bool data_written;
  } const cases[] = {
      {"size only", false, true, 0, ERROR_SUCCESS, 8, false},
      {"exact buffer", true, true, 8, ERROR_SUCCESS, 8, true},
      {"large buffer", true, true, 64, ERROR_SUCCESS, 8, true},
      {"one byte short", true, true, 7, ERROR_MORE_DATA, 8, false},
      {"empty buffer", true, true, 0, ERROR_MORE_DATA, 8, false},
      {"neither: existence and type only", false, false, 0, ERROR_SUCCESS, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE buffer[64];
    // The fill differs from all the stored bytes 1 to 8, so the comparison below can match only if
    // the call copied the data.
    std::memset(buffer, 0xEE, sizeof buffer);
    DWORD size = c.size_before;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Blob", nullptr, &type, c.with_buffer ? buffer : nullptr,
                               c.with_size ? &size : nullptr),
              c.result);
    EXPECT_EQ(type, DWORD{REG_BINARY}) << "the type is reported whenever the value exists";
    if (c.with_size) {
      EXPECT_EQ(size, c.size_after);
    }
    EXPECT_EQ(std::memcmp(buffer, stored, sizeof stored) == 0, c.data_written);
  }
  // For a missing value neither output is written: the dummy type and the size of 64 must both
  // come back unchanged.
  DWORD type = 0xDEAD, size = 64;
  BYTE buffer[64];
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, 0xDEADu);
  EXPECT_EQ(size, 64u);
}

TEST_F(RegistryTest, ValueNamesFoldCaseAndANullNameIsTheDefaultValue) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Names");
  SetDword(key, u"Index", 1);
  SetDword(key, u"Other", 2);
  SetDword(key, u"INDEX", 3);  // the same value: keeps its first spelling and its place
  // A null name and an empty one mean the same value: it is set through null here, read through
  // the empty string below and enumerated under an empty name.
  SetDword(key, nullptr, 4);
  // The size needs no reset between the two queries, because a successful query of a DWORD leaves
  // 4 in it.
  DWORD number = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"index", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 4u);
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Index", u"Other", u""}));
}

TEST_F(RegistryTest, EnumValueReportsNamesDataAndTheirSizes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Enum");
  SetString(key, u"Dll", u"KRTOUCH.DLL");  // 24 bytes with the terminator
  // The two sizes follow different rules. The name is counted in characters and returned without
  // its terminator, so Dll needs 4 and reports 3; the data is counted in bytes and includes the
  // terminator stored with it, so 24 goes in and out. If only the data is too short, the name is
  // still written and the size needed is reported.
  struct Case {
    const char* what;
    DWORD index;
    DWORD name_chars;
    DWORD data_size;
    LONG result;
    DWORD name_chars_after;
    DWORD data_size_after;
    const char16_t* name_after;
  } const cases[] = {
      {"everything fits", 0, 4, 24, ERROR_SUCCESS, 3, 24, u"Dll"},
      {"name without room for the terminator", 0, 3, 24, ERROR_MORE_DATA, 3, 24, u"###"},
      {"data one byte short", 0, 4, 23, ERROR_MORE_DATA, 3, 24, u"Dll"},
      {"past the end", 1, 4, 24, ERROR_NO_MORE_ITEMS, 4, 24, u"###"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three marks and a terminator fill the array exactly, just as Dll does, so an untouched name
    // is easy to tell from a written one.
    WCHAR name[4] = u"###";
    BYTE data[32] = {};
    DWORD name_chars = c.name_chars, data_size = c.data_size, type = 0;
    EXPECT_EQ(RegEnumValueW(key, c.index, name, &name_chars, nullptr, &type, data, &data_size), c.result);
    EXPECT_EQ(name_chars, c.name_chars_after);
    EXPECT_EQ(data_size, c.data_size_after);
    EXPECT_EQ(std::u16string(name), c.name_after);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(type, DWORD{REG_SZ});
      EXPECT_EQ(std::vector<BYTE>(data, data + data_size), Bytes(std::u16string(u"KRTOUCH.DLL") + u'\0'));
    }
  }
}

TEST_F(RegistryTest, DeleteValueRemovesOneValueAndKeepsTheOrderOfTheRest) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Delete");
  for (const char16_t* name : {u"a", u"b", u"c"}) SetDword(key, name, 1);
  EXPECT_EQ(RegDeleteValueW(key, u"B"), ERROR_SUCCESS);
  // The first call removed the value under its other spelling, so the same name is now missing.
  EXPECT_EQ(RegDeleteValueW(key, u"b"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_FILE_NOT_FOUND);  // no default value was set
  // A value set again after its deletion is a new one and goes to the end, which gives a, c, b.
  SetDword(key, u"b", 2);
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"a", u"c", u"b"}));
}

}  // namespace
}  // namespace registry_tests
