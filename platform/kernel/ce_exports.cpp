#include "ce_exports.h"

#include <ceddk.h>
#include <commctrl.h>
#include <devload.h>
#include <hidparse.h>
#include <ndis.h>
#include <pm.h>
#include <usbdi.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "guest_frames.h"
#include "text.h"

// The WCHAR overload of the C library's wcstoul (win32/strings.h keeps it from platform code,
// whose C++ library takes the name for its own).
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);

namespace sim {
namespace {

// The calling convention and the bytes of arguments of a function type, as x86 passes them
// (each argument takes a multiple of 4 bytes).
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  static constexpr bool stdcall = false;
  static constexpr bool variadic = false;
  static constexpr int bytes = (0 + ... + static_cast<int>((sizeof(A) + 3) / 4 * 4));
};
template <class R, class... A>
struct Signature<R (*)(A..., ...)> {
  static constexpr bool stdcall = false;
  static constexpr bool variadic = true;
  static constexpr int bytes = -1;
};
#if defined(__i386__)
template <class R, class... A>
struct Signature<R(__attribute__((stdcall)) *)(A...)> {
  static constexpr bool stdcall = true;
  static constexpr bool variadic = false;
  static constexpr int bytes = (0 + ... + static_cast<int>((sizeof(A) + 3) / 4 * 4));
};
#endif

// The checks hold where the conventions mean something: on 32-bit x86.
#if defined(__i386__)
constexpr bool kConventionsCount = true;
#else
constexpr bool kConventionsCount = false;
#endif

template <auto F, int Bytes>
CeExport Stdcall(const char* name) {
  using S = Signature<decltype(F)>;
  static_assert(!kConventionsCount || S::stdcall, "the machine declares it without __stdcall");
  static_assert(!kConventionsCount || S::bytes == Bytes, "its arguments do not take the .def file's bytes");
  return {name, reinterpret_cast<void*>(kHostEntry<F>), Bytes};
}

template <auto F>
CeExport Cdecl(const char* name) {
  using S = Signature<decltype(F)>;
  static_assert(!S::stdcall && !S::variadic, "the .def file reads it as __cdecl");
  return {name, reinterpret_cast<void*>(kHostEntry<F>), -1};
}

// Functions that neither block nor throw, bound as they are.
template <auto F>
CeExport Direct(const char* name) {
  static_assert(!Signature<decltype(F)>::stdcall, "the .def file reads it as __cdecl");
  return {name, reinterpret_cast<void*>(F), -1};
}

#define KR_STDCALL(name, bytes) Stdcall<&::name, bytes>(#name)
#define KR_CDECL(name) Cdecl<&::name>(#name)
#define KR_CDECL_AS(name, type) Cdecl<static_cast<type>(&::name)>(#name)
#define KR_VARIADIC(name) Direct<&::name>(#name)
#define KR_C_LIBRARY(name) {#name, reinterpret_cast<void*>(&::name), -1}

// As the .def files of platform/target list them; the tests compare the two.
const CeExport kCoredll[] = {
    // kernel: threads, synchronisation, waits, time, last error
    KR_STDCALL(CreateThread, 24),
    KR_STDCALL(SetThreadPriority, 8),
    KR_STDCALL(Sleep, 4),
    KR_STDCALL(GetTickCount, 0),
    KR_STDCALL(CreateEventW, 16),
    KR_STDCALL(EventModify, 8),
    KR_STDCALL(WaitForSingleObject, 8),
    KR_STDCALL(WaitForMultipleObjects, 16),
    KR_STDCALL(CloseHandle, 4),
    KR_STDCALL(InitializeCriticalSection, 4),
    KR_STDCALL(DeleteCriticalSection, 4),
    KR_STDCALL(EnterCriticalSection, 4),
    KR_STDCALL(LeaveCriticalSection, 4),
    KR_STDCALL(GetLastError, 0),
    KR_STDCALL(SetLastError, 4),
    // kernel: the local heap, libraries, safe copies, debug output, power
    KR_STDCALL(LocalAlloc, 8),
    KR_STDCALL(LocalFree, 4),
    KR_STDCALL(LoadLibraryW, 4),
    KR_STDCALL(FreeLibrary, 4),
    KR_STDCALL(GetProcAddressW, 8),
    KR_STDCALL(DisableThreadLibraryCalls, 4),
    KR_STDCALL(CeSafeCopyMemory, 12),
    KR_VARIADIC(NKDbgPrintfW),
    // SetSystemPowerState is compiled under another name for the desktop headers' sake (pm.h)
    KR_STDCALL(SetSystemPowerState, 12),
    // registry
    KR_STDCALL(RegCreateKeyExW, 36),
    KR_STDCALL(RegOpenKeyExW, 20),
    KR_STDCALL(RegCloseKey, 4),
    KR_STDCALL(RegDeleteKeyW, 8),
    KR_STDCALL(RegEnumKeyExW, 32),
    KR_STDCALL(RegQueryValueExW, 24),
    KR_STDCALL(RegSetValueExW, 24),
    // device manager and stream devices
    KR_STDCALL(ActivateDeviceEx, 16),
    KR_STDCALL(DeactivateDevice, 4),
    KR_STDCALL(CreateFileW, 28),
    KR_STDCALL(DeviceIoControl, 32),
    // resources
    KR_STDCALL(FindResourceW, 12),
    KR_STDCALL(LoadResource, 8),
    KR_STDCALL(LoadStringW, 16),
    // window system: windows, classes, messages, timers
    KR_STDCALL(RegisterClassW, 4),
    KR_STDCALL(CreateWindowExW, 48),
    KR_STDCALL(DefWindowProcW, 16),
    KR_STDCALL(DestroyWindow, 4),
    KR_STDCALL(ShowWindow, 8),
    KR_STDCALL(UpdateWindow, 4),
    KR_STDCALL(EnableWindow, 8),
    KR_STDCALL(IsWindow, 4),
    KR_STDCALL(FindWindowW, 8),
    KR_STDCALL(GetActiveWindow, 0),
    KR_STDCALL(SetForegroundWindow, 4),
    KR_STDCALL(SetFocus, 4),
    KR_STDCALL(GetClientRect, 8),
    KR_STDCALL(GetSystemMetrics, 4),
    KR_STDCALL(GetMessageW, 16),
    KR_STDCALL(PeekMessageW, 20),
    KR_STDCALL(TranslateMessage, 4),
    KR_STDCALL(DispatchMessageW, 4),
    KR_STDCALL(PostMessageW, 16),
    KR_STDCALL(SendMessageW, 16),
    KR_STDCALL(PostQuitMessage, 4),
    KR_STDCALL(SetTimer, 16),
    KR_STDCALL(KillTimer, 8),
    // window system: dialogs and message boxes
    KR_STDCALL(CreateDialogIndirectParamW, 20),
    KR_STDCALL(GetDlgItem, 8),
    KR_STDCALL(SendDlgItemMessageW, 20),
    KR_STDCALL(SetDlgItemTextW, 12),
    KR_STDCALL(CheckRadioButton, 16),
    KR_STDCALL(MessageBoxW, 16),
    KR_STDCALL(MessageBeep, 4),
    // window system: input and the cursor
    KR_STDCALL(mouse_event, 20),
    KR_STDCALL(LoadCursorW, 8),
    KR_STDCALL(ShowCursor, 4),
    // GDI
    KR_STDCALL(GetDC, 4),
    KR_STDCALL(ReleaseDC, 8),
    KR_STDCALL(BeginPaint, 8),
    KR_STDCALL(EndPaint, 8),
    KR_STDCALL(CreateCompatibleDC, 4),
    KR_STDCALL(CreateCompatibleBitmap, 12),
    KR_STDCALL(DeleteDC, 4),
    KR_STDCALL(SelectObject, 8),
    KR_STDCALL(DeleteObject, 4),
    KR_STDCALL(GetStockObject, 4),
    KR_STDCALL(CreatePen, 12),
    KR_STDCALL(CreateSolidBrush, 4),
    KR_STDCALL(CreateFontIndirectW, 4),
    KR_STDCALL(SetBkColor, 8),
    KR_STDCALL(SetTextColor, 8),
    KR_STDCALL(FillRect, 12),
    KR_STDCALL(Polyline, 12),
    KR_STDCALL(BitBlt, 36),
    KR_STDCALL(DrawTextW, 20),
    // the C library's string and memory functions, which coredll carries on CE
    KR_C_LIBRARY(memcpy),
    KR_C_LIBRARY(memcmp),
    KR_C_LIBRARY(strcmp),
    KR_CDECL_AS(wcschr, WCHAR* (*)(WCHAR*, WCHAR)),
    KR_CDECL_AS(wcscpy, WCHAR* (*)(WCHAR*, const WCHAR*)),
    KR_CDECL_AS(wcslen, size_t (*)(const WCHAR*)),
    KR_CDECL_AS(wcstoul, unsigned long (*)(const WCHAR*, WCHAR**, int)),
    KR_VARIADIC(wsprintfW),
};

const CeExport kCeddk[] = {
    KR_CDECL(HalTranslateBusAddress),
    KR_CDECL(MmMapIoSpace),
    KR_CDECL(READ_PORT_UCHAR),
    KR_CDECL(WRITE_PORT_UCHAR),
};

const CeExport kNdis[] = {
    KR_CDECL(NdisInitializeTimer),
    KR_CDECL(NdisSetTimer),
    KR_CDECL(NdisCancelTimer),
    KR_CDECL(NdisMSleep),
};

const CeExport kHidparse[] = {
    KR_CDECL(HidP_GetCollectionDescription),
    KR_CDECL(HidP_FreeCollectionDescription),
    KR_CDECL(HidP_SysPowerEvent),
};

const CeExport kUsbd[] = {
    KR_STDCALL(RegisterClientDriverID, 4),
    KR_STDCALL(UnRegisterClientDriverID, 4),
    KR_STDCALL(RegisterClientSettings, 16),
    KR_STDCALL(UnRegisterClientSettings, 12),
};

const CeExport kCommctrl[] = {
    KR_STDCALL(InitCommonControlsEx, 4),
};

#undef KR_STDCALL
#undef KR_CDECL
#undef KR_CDECL_AS
#undef KR_VARIADIC
#undef KR_C_LIBRARY

const CeModule kModules[] = {
    {"coredll.dll", kCoredll}, {"ceddk.dll", kCeddk}, {"ndis.dll", kNdis},
    {"hidparse.dll", kHidparse}, {"usbd.dll", kUsbd}, {"commctrl.dll", kCommctrl},
};

}  // namespace

std::span<const CeModule> CeSystemModules() { return kModules; }

const CeModule* FindCeModule(std::string_view module) {
  const std::string folded = FoldCase(module);
  for (const CeModule& m : kModules) {
    if (folded == m.name) return &m;
  }
  return nullptr;
}

const CeExport* FindCeExport(std::string_view module, std::string_view name) {
  const CeModule* m = FindCeModule(module);
  if (m == nullptr) return nullptr;
  for (const CeExport& e : m->exports) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

}  // namespace sim
