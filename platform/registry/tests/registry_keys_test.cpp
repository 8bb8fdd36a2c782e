// Keys through the Reg* functions: creation and its dispositions, path rules, opening, handles,
// enumeration and deletion.
#include <functional>
#include <string>

#include "registry_test_support.h"

namespace registry_tests {
namespace {

// Placed in the disposition variable before each create; rows that expect it back assert that a
// refused call leaves the caller's variable untouched. It has to differ from both real
// dispositions.
constexpr DWORD kNoDisposition = 0xDEAD;

// The rows share one registry and run in order, so each depends on the keys made before it. The
// row for drivers\hid gets REG_OPENED_EXISTING_KEY only because creating LoadClients one row
// earlier made HID as an intermediate key. Moving a row can change its expected disposition.
TEST_F(RegistryTest, CreateGivesDispositionsAndFollowsThePathRules) {
  // One character more than the 255 that Windows allows in a single key name.
  const std::u16string long_name(256, u'x');
  struct Case {
    const char16_t* path;
    DWORD options;
    LONG result;
    DWORD disposition;
  } const cases[] = {
      {u"Drivers", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
      {u"DRIVERS", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},  // names fold case
      {u"Drivers\\HID\\LoadClients", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
      {u"drivers\\hid", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},  // made on the way
      {u"Drivers\\HID\\", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},  // trailing '\' ignored
      {u"", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},                // the root itself
      {u"\\Drivers", REG_OPTION_NON_VOLATILE, ERROR_BAD_PATHNAME, kNoDisposition},
      {u"Drivers\\\\HID", REG_OPTION_NON_VOLATILE, ERROR_BAD_PATHNAME, kNoDisposition},
      {u"\\", REG_OPTION_NON_VOLATILE, ERROR_BAD_PATHNAME, kNoDisposition},
      {long_name.c_str(), REG_OPTION_NON_VOLATILE, ERROR_INVALID_PARAMETER, kNoDisposition},
      {u"Bad\\Options", 2, ERROR_INVALID_PARAMETER, kNoDisposition},
      {u"Active", REG_OPTION_VOLATILE, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
      {u"Active\\Persistent", REG_OPTION_NON_VOLATILE, ERROR_CHILD_MUST_BE_VOLATILE, kNoDisposition},
      {u"Active\\01\\Sub", REG_OPTION_VOLATILE, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
      {u"Active\\01", REG_OPTION_NON_VOLATILE, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},  // opening is no creation
      {u"Drivers\\Temp", REG_OPTION_VOLATILE, ERROR_SUCCESS, REG_CREATED_NEW_KEY},  // volatile below persistent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    // Starts as a non-null dummy so that a refused call has to write null itself; starting from
    // null would hide a call that never touched the result.
    HKEY key = reinterpret_cast<HKEY>(1);
    DWORD disposition = kNoDisposition;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, nullptr, c.options, 0, nullptr, &key, &disposition),
              c.result);
    EXPECT_EQ(disposition, c.disposition);
    EXPECT_EQ(key != nullptr, c.result == ERROR_SUCCESS);
    if (key) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
  // A refused create must leave no intermediate key behind: Bad\Options fails because of its
  // options, and its first component, which is a legal name, must not exist either.
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Bad"));
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Active\\Persistent"));
  // Exactly two top-level keys, in creation order, show that neither the DRIVERS spelling nor a
  // refused path added an entry of its own.
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), (std::vector<std::u16string>{u"Drivers", u"Active"}));
}

TEST_F(RegistryTest, CreateKeepsVolatilityOfKeysMadeOnTheWay) {
  // One call makes three keys. The option has to reach A and B, which are only created on the way,
  // as well as C, which the path names.
  Create(HKEY_LOCAL_MACHINE, u"A\\B\\C", REG_OPTION_VOLATILE);
  const auto tree = registry.Snapshot(HKEY_LOCAL_MACHINE, u"A");
  ASSERT_TRUE(tree.has_value());
  EXPECT_TRUE(tree->is_volatile);
  EXPECT_TRUE(tree->subkeys.at(0).is_volatile);
  EXPECT_TRUE(tree->subkeys.at(0).subkeys.at(0).is_volatile);
}

TEST_F(RegistryTest, OpenFindsOnlyExistingKeysAndReopensWithAnEmptyPath) {
  // This handle refers to USB, not to Drivers, so the two table rows that use it as parent reopen
  // USB.
  HKEY drivers = Create(HKEY_LOCAL_MACHINE, u"Drivers\\USB");
  struct Case {
    HKEY parent;
    const char16_t* path;
    LONG result;
  } const cases[] = {
      {HKEY_LOCAL_MACHINE, u"Drivers\\USB", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, u"dRiVeRs\\usb", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, u"Drivers\\Missing", ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, u"Drivers\\USB\\Deeper", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, u"Drivers", ERROR_FILE_NOT_FOUND},  // the roots are separate trees
      {HKEY_LOCAL_MACHINE, u"\\Drivers", ERROR_BAD_PATHNAME},
      {drivers, u"", ERROR_SUCCESS},
      {drivers, nullptr, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    // The row's index, taken by pointer subtraction, names the case because the path may be null
    // and cannot always be printed.
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(c.parent, c.path, 0, KEY_READ, &key), c.result);
    EXPECT_EQ(key != nullptr, c.result == ERROR_SUCCESS);
    if (key) {
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
  // A reopened key is the same key under a handle of its own.
  HKEY again = Open(drivers, u"");
  EXPECT_NE(again, drivers);
  // Written through one handle and found through the other: that is the proof that two different
  // handle values lead to the same key.
  SetDword(again, u"Seen", 1);
  EXPECT_EQ(RegQueryValueExW(drivers, u"Seen", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// Each call gets one bad argument. The key has no subkeys and no value V, so an implementation
// that looked things up before checking its arguments would answer ERROR_NO_MORE_ITEMS or
// ERROR_FILE_NOT_FOUND in several rows instead of ERROR_INVALID_PARAMETER.
TEST_F(RegistryTest, ArgumentsThatMustBeGivenOrZero) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  HKEY out = nullptr;
  DWORD chars = 8, reserved = 0;
  WCHAR name[8];
  BYTE data[4] = {};
  // The lambdas capture by reference and run only in the loop below, so they see the locals and
  // the key as they are then, not as they are while the table is built.
  const std::pair<const char*, std::function<LONG()>> calls[] = {
      {"create without result", [&] { return RegCreateKeyExW(key, u"S", 0, nullptr, 0, 0, nullptr, nullptr, nullptr); }},
      {"create without path", [&] { return RegCreateKeyExW(key, nullptr, 0, nullptr, 0, 0, nullptr, &out, nullptr); }},
      {"create reserved", [&] { return RegCreateKeyExW(key, u"S", 1, nullptr, 0, 0, nullptr, &out, nullptr); }},
      {"open without result", [&] { return RegOpenKeyExW(key, u"", 0, 0, nullptr); }},
      {"open options", [&] { return RegOpenKeyExW(key, u"", 1, 0, &out); }},
      {"query reserved", [&] { return RegQueryValueExW(key, u"V", &reserved, nullptr, nullptr, nullptr); }},
      {"query data without size", [&] { return RegQueryValueExW(key, u"V", nullptr, nullptr, data, nullptr); }},
      {"set reserved", [&] { return RegSetValueExW(key, u"V", 1, REG_BINARY, data, 4); }},
      {"set size without data", [&] { return RegSetValueExW(key, u"V", 0, REG_BINARY, nullptr, 4); }},
      {"set dword of 3 bytes", [&] { return RegSetValueExW(key, u"V", 0, REG_DWORD, data, 3); }},
      {"set dword of 8 bytes", [&] { return RegSetValueExW(key, u"V", 0, REG_DWORD, data, 8); }},
      {"enum key without name", [&] { return RegEnumKeyExW(key, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr); }},
      {"enum key without size", [&] { return RegEnumKeyExW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"enum key reserved", [&] { return RegEnumKeyExW(key, 0, name, &chars, &reserved, nullptr, nullptr, nullptr); }},
      {"enum key class size", [&] { return RegEnumKeyExW(key, 0, name, &chars, nullptr, name, nullptr, nullptr); }},
      {"enum value without name", [&] { return RegEnumValueW(key, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr); }},
      {"enum value reserved", [&] { return RegEnumValueW(key, 0, name, &chars, &reserved, nullptr, nullptr, nullptr); }},
      {"enum value data no size", [&] { return RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, data, nullptr); }},
      {"delete the key itself", [&] { return RegDeleteKeyW(key, u""); }},
      {"delete without path", [&] { return RegDeleteKeyW(key, nullptr); }},
  };
  // Gives the value enumeration rows an entry at index 0, so that they cannot be refused merely
  // for having nothing to enumerate.
  SetDword(key, u"Kept", 7);
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, nullptr);
  }
  // The refused calls named subkey S and value V; neither may have appeared.
  EXPECT_EQ(SubkeyNames(key), std::vector<std::u16string>{});
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"Kept"});
  // Only the handle held by key is open. A refused create or open that had already allocated a
  // handle would raise this count.
  EXPECT_EQ(registry.OpenHandleCount(), 1u);
}

TEST_F(RegistryTest, BadHandlesAreRefusedByEveryCall) {
  HKEY closed = nullptr;
  // Opened directly instead of through the fixture's Open, which would record the handle and close
  // it again at the end of the test.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, 0, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  const HKEY bad[] = {
      nullptr,
      closed,                                      // values are never reused
      reinterpret_cast<HKEY>(ULONG_PTR{0x80000000}),  // HKEY_CLASSES_ROOT is not emulated
      reinterpret_cast<HKEY>(ULONG_PTR{0x80000003}),  // nor HKEY_USERS
      reinterpret_cast<HKEY>(ULONG_PTR{0x40000006}),  // between two handle values
      static_cast<HKEY>(INVALID_HANDLE_VALUE),
  };
  for (HKEY key : bad) {
    SCOPED_TRACE(::testing::Message() << "handle " << key);
    HKEY out = nullptr;
    WCHAR name[8];
    DWORD chars = 8;
    // A full four-byte number satisfies the REG_DWORD size rule, which leaves the handle as the
    // only reason to refuse the set call.
    const DWORD one = 1;
    EXPECT_EQ(RegCreateKeyExW(key, u"S", 0, nullptr, 0, 0, nullptr, &out, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(key, u"", 0, 0, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(key, u"S"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(key, u"V"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  }
}

TEST_F(RegistryTest, HandlesAreDistinct32BitValuesAndRootsStayOpen) {
  HKEY first = Create(HKEY_LOCAL_MACHINE, u"A");
  HKEY second = Open(HKEY_LOCAL_MACHINE, u"A");
  EXPECT_NE(first, second);
  for (HKEY key : {first, second}) {
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    EXPECT_LE(value, ULONG_PTR{0xFFFFFFFF});
    // Clearing the low four bits maps the whole range 0x80000000 to 0x8000000F to 0x80000000; for
    // example 0x80000002 becomes 0x80000000. No handle given out may fall into that range.
    EXPECT_NE(value & ~ULONG_PTR{0xF}, ULONG_PTR{0x80000000}) << "collides with the predefined roots";
  }
  // Closing a root reports success but has no effect: the Exists check below still goes through
  // the same root.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, u"A"));
}

TEST_F(RegistryTest, SubkeysEnumerateInCreationOrderWithTheirOriginalCase) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Parent");
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) Create(parent, name);
  Create(parent, u"ALPHA\\Child");  // opens Alpha, does not rename it
  EXPECT_EQ(SubkeyNames(parent), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  // Deleting and creating again is not a rename. The new key goes to the end of the order and
  // takes the new spelling, so Zeta ends up last instead of first.
  EXPECT_EQ(RegDeleteKeyW(parent, u"zeta"), ERROR_SUCCESS);
  Create(parent, u"Zeta");
  EXPECT_EQ(SubkeyNames(parent), (std::vector<std::u16string>{u"Alpha", u"mid", u"Zeta"}));
}

TEST_F(RegistryTest, EnumKeyReportsBufferSizesInCharacters) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Parent");
  Create(parent, u"Abc");
  // On input the size counts the terminator, on success it comes back without it: 4 goes in and 3
  // comes out for Abc. On failure it stays as given and does not report the size needed, which the
  // row with 0 shows, since 0 remains 0.
  struct Case {
    DWORD index;
    DWORD buffer_chars;
    LONG result;
    DWORD chars_after;
    const char16_t* name_after;
  } const cases[] = {
      {0, 4, ERROR_SUCCESS, 3, u"Abc"},          // the terminator fits exactly
      {0, 100, ERROR_SUCCESS, 3, u"Abc"},
      {0, 3, ERROR_MORE_DATA, 3, u"#######"},    // no room for the terminator: nothing written
      {0, 0, ERROR_MORE_DATA, 0, u"#######"},
      {1, 100, ERROR_NO_MORE_ITEMS, 100, u"#######"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << ", buffer " << c.buffer_chars);
    // Seven marks and a terminator fill the array, so a buffer the call left alone reads back as
    // the full string of marks.
    WCHAR name[8] = u"#######";
    DWORD chars = c.buffer_chars;
    // Both halves start at 1, so the zero found after a success must have been written by the
    // call.
    FILETIME written{1, 1};
    EXPECT_EQ(RegEnumKeyExW(parent, c.index, name, &chars, nullptr, nullptr, nullptr, &written), c.result);
    EXPECT_EQ(chars, c.chars_after);
    EXPECT_EQ(std::u16string(name), c.name_after);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(written.dwLowDateTime | written.dwHighDateTime, 0u);
    }
  }
  WCHAR key_class[4] = u"xyz";
  DWORD class_chars = 4;
  WCHAR name[8];
  DWORD chars = 8;
  // The class is reported as an empty string: the terminator overwrites the x, and the length
  // comes back as 0.
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, key_class, &class_chars, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(key_class), u"");
  EXPECT_EQ(class_chars, 0u);
  // The previous call left 3 here, which is too small for Abc and its terminator. Without the
  // reset the name would cause ERROR_MORE_DATA and hide what is tested, namely that the class size
  // of 0 left by that same call has no room for a terminator.
  chars = 8;
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, key_class, &class_chars, nullptr), ERROR_MORE_DATA)
      << "no room for the class's terminator";
}

TEST_F(RegistryTest, DeleteRemovesTheWholeSubtreeAndDeadensItsHandles) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Parent");
  HKEY sibling = Create(parent, u"Sibling");
  HKEY top = Create(parent, u"Doomed");
  // Two levels below top, so the checks also cover a handle to a descendant that the delete call
  // never names.
  HKEY leaf = Create(top, u"Child\\Leaf");
  SetDword(leaf, u"V", 1);
  // Desktop Windows refuses to delete a key that still has subkeys; here the whole subtree is
  // expected to go in one call, found regardless of case.
  EXPECT_EQ(RegDeleteKeyW(parent, u"doomed"), ERROR_SUCCESS);

  EXPECT_FALSE(Exists(parent, u"Doomed"));
  EXPECT_EQ(SubkeyNames(parent), std::vector<std::u16string>{u"Sibling"});
  // These handles are still open, which is why the expected error is ERROR_KEY_DELETED and not the
  // ERROR_INVALID_HANDLE of a closed one.
  for (HKEY dead : {top, leaf}) {
    HKEY out = nullptr;
    WCHAR name[8];
    DWORD chars = 8;
    const DWORD one = 1;
    EXPECT_EQ(RegQueryValueExW(dead, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(dead, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(dead, u"New", 0, nullptr, 0, 0, nullptr, &out, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(dead, u"", 0, 0, &out), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(dead, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueW(dead, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValueW(dead, u"V"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(dead, u"Child"), ERROR_KEY_DELETED);
  }
  // A key made again under the old name is a new key: the old handles stay dead.
  Create(parent, u"Doomed\\Child\\Leaf");
  EXPECT_EQ(RegQueryValueExW(leaf, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  // The sibling's key is alive and merely has no value V, so a plain not-found error shows that
  // the deletion did not spread sideways.
  EXPECT_EQ(RegQueryValueExW(sibling, u"V", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteKeyW(parent, u"Missing"), ERROR_FILE_NOT_FOUND);
  // With a path of several components only the last one is deleted, together with what is below
  // it; Doomed itself stays.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Parent\\Doomed\\Child"), ERROR_SUCCESS);
  EXPECT_TRUE(Exists(parent, u"Doomed"));
  EXPECT_FALSE(Exists(parent, u"Doomed\\Child"));
}

}  // namespace
}  // namespace registry_tests
