// The CE C runtime's wide-string functions, for 16-bit WCHAR.
#undef KR_PLATFORM_SIDE
#include <windows.h>

#include <climits>
#include <cstdint>

// Strings are handled as zero-terminated arrays of 16-bit units, without locale or surrogate
// handling. The unbounded comparisons call the bounded ones with SIZE_MAX, the writable search
// overloads call the const ones, and both number parsers share ParseUnsigned and then apply sign
// and range themselves. No function checks for null or knows the size of a destination, so callers
// must pass valid strings and enough room.
size_t wcslen(const WCHAR* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  // The test comes after the copy, so the terminator is copied too.
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// As the C runtime's: pads with zeros up to count and does not terminate a string that fills it.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i] != 0; ++i) dst[i] = src[i];
  for (; i < count; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count) {
  WCHAR* d = dst + wcslen(dst);
  size_t i = 0;
  for (; i < count && src[i] != 0; ++i) d[i] = src[i];
  // Unlike wcsncpy, this terminates even when count cuts src short, so dst needs room for count +
  // 1 units after its present text.
  d[i] = 0;
  return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return wcsncmp(a, b, SIZE_MAX); }

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Both strings end here; without this return the loop would read past their terminators.
    if (a[i] == 0) return 0;
  }
  return 0;
}

// Only ASCII letters change, so the case-blind comparisons treat accented letters as distinct.
WCHAR towlower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c; }
WCHAR towupper(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, SIZE_MAX); }

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Folding goes to lower case, which also decides the order: '_' sorts before every letter,
    // although its code lies above 'A'.
    WCHAR x = towlower(a[i]), y = towlower(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Tested before the terminator, so a search for 0 finds the end of the string.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}
// The cast to const selects the other overload; without it this function would call itself.
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
  size_t n = wcslen(sub);
  for (; *s != 0; ++s) {
    if (wcsncmp(s, sub, n) == 0) return s;
  }
  // An empty sub matches at once in the loop, but an empty s never enters it, so two empty strings
  // are matched here.
  return n == 0 ? s : nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) { return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub)); }

namespace {

// Shared by wcstol and wcstoul: skips blanks, takes a sign and the base's prefix, and stops at the
// first character that is not a digit of the base. Values are 32 bits as on the target, and
// overflow saturates there.
constexpr unsigned long kMax32 = 0xFFFFFFFFul;

unsigned long ParseUnsigned(const WCHAR* s, WCHAR** end, int base, bool* negative, bool* overflow) {
  const WCHAR* p = s;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  *negative = false;
  *overflow = false;
  if (*p == u'+' || *p == u'-') *negative = (*p++ == u'-');
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // With base 0, "017" is octal and gives 15, while "17" gives 17. The leading zero is not
    // skipped, so a plain "0" still counts as a digit.
    base = p[0] == u'0' ? 8 : 10;
  }
  const WCHAR* digits = p;
  unsigned long value = 0;
  for (;; ++p) {
    int d = (*p >= u'0' && *p <= u'9') ? *p - u'0'
            : (*p >= u'a' && *p <= u'z') ? *p - u'a' + 10
            : (*p >= u'A' && *p <= u'Z') ? *p - u'A' + 10
                                          : 99;
    if (d >= base) break;
    // Checked before multiplying. In base 10 with 429496729 so far, a digit 5 still fits and gives
    // 4294967295, but a 6 lowers the limit to 429496728 and overflows.
    if (value > (kMax32 - static_cast<unsigned long>(d)) / static_cast<unsigned long>(base)) *overflow = true;
    // After an overflow the loop still consumes the remaining digits, so end lands behind the
    // whole number.
    value = *overflow ? kMax32 : value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
  }
  // Without any digit, end goes back to the very start, before skipped blanks and sign.
  if (end != nullptr) *end = const_cast<WCHAR*>(p == digits ? s : p);
  return value;
}

}  // namespace

long wcstol(const WCHAR* s, WCHAR** end, int base) {
  bool negative, overflow;
  long long v = static_cast<long long>(ParseUnsigned(s, end, base, &negative, &overflow));
  // The negative side reaches one further: a magnitude of 0x80000000 is still exact, and anything
  // larger gives INT32_MIN.
  if (negative) return (overflow || v > 0x80000000ll) ? INT32_MIN : static_cast<long>(-v);
  return (overflow || v > INT32_MAX) ? INT32_MAX : static_cast<long>(v);
}

unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
  bool negative, overflow;
  unsigned long v = ParseUnsigned(s, end, base, &negative, &overflow);
  if (overflow) return kMax32;
  // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF; the mask matters where unsigned long
  // has 64 bits.
  return negative ? (0 - v) & kMax32 : v;
}

int _wtoi(const WCHAR* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }
