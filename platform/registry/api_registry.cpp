// The registry functions of the CE core library, over the running machine's registry.
//
// Every function passes its caller's return address on, for fault rules that name a call site, and
// turns an exception of the standard library (std::bad_alloc, when the host's memory runs out)
// into the error a real registry gives when it runs out of resources: none may cross into the
// caller's code. The registry itself throws nothing.
#include <new>

#include "kernel/guest_frames.h"
#include "registry.h"
#include "windows.h"

namespace {

// Runs `call` on the current registry and turns whatever it throws into an error code. With
// noexcept, an exception that still got out would end the program instead of reaching the caller.
template <class Call>
LONG Guarded(Call&& call) noexcept {
  try {
    // CurrentRegistry is called inside the try block, so a failure to get the registry is
    // converted as well.
    return call(sim::CurrentRegistry());
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    // Takes everything except running out of memory. The std::length_error that HandleTable::Add
    // throws when its values are used up would become ERROR_GEN_FAILURE if it got this far.
    return ERROR_GEN_FAILURE;
  }
}

}  // namespace

#define KR_CALLER ::sim::ApiCaller(__builtin_extract_return_addr(__builtin_return_address(0)))

extern "C" {

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  // Taken before Guarded is entered, for the reason given at KR_CALLER. The lambda may capture it
  // and the parameters by reference because Guarded calls it before returning and does not keep
  // it.
  const void* caller = KR_CALLER;
  return Guarded([&](sim::Registry& r) {
    return r.CreateKeyEx(hKey, lpSubKey, Reserved, lpClass, dwOptions, samDesired, lpSecurityAttributes, phkResult,
                         lpdwDisposition, caller);
  });
}

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  const void* caller = KR_CALLER;
  return Guarded([&](sim::Registry& r) { return r.OpenKeyEx(hKey, lpSubKey, ulOptions, samDesired, phkResult, caller); });
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  // CloseKey takes no call site, so none is captured here, unlike in the other functions.
  return Guarded([&](sim::Registry& r) { return r.CloseKey(hKey); });
}

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  const void* caller = KR_CALLER;
  return Guarded(
      [&](sim::Registry& r) { return r.QueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData, caller); });
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
  // The arguments are handed on as they came, null pointers included; this layer checks none of
  // them.
  const void* caller = KR_CALLER;
  return Guarded(
      [&](sim::Registry& r) { return r.SetValueEx(hKey, lpValueName, Reserved, dwType, lpData, cbData, caller); });
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcClass, PFILETIME lpftLastWriteTime) {
  const void* caller = KR_CALLER;
  return Guarded([&](sim::Registry& r) {
    return r.EnumKeyEx(hKey, dwIndex, lpName, lpcName, lpReserved, lpClass, lpcClass, lpftLastWriteTime, caller);
  });
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  const void* caller = KR_CALLER;
  return Guarded([&](sim::Registry& r) {
    return r.EnumValue(hKey, dwIndex, lpValueName, lpcValueName, lpReserved, lpType, lpData, lpcbData, caller);
  });
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  const void* caller = KR_CALLER;
  return Guarded([&](sim::Registry& r) { return r.DeleteKey(hKey, lpSubKey, caller); });
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  const void* caller = KR_CALLER;
  return Guarded([&](sim::Registry& r) { return r.DeleteValue(hKey, lpValueName, caller); });
}

}  // extern "C"
