// Library loading.
#include <windows.h>

#include <algorithm>

#include "guest_frames.h"
#include "machine.h"
#include "text.h"

extern "C" {

// Passes library calls on to the current machine's loader, after checking pointer arguments and,
// for loading, asking the fault rules. Modules stay the loader's: these functions keep no state of
// their own.
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  sim::Machine& m = sim::Machine::Current();
  if (m.faults().ShouldFail(sim::FaultKind::kLibraryLoad, KR_API_CALLER())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return m.loader().Load(lpLibFileName);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) { return sim::Machine::Current().loader().Free(hLibModule) ? TRUE : FALSE; }

FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  if (lpProcName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The loader looks names up in UTF-8, hence the conversion from the wide name.
  return sim::Machine::Current().loader().Find(hModule, sim::ToUtf8(lpProcName));
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  return sim::Machine::Current().loader().DisableThreadCalls(hLibModule) ? TRUE : FALSE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::u16string name = sim::Machine::Current().loader().FileName(hModule);
  if (name.empty() || lpFilename == nullptr || nSize == 0) {
    SetLastError(name.empty() ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the terminator: with nSize 5, a name of 10 characters is cut to 4 and 4
  // is returned. nSize is at least 1 here, so the subtraction cannot wrap.
  size_t n = std::min<size_t>(name.size(), nSize - 1);
  name.copy(lpFilename, n);
  lpFilename[n] = 0;
  return static_cast<DWORD>(n);
}

}  // extern "C"
