// .reg files: a file with every construct, each kind of malformed line, errors found while
// applying, reading from disk, the dumper's layout, and the round trip dump -> load.
#include <filesystem>
#include <fstream>
#include <string>

#include "registry/reg_file.h"
#include "registry/text_encoding.h"
#include "registry_test_support.h"

namespace registry_tests {
namespace {

using sim::RegistryKeySnapshot;
using sim::RegistryValue;

// The terminating null is part of the stored data, just as the loader stores it for quoted text,
// so a comparison against a value without it would fail.
RegistryValue Sz(std::u16string name, std::u16string_view text) {
  return {std::move(name), REG_SZ, Bytes(std::u16string(text) + u'\0')};
}
// Least significant byte first: 10 becomes 0A 00 00 00.
RegistryValue Dword(std::u16string name, DWORD n) {
  return {std::move(name), REG_DWORD, {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)}};
}

// The conversion result is dereferenced unchecked, so the argument must be valid UTF-8. FF FE is
// the byte-order mark of UTF-16LE.
std::string Utf16LeFile(std::string_view utf8) {
  const std::u16string wide = *sim::registry_detail::Utf8ToUtf16(utf8);
  std::string bytes = "\xFF\xFE";
  for (BYTE b : sim::registry_detail::ToUtf16LeBytes(wide)) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The search resumes after the inserted text. Turning "\n" into "\r\n" would otherwise find the
// same "\n" again and never end. `from` must not be empty, for the same reason.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

constexpr std::string_view kGoodFile = R"(REGEDIT4
; drivers of the platform
   ; an indented comment

[HKEY_LOCAL_MACHINE\Drivers\HID\LoadClients\Default\Default\13_4\KrTouch]
"Dll"="KRTOUCH.DLL"
@="say \"hi\" to C:\\dir; not a comment"
"IdleRate"=dword:0000000a
"Short"=dword:1F
"Blob"=hex:00,01,\
  fe,\
  ff
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Expand"=hex(2):25,00,00,00
"Qword"=hex(b):01,02,03,04,05,06,07,08
"Spaced" = hex: 0a , b
"EmptyBinary"=hex:
"Grüße"="Ünïcode"
"Gone"="x"
"Gone"=-

[HKLM\Drivers\Old]

[hkcu\ControlPanel\]
"Sound"=dword:00000001

[HKEY_LOCAL_MACHINE\Drivers\Doomed\Child]
"x"="y"
[-HKEY_LOCAL_MACHINE\Drivers\Doomed]
)";

// Values stand in the order of their lines in kGoodFile, since comparing snapshots is sensitive to
// order. "Gone" is absent because the file sets it and then deletes it. Texts with inner nulls
// pass their length, as the string would otherwise stop at the first null: the ten bytes of
// "Multi" are the five units a, 0, b, 0, 0. The type of "Qword" is 11 because hex(b) gives the
// type number in hex.
RegistryKeySnapshot ExpectedKrTouch() {
  return {u"KrTouch",
          false,
          {Sz(u"Dll", u"KRTOUCH.DLL"),
           Sz(u"", u"say \"hi\" to C:\\dir; not a comment"),
           Dword(u"IdleRate", 10),
           Dword(u"Short", 0x1F),
           {u"Blob", REG_BINARY, {0x00, 0x01, 0xFE, 0xFF}},
           {u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0b\0\0", 5))},
           {u"Expand", REG_EXPAND_SZ, Bytes(std::u16string(u"%\0", 2))},
           {u"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
           {u"Spaced", REG_BINARY, {0x0A, 0x0B}},
           {u"EmptyBinary", REG_BINARY, {}},
           Sz(u"Grüße", u"Ünïcode")},
          {}};
}

TEST_F(RegistryTest, LoaderReadsEveryConstructInEveryEncoding) {
  const std::string file(kGoodFile);
  // Variants of one text that must all load to the same tree. Each goes into its own empty
  // registry, so a variant that loads nothing cannot pass on the keys of the one before.
  const std::pair<const char*, std::string> encodings[] = {
      {"UTF-8, LF", file},
      {"CRLF", ReplaceAll(file, "\n", "\r\n")},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + file},
      {"UTF-16LE", Utf16LeFile(file)},
      {"version 5 header", ReplaceAll(file, "REGEDIT4", "Windows Registry Editor Version 5.00")},
  };
  for (const auto& [what, text] : encodings) {
    SCOPED_TRACE(what);
    sim::Registry loaded;
    const kr::Status loaded_ok = sim::LoadRegText(loaded, "good.reg", text);
    ASSERT_TRUE(loaded_ok) << loaded_ok.error().Describe();
    EXPECT_EQ(loaded.Snapshot(HKEY_LOCAL_MACHINE, u"Drivers\\HID\\LoadClients\\Default\\Default\\13_4\\KrTouch"),
              ExpectedKrTouch());
    const auto drivers = loaded.Snapshot(HKEY_LOCAL_MACHINE, u"Drivers");
    ASSERT_TRUE(drivers.has_value());
    // HID and Old remain. Doomed was created through its Child key and then removed by the [-...]
    // line, which takes the subkeys along.
    ASSERT_EQ(drivers->subkeys.size(), 2u) << "the deleted key is gone";
    EXPECT_EQ(drivers->subkeys[1], (RegistryKeySnapshot{u"Old", false, {}, {}}));
    // The file spells this key [hkcu\ControlPanel\], so this also checks the lower-case short root
    // name and the ignored trailing backslash.
    EXPECT_EQ(loaded.Snapshot(HKEY_CURRENT_USER, u"ControlPanel"),
              (RegistryKeySnapshot{u"ControlPanel", false, {Dword(u"Sound", 1)}, {}}));
  }
}

// Most cases put a valid [HKLM\A] line before the bad one, so a loader that applied edits as it
// read them would leave key A behind. All cases share the fixture's registry, which must therefore
// still be empty after each.
TEST_F(RegistryTest, LoaderRejectsMalformedLinesAndLoadsNothingOfTheFile) {
  struct Case {
    std::string text;
    // Counted from 1, and the physical line of the error: the "zz" case expects 5, where the
    // continued hex list breaks, not 3, where its value starts.
    std::size_t line;
    // Only a part of the message, so that the wording around it can change without touching the
    // table.
    const char* fragment;
  } const cases[] = {
      {"", 1, "first line must be REGEDIT4"},
      {"REGEDIT5\n[HKLM\\A]\n", 1, "first line must be REGEDIT4"},
      {"REGEDIT4\n[HKLM\\A]\n# note\n", 3, "'#' does not start a comment"},
      {"REGEDIT4\n\"v\"=dword:1\n", 2, "before the first [key] line"},
      {"REGEDIT4\n[HKLM\\A]\nDll=\"x\"\n", 3, "expected a [key] line"},
      {"REGEDIT4\n[HKLM\\A]\n[HKLM\\B\n", 3, "no closing ']'"},
      {"REGEDIT4\n[HKLM\\A]\n[HKLM\\B] x\n", 3, "after the key line's closing ']'"},
      {"REGEDIT4\n[HKLM\\A]\n[HKEY_CLASSES_ROOT\\B]\n", 3, "unknown root key 'HKEY_CLASSES_ROOT'"},
      {"REGEDIT4\n[HKLM\\A]\n[HKLM\\\\B]\n", 3, "bad key path: the path starts with '\\'"},
      {"REGEDIT4\n[HKLM\\A]\n[HKLM\\B\\\\C]\n", 3, "bad key path: the path has an empty key name"},
      {"REGEDIT4\n[HKLM\\A]\n[HKLM\\" + std::string(256, 'k') + "]\n", 3, "longer than 255 characters"},
      {"REGEDIT4\n[HKLM\\A]\n[-HKCU]\n", 3, "a root key cannot be deleted"},
      {"REGEDIT4\n[-HKLM\\A]\n\"v\"=\"x\"\n", 3, "below a [-key] deletion"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"\n", 3, "expected '=' after the value name"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"x\n", 3, "the string has no closing '\"'"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"a\\nb\"\n", 3, "unknown escape '\\n'"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"x\" ; note\n", 3, "unexpected text after the value: '; note'"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"\xC3\x28\"\n", 3, "the string is not valid UTF-8"},
      {"REGEDIT4\n[HKLM\\A]\n[HKLM\\\xC0\xAF]\n", 3, "the key path is not valid UTF-8"},  // overlong '/'
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=dword:\n", 3, "dword: needs 1 to 8 hex digits"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=dword:123456789\n", 3, "dword: needs 1 to 8 hex digits"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=dword:0000000g\n", 3, "unexpected text after the value: 'g'"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=qword:1\n", 3, "unknown value data"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,,02\n", 3, "expected a hex byte, found ',02'"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01 02\n", 3, "expected ',' between hex bytes"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:123\n", 3, "hex byte '123' has more than 2 digits"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,\n", 3, "the hex list ends with ','"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,\\\n  02,\\\n  zz\n", 5, "expected a hex byte, found 'zz'"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,\\", 3, "continues past the end of the file"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex(:01\n", 3, "hex(N): needs 1 to 8 hex digits"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex(7:01\n", 3, "expected '):'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const kr::Status loaded = sim::LoadRegText(registry, "bad.reg", c.text);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().file, "bad.reg");
    EXPECT_EQ(loaded.error().file_line, c.line);
    EXPECT_NE(loaded.error().message.find(c.fragment), std::string::npos) << loaded.error().message;
    // The root itself still exists, so the expected result is an empty snapshot carrying its name,
    // not nullopt.
    EXPECT_EQ(registry.Snapshot(HKEY_LOCAL_MACHINE), (RegistryKeySnapshot{u"HKEY_LOCAL_MACHINE", false, {}, {}}));
  }
  // The one case here that pins the whole text: file, line and message joined by colons.
  EXPECT_EQ(sim::LoadRegText(registry, "bad.reg", "REGEDIT4\n#\n").error().Describe(),
            "bad.reg:2: '#' does not start a comment in a .reg file; use ';'");
}

TEST_F(RegistryTest, LoaderNamesTheLineThatTheRegistryRefuses) {
  Create(HKEY_LOCAL_MACHINE, u"Active", REG_OPTION_VOLATILE);
  const kr::Status loaded =
      sim::LoadRegText(registry, "platform.reg", "REGEDIT4\n[HKLM\\Fine]\n\"v\"=dword:1\n\n[HKLM\\Active\\Child]\n");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().file_line, 5u);
  EXPECT_NE(loaded.error().message.find("non-volatile below a volatile key"), std::string::npos)
      << loaded.error().message;
  // Fine comes before the refused edit, yet must not appear: Apply meets the error on its trial
  // copy and never reaches the live tree.
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"Fine"));
}

TEST_F(RegistryTest, LoaderReadsFilesFromDisk) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "registry_loader_test.reg";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is loaded.
  std::ofstream(path, std::ios::binary) << "REGEDIT4\n[HKLM\\FromDisk]\n\"v\"=dword:2\n";
  EXPECT_TRUE(sim::LoadRegFile(registry, path));
  // Removing the file here also sets up the second half of the test, which loads the same path
  // again and expects a missing file.
  std::filesystem::remove(path);
  EXPECT_EQ(registry.Snapshot(HKEY_LOCAL_MACHINE, u"FromDisk")->values, std::vector<RegistryValue>{Dword(u"v", 2)});

  const kr::Status missing = sim::LoadRegFile(registry, path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().file_line, 0u);
  EXPECT_EQ(missing.error().file, path.string());
  EXPECT_EQ(missing.error().Describe(), path.string() + ": cannot read the file");
}

// A file loaded again is read again: rewritten at once with as many bytes, or broken, the next
// load takes what it holds now, into every registry that loads it.
TEST_F(RegistryTest, LoaderTakesWhatTheFileHoldsAtEachLoad) {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "registry_reload_test.reg";
  // The step from 2 to 3 keeps the file's size, so a change could not be noticed by size alone.
  // The repeated 3 checks that unchanged content still reaches a fresh registry.
  for (const char* value : {"dword:2", "dword:3", "dword:3"}) {
    SCOPED_TRACE(value);
    std::ofstream(path, std::ios::binary) << "REGEDIT4\n[HKLM\\Reloaded]\n\"v\"=" << value << "\n";
    sim::Registry fresh;
    EXPECT_TRUE(sim::LoadRegFile(fresh, path));
    // "dword:" fills indexes 0 to 5, so index 6 is the digit.
    const DWORD want = value[6] == '2' ? 2 : 3;
    EXPECT_EQ(fresh.Snapshot(HKEY_LOCAL_MACHINE, u"Reloaded")->values, std::vector<RegistryValue>{Dword(u"v", want)});
  }
  std::ofstream(path, std::ios::binary) << "REGEDIT4\n[HKLM\\Reloaded]\n\"v\"=dword:zz\n";
  sim::Registry broken;
  const kr::Status loaded = sim::LoadRegFile(broken, path);
  std::filesystem::remove(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().file_line, 3u);
  EXPECT_FALSE(broken.Snapshot(HKEY_LOCAL_MACHINE, u"Reloaded").has_value());
}

TEST_F(RegistryTest, DumperWritesRegeditLayout) {
  HKEY drivers = Create(HKEY_LOCAL_MACHINE, u"Drivers");
  SetString(drivers, u"Dll", u"KRCLASS.DLL");
  SetDword(drivers, u"Count", 2);
  const BYTE two[] = {1, 2};
  // A null name sets the key's default value, which the dump writes as @ without quotes.
  ASSERT_EQ(RegSetValueExW(drivers, nullptr, 0, REG_BINARY, two, 2), ERROR_SUCCESS);
  // The dump marks a volatile key only with a comment line, which the loader skips; loading this
  // dump would create Sub as non-volatile.
  HKEY sub = Create(drivers, u"Sub", REG_OPTION_VOLATILE);
  // Three UTF-16 units, a and two nulls, make the 6 bytes passed below.
  const std::vector<BYTE> multi = Bytes(std::u16string(u"a\0\0", 3));
  ASSERT_EQ(RegSetValueExW(sub, u"M", 0, REG_MULTI_SZ, multi.data(), 6), ERROR_SUCCESS);
  // The path ends in a backslash on purpose: it must be accepted and must not show up in the key
  // lines.
  EXPECT_EQ(sim::DumpRegKey(registry, HKEY_LOCAL_MACHINE, u"Drivers\\"),
            "REGEDIT4\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Drivers]\n"
            "\"Dll\"=\"KRCLASS.DLL\"\n"
            "\"Count\"=dword:00000002\n"
            "@=hex:01,02\n"
            "\n"
            "; volatile\n"
            "[HKEY_LOCAL_MACHINE\\Drivers\\Sub]\n"
            "\"M\"=hex(7):61,00,00,00,00,00\n");
  EXPECT_FALSE(sim::DumpRegKey(registry, HKEY_LOCAL_MACHINE, u"Missing").has_value());
}

// Values and names that stress the dumper: what "text" cannot carry must come back byte for byte.
void FillAwkwardTree(sim::Registry& registry) {
  using Kind = sim::RegistryEdit::Kind;
  // The ']' inside the name checks that the loader does not end the key at the first bracket, and
  // the space at the end checks that it is not trimmed away.
  const std::u16string key = u"Drivers\\Ünïcode ]key\\ padded ";
  std::vector<BYTE> long_binary(200);
  // The cast keeps the low byte, so the pattern wraps: i = 37 gives 259, stored as 3. At 200 bytes
  // the list must be split over several lines.
  for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<BYTE>(i * 7);
  // Several REG_SZ entries cannot be written as quoted text: one lacks its terminator, one has a
  // null inside, one has 3 bytes and so half a unit, one holds a lone surrogate, which has no
  // UTF-8 form, and one has no bytes at all. ShortDword likewise has too few bytes for dword:. For
  // the name of 70 characters, the quotes, '=' and "hex:" bring the line to 77 columns, and "01,\"
  // would make it 81.
  const RegistryValue values[] = {
      Sz(u"Quote\"Back\\slash", u"C:\\a \"b\""),
      Sz(u"", u"default"),
      Sz(u"Emoji", u"\U0001F600"),
      Sz(u"LineBreak", u"two\nlines"),
      {u"Unterminated", REG_SZ, Bytes(u"abc")},
      {u"InnerNull", REG_SZ, Bytes(std::u16string(u"a\0b\0", 4))},
      {u"OddLength", REG_SZ, {'a', 0, 'b'}},
      {u"LoneSurrogate", REG_SZ, Bytes(std::u16string(u"\xD800\0", 2))},
      {u"EmptySz", REG_SZ, {}},
      {u"ShortDword", REG_DWORD, {1, 2}},
      Dword(u"Dword", 0xDEADBEEF),
      {u"Long", REG_BINARY, long_binary},
      {std::u16string(70, u'n'), REG_BINARY, {1, 2, 3}},  // the first byte wraps to the next line
      {u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"x\0y\0\0", 5))},
      {u"Expand", REG_EXPAND_SZ, Bytes(std::u16string(u"%p%\0", 4))},
      {u"None", REG_NONE, {}},
      {u"Custom", 0x1234ABCD, {9}},
  };
  // A key without values has only its key line in the dump, and must survive the round trip as
  // well.
  std::vector<sim::RegistryEdit> edits{{Kind::kCreateKey, HKEY_LOCAL_MACHINE, u"Empty", {}}};
  for (const RegistryValue& value : values) edits.push_back({Kind::kSetValue, HKEY_LOCAL_MACHINE, key, value});
  edits.push_back({Kind::kSetValue, HKEY_LOCAL_MACHINE, u"Drivers\\Second", Dword(u"Order", 1)});
  edits.push_back({Kind::kSetValue, HKEY_CURRENT_USER, u"Panel", Sz(u"Mode", u"calibrate")});
  // An empty path puts the value on the root key itself.
  edits.push_back({Kind::kSetValue, HKEY_CURRENT_USER, u"", Dword(u"OnRoot", 3)});
  // Apply is needed here rather than SetValueEx, which would refuse the 2-byte REG_DWORD with
  // ERROR_INVALID_PARAMETER.
  ASSERT_EQ(registry.Apply(edits).code, ERROR_SUCCESS);
}

TEST_F(RegistryTest, DumpLoadsBackToAnEqualTree) {
  FillAwkwardTree(registry);
  const std::string dump = sim::DumpRegistry(registry);
  sim::Registry loaded;
  const kr::Status loaded_ok = sim::LoadRegText(loaded, "dump.reg", dump);
  ASSERT_TRUE(loaded_ok) << loaded_ok.error().Describe() << "\n" << dump;
  // The comparison covers order and volatility too. It can hold because the tree was built by
  // Apply, which creates only non-volatile keys, as the loader does.
  EXPECT_EQ(loaded.Snapshot(HKEY_LOCAL_MACHINE), registry.Snapshot(HKEY_LOCAL_MACHINE)) << dump;
  EXPECT_EQ(loaded.Snapshot(HKEY_CURRENT_USER), registry.Snapshot(HKEY_CURRENT_USER)) << dump;
  // Dumping the loaded copy must give the same text, so neither the order nor the chosen notation
  // may drift from one round to the next.
  EXPECT_EQ(sim::DumpRegistry(loaded), dump);
  EXPECT_EQ(dump.find('\0'), std::string::npos) << "a null inside a string is written as hex(1):";
  for (std::size_t start = 0, end; start < dump.size(); start = end + 1) {
    end = dump.find('\n', start);
    // The length leaves out the newline. The limit suits this tree; a much longer name or text
    // added above could exceed it, since only hex lists are shown to wrap.
    EXPECT_LE(end - start, 80u) << dump.substr(start, end - start);
  }
}

}  // namespace
}  // namespace registry_tests
