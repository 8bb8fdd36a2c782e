// Wide-string functions for 16-bit WCHAR strings, as the CE C runtime provides them.
//
// On the host the C library's wcs functions work on 32-bit wchar_t, so these are C++ overloads on
// WCHAR (char16_t): they never collide with the C library's symbols.
#pragma once

#include <cstdarg>

#include "types.h"

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
#ifndef KR_PLATFORM_SIDE  // the host's <string> takes the C library's wcstol by name
long wcstol(const WCHAR* s, WCHAR** end, int base);
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
#endif
int _wtoi(const WCHAR* s);
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);

extern "C" {
// Formats like the platform's wsprintfW: %d %i %u %x %X %c %s %% with flags '-' '0', a width and
// the 'l' and 'h' size prefixes; %s takes a WCHAR string. The output is limited to 1024
// characters including the terminator, as on the platform. Returns the characters written.
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
}
