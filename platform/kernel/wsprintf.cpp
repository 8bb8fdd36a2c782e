// wsprintfW: the platform's small formatter for WCHAR strings.
#include <windows.h>

#include <cstdarg>

namespace {

constexpr int kMaxOutput = 1024;  // characters, terminator included, as the platform limits it

// Once 1023 characters are stored, Put drops the rest, so there is room for the terminator and
// length counts only what was stored. The buffer's size is not known here: the caller must provide
// enough.
struct Output {
  WCHAR* buffer;
  int length = 0;
  void Put(WCHAR c) {
    if (length < kMaxOutput - 1) buffer[length++] = c;
  }
};

struct Conversion {
  bool left = false;
  bool zero = false;
  int width = 0;
  // -1 means no precision was given; a dot without digits gives 0, which prints nothing of the
  // text for %s.
  int precision = -1;
};

// Precision cuts text but is ignored for numbers. For -42 under %05d, length is 3 and pad is 2:
// the sign goes out first, then two zeros, then 42, giving -0042.
void PutPadded(Output& out, const Conversion& conv, const WCHAR* text, int length, bool numeric) {
  if (conv.precision >= 0 && !numeric && length > conv.precision) length = conv.precision;
  int pad = conv.width > length ? conv.width - length : 0;
  WCHAR fill = (conv.zero && !conv.left && numeric) ? u'0' : u' ';
  int i = 0;
  // With zero padding a sign goes before the zeros.
  if (fill == u'0' && length > 0 && text[0] == u'-') out.Put(text[i++]);
  if (!conv.left) {
    for (int k = 0; k < pad; ++k) out.Put(fill);
  }
  for (; i < length; ++i) out.Put(text[i]);
  if (conv.left) {
    for (int k = 0; k < pad; ++k) out.Put(u' ');
  }
}

int FormatNumber(WCHAR* digits, unsigned long long value, unsigned base, bool upper, bool negative) {
  WCHAR tmp[32];
  int n = 0;
  // Digits come out lowest first and are reversed below; testing after the step makes 0 yield one
  // digit.
  do {
    unsigned d = static_cast<unsigned>(value % base);
    tmp[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10);
    value /= base;
  } while (value != 0);
  int len = 0;
  if (negative) digits[len++] = u'-';
  while (n > 0) digits[len++] = tmp[--n];
  return len;
}

}  // namespace

extern "C" int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  Output out{buffer};
  for (const WCHAR* p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out.Put(*p);
      continue;
    }
    Conversion conv;
    ++p;
    // A zero counts as a flag only ahead of the width's first other digit: %010d sets zero and
    // then reads width 10.
    for (;; ++p) {
      if (*p == u'-') conv.left = true;
      else if (*p == u'0') conv.zero = true;
      else break;
    }
    while (*p >= u'0' && *p <= u'9') conv.width = conv.width * 10 + (*p++ - u'0');
    if (*p == u'.') {
      conv.precision = 0;
      for (++p; *p >= u'0' && *p <= u'9'; ++p) conv.precision = conv.precision * 10 + (*p - u'0');
    }
    bool is_long = false;
    if (*p == u'l' || *p == u'h') is_long = (*p++ == u'l');
    (void)is_long;  // int and long are both 32 bits on the target
    WCHAR digits[32];
    switch (*p) {
      case u'd':
      case u'i': {
        // Widened before the negation, since the lowest int, -2147483648, has no positive
        // counterpart in 32 bits.
        long long v = va_arg(args, int);
        int n = FormatNumber(digits, static_cast<unsigned long long>(v < 0 ? -v : v), 10, false, v < 0);
        PutPadded(out, conv, digits, n, true);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        unsigned v = va_arg(args, unsigned);
        int n = FormatNumber(digits, v, *p == u'u' ? 10 : 16, *p == u'X', false);
        PutPadded(out, conv, digits, n, true);
        break;
      }
      case u'c': {
        WCHAR c = static_cast<WCHAR>(va_arg(args, int));
        PutPadded(out, conv, &c, 1, false);
        break;
      }
      case u's': {
        const WCHAR* s = va_arg(args, const WCHAR*);
        if (s == nullptr) s = u"(null)";
        PutPadded(out, conv, s, static_cast<int>(wcslen(s)), false);
        break;
      }
      case u'%':
        out.Put(u'%');
        break;
      case 0:
        // Steps back so that the loop's own ++p lands on the terminator again and ends the loop;
        // without it the scan would run past the end of the format.
        --p;  // a lone % at the end
        break;
      default:  // unknown conversions are copied as they stand
        out.Put(u'%');
        out.Put(*p);
        break;
    }
  }
  buffer[out.length] = 0;
  // Counts the stored characters without the terminator, so it is at most 1023.
  return out.length;
}

extern "C" int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}
