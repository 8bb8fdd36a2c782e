// Debug output and guarded copies.
#include <windows.h>

#include <cstdarg>

#include "guarded.h"
#include "machine.h"

extern "C" {

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  // Null is filtered out first because Write takes a std::u16string, which must not be built from
  // a null pointer.
  if (lpOutputString != nullptr) sim::Machine::Current().debug().Write(lpOutputString);
}

void NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  if (lpszFmt == nullptr) return;
  WCHAR buffer[1024];
  va_list args;
  va_start(args, lpszFmt);
  wvsprintfW(buffer, lpszFmt, args);
  va_end(args);
  sim::Machine::Current().debug().Write(buffer);
}

BOOL WINAPI CeSafeCopyMemory(LPVOID pDest, LPCVOID pSrc, DWORD cbSize) {
  // A failed copy is reported by the return value alone; this function sets no last error.
  return sim::GuardedCopy(pDest, pSrc, cbSize) ? TRUE : FALSE;
}

BOOL WINAPI CeCallGuarded(void (*fn)(void*), void* arg) { return sim::GuardedCall(fn, arg) ? TRUE : FALSE; }

}  // extern "C"
