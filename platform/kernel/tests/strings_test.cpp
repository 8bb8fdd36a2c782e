// The wide-string runtime: wsprintfW conversions and the wcs functions.
// The host's <string> must come first: it binds std::wcstol to the C library's before the
// runtime's WCHAR overloads exist. Then the whole runtime is visible, as target code sees it.
#include <gtest/gtest.h>

#include <string>

#undef KR_PLATFORM_SIDE
#include <windows.h>

namespace {

std::u16string Format(const WCHAR* fmt, auto... args) {
  WCHAR buf[1024];
  int n = wsprintfW(buf, fmt, args...);
  EXPECT_EQ(static_cast<size_t>(n), wcslen(buf));
  return buf;
}

TEST(Wsprintf, Conversions) {
  EXPECT_EQ(Format(u"%d|%i|%d", 42, -7, 0), u"42|-7|0");
  EXPECT_EQ(Format(u"%u", 4294967295u), u"4294967295");
  EXPECT_EQ(Format(u"%X %x", 0xBEEFu, 0xBEEFu), u"BEEF beef");
  EXPECT_EQ(Format(u"%04X-%04X-%04X", 0x1A2Bu, 0x5u, 0x0100u), u"1A2B-0005-0100");
  EXPECT_EQ(Format(u"KRU%d:", 12), u"KRU12:");
  EXPECT_EQ(Format(u"%s\\%s", u"Drivers", u"KRU1:"), u"Drivers\\KRU1:");
  EXPECT_EQ(Format(u"%c%c", u'0', u'1'), u"01");
  EXPECT_EQ(Format(u"%u_", 1234u), u"1234_");
  EXPECT_EQ(Format(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042");
  EXPECT_EQ(Format(u"100%%"), u"100%");
  EXPECT_EQ(Format(u"ERROR: %s line %d: ", u"setup", 739), u"ERROR: setup line 739: ");
}

TEST(Wsprintf, OutputIsLimitedTo1024Characters) {
  std::u16string big(2000, u'x');
  WCHAR buf[2048];
  EXPECT_EQ(wsprintfW(buf, u"%s", big.c_str()), 1023);
  EXPECT_EQ(wcslen(buf), 1023u);
}

TEST(WideStrings, Functions) {
  WCHAR buf[32];
  wcscpy(buf, u"KRU12:");
  EXPECT_EQ(wcslen(buf), 6u);
  EXPECT_EQ(wcschr(buf, u':') - buf, 5);
  EXPECT_EQ(wcschr(buf, u'x'), nullptr);
  EXPECT_EQ(_wcsicmp(u"kru1:", u"KRU1:"), 0);
  EXPECT_LT(wcscmp(u"KRU1:", u"KRU2:"), 0);
  EXPECT_EQ(_wcsnicmp(u"KRU10: x", u"kru10", 5), 0);
  WCHAR* end = nullptr;
  EXPECT_EQ(wcstoul(u"12:", &end, 10), 12u);
  EXPECT_EQ(*end, u':');
  EXPECT_EQ(wcstoul(u"abc", &end, 10), 0u);
  EXPECT_EQ(wcstol(u"-42", nullptr, 10), -42);
  EXPECT_EQ(wcstoul(u"99999999999", nullptr, 10), 0xFFFFFFFFul);  // 32 bits, as on the target
  EXPECT_EQ(wcstol(u"-99999999999", nullptr, 10), INT32_MIN);
  wcsncpy(buf, u"ab", 4);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 0);
  EXPECT_NE(wcsstr(u"Drivers\\HID", u"HID"), nullptr);
}

}  // namespace
