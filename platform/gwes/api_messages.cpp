// The window system's API for classes, window records and messages.
#include <windows.h>

#include "gwes.h"
#include "kernel/guest_frames.h"

namespace {

// The service is looked up on every call, so each function below acts on the machine that is
// current at that moment.
sim::Gwes& G() { return sim::Machine::Current().Get<sim::Gwes>(); }

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  // The null test has to come first, because the call below dereferences the pointer.
  if (lpWndClass == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return G().RegisterClass(*lpWndClass);
}

BOOL WINAPI UnregisterClassW(LPCWSTR, HINSTANCE) { return TRUE; }

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  // The injected fault is tested before anything is created, so a refused call leaves no window
  // behind and looks to the caller like a shortage of memory.
  if (sim::Machine::Current().faults().ShouldFail(sim::FaultKind::kWindow, KR_API_CALLER())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A default X overrides Y as well, and a default width overrides the height. With X =
  // CW_USEDEFAULT, Y = 50 and a size of 200 x 100, the rectangle becomes {0, 0, 200, 100}. The
  // replacement must precede the sums below, where the marker would count as a huge negative
  // number.
  if (X == CW_USEDEFAULT) X = Y = 0;
  if (nWidth == CW_USEDEFAULT) nWidth = nHeight = 0;
  RECT r{X, Y, X + nWidth, Y + nHeight};
  return G().CreateWindow(dwExStyle, lpClassName, lpWindowName, dwStyle, r, hWndParent, hMenu, hInstance, lpParam);
}

BOOL WINAPI DestroyWindow(HWND hWnd) { return G().DestroyWindow(hWnd) ? TRUE : FALSE; }
BOOL WINAPI IsWindow(HWND hWnd) { return G().IsWindow(hWnd) ? TRUE : FALSE; }

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc == nullptr ? 0 : sim::CallGuest(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

// A stored 0 and a failure return the same value. Success does not clear the last error, so a
// caller that must tell them apart clears it beforehand.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  LONG value = 0;
  bool known = true;
  bool found = G().Update(hWnd, [&](sim::Window& w) {
    switch (nIndex) {
      case GWL_STYLE: value = static_cast<LONG>(w.style); break;
      case GWL_EXSTYLE: value = static_cast<LONG>(w.ex_style); break;
      case GWL_USERDATA: value = w.user_data; break;
      case GWL_ID: value = static_cast<LONG>(w.id); break;
      // The DWL_ indexes are byte offsets into an array of 4-byte LONGs: offset 0 is slot 0 and
      // offset 8 is slot 2. Offset 4, the dialog procedure, falls to the default and is reported
      // as an invalid index.
      case DWL_MSGRESULT: value = static_cast<LONG>(w.dialog_longs[0]); break;
      case DWL_USER: value = static_cast<LONG>(w.dialog_longs[2]); break;
      default: known = false;
    }
  });
  if (!found || !known) SetLastError(found ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
  return value;
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  LONG old = 0;
  bool known = true;
  // Each case reads the old value before storing the new one, within a single Update. The function
  // itself only changes the record: it neither repaints nor sends a style message.
  bool found = G().Update(hWnd, [&](sim::Window& w) {
    switch (nIndex) {
      case GWL_STYLE: old = static_cast<LONG>(w.style), w.style = static_cast<DWORD>(dwNewLong); break;
      case GWL_EXSTYLE: old = static_cast<LONG>(w.ex_style), w.ex_style = static_cast<DWORD>(dwNewLong); break;
      case GWL_USERDATA: old = w.user_data, w.user_data = dwNewLong; break;
      case GWL_ID: old = static_cast<LONG>(w.id), w.id = static_cast<UINT_PTR>(dwNewLong); break;
      case DWL_MSGRESULT: old = static_cast<LONG>(w.dialog_longs[0]), w.dialog_longs[0] = dwNewLong; break;
      case DWL_USER: old = static_cast<LONG>(w.dialog_longs[2]), w.dialog_longs[2] = dwNewLong; break;
      default: known = false;
    }
  });
  if (!found || !known) SetLastError(found ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
  return old;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  sim::Window w = G().Snapshot(hWnd);
  // An unknown window is recognised by a zero handle in its snapshot and yields process 0; every
  // other window belongs to process 1.
  if (lpdwProcessId != nullptr) *lpdwProcessId = w.handle != 0 ? 1 : 0;
  return w.thread_id;
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return G().Post(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return G().PostToThread(idThread, Msg, wParam, lParam) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return G().Send(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  // The result is passed on as it is, not reduced to TRUE or FALSE as in PeekMessageW, because
  // GetMessage callers also distinguish -1.
  return G().Get(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  // Only the PM_REMOVE bit counts: flags of 3 remove the message, flags of 2 leave it queued.
  return G().Peek(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}


LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) { return lpMsg == nullptr ? 0 : G().Dispatch(*lpMsg); }

VOID WINAPI PostQuitMessage(int nExitCode) { G().PostQuit(nExitCode); }

DWORD WINAPI GetMessagePos(void) {
  const MSG& m = G().LastMessage();
  // Each coordinate is cut to 16 bits, x in the low word: (100, 50) gives 0x00320064. Negative
  // positions need sign extension when unpacked.
  return static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
}

LONG WINAPI GetMessageTime(void) { return static_cast<LONG>(G().LastMessage().time); }

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (sim::Machine::Current().faults().ShouldFail(sim::FaultKind::kTimer, KR_API_CALLER())) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return G().SetTimer(hWnd, nIDEvent, uElapse, lpTimerFunc);
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) { return G().KillTimer(hWnd, uIDEvent) ? TRUE : FALSE; }

}  // extern "C"
