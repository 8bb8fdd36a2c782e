// DefWindowProcW: what a window does with the messages its procedure leaves alone.
#include <algorithm>

#include "gdi_service.h"
#include "gwes.h"

namespace {

// Supplies the fallback behaviour for messages that a window procedure passes on. DefWindowProcW
// picks the case; the helpers above it erase the background, choose control colours and copy text
// out. Text and class brush come from the window's record in Gwes, so WM_SETTEXT here is what
// later WM_GETTEXT calls read. A message without a case gets 0.
LRESULT EraseBackground(HWND hwnd, HDC hdc) {
  sim::Window w = sim::TheGwes().Snapshot(hwnd);
  // Without a class brush nothing is drawn, and 0 says that the background was not erased.
  if (w.cls == nullptr || w.cls->wc.hbrBackground == nullptr) return 0;
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(hdc, &client, w.cls->wc.hbrBackground);
  return 1;
}

// The colours of a control on its parent: the button face behind statics and buttons, the
// window colour behind list boxes and edits.
LRESULT ControlColors(UINT msg, HDC hdc) {
  bool window_colored = msg == WM_CTLCOLORLISTBOX || msg == WM_CTLCOLOREDIT;
  int back = window_colored ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(hdc, GetSysColor(window_colored ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
  SetBkColor(hdc, GetSysColor(back));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
}

LRESULT GetText(HWND hwnd, WPARAM cch, LPWSTR buffer) {
  // A cch of 0 must stop here, because cch - 1 would wrap around. The count includes the
  // terminator: "Hello" with cch 4 yields "Hel" and returns 3.
  if (buffer == nullptr || cch == 0) return 0;
  std::u16string text = sim::TheGwes().Snapshot(hwnd).text;
  size_t n = std::min<size_t>(text.size(), cch - 1);
  text.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

}  // namespace

extern "C" {

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  sim::Gwes& g = sim::TheGwes();
  switch (Msg) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_ERASEBKGND:
      return EraseBackground(hWnd, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but the pair marks the window as painted; otherwise WM_PAINT would keep
      // coming back.
      g.BeginPaint(hWnd, &ps);
      g.EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      g.Update(hWnd, [&](sim::Window& w) { w.text = text != nullptr ? text : u""; });
      g.InvalidateFrame(hWnd);  // the caption shows it
      return TRUE;
    }
    case WM_GETTEXT:
      return GetText(hWnd, wParam, reinterpret_cast<LPWSTR>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(g.Snapshot(hWnd).text.size());
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return ControlColors(Msg, reinterpret_cast<HDC>(wParam));
    default:
      return 0;
  }
}

}  // extern "C"
