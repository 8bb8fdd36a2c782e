// The window system's API for showing, placing, enabling, activating and painting windows.
#include <algorithm>

#include "gwes.h"
#include "kernel/text.h"
#include "nonclient.h"

namespace {

// Answers questions about windows from copies that Gwes::Snapshot returns, and changes windows
// through Gwes methods or Update callbacks. A copy whose handle is 0 means that the window does
// not exist. Positions are converted by way of ClientRectScreen and WindowRectScreen, which work
// in screen coordinates, while callers mostly speak in client coordinates. Window text travels as
// messages, so a window's own procedure can answer for it. Scroll bar data sits in the window
// record, and a change to it is followed by a repaint of the frame.
sim::Gwes& G() { return sim::TheGwes(); }

// Lets a function set the last error and return FALSE in one return statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) { return G().Show(hWnd, nCmdShow) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  sim::Gwes& g = G();
  // Climbs the parent chain, so a window with WS_VISIBLE inside a hidden parent counts as not
  // visible. Owners are not looked at. The loop ends at a window without a parent; a null hWnd
  // skips it, and the last line turns that into FALSE.
  for (HWND h = hWnd; h != nullptr;) {
    sim::Window w = g.Snapshot(h);
    if (w.handle == 0 || (w.style & WS_VISIBLE) == 0) return FALSE;
    h = w.parent;
  }
  return hWnd != nullptr ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) { return G().Enable(hWnd, bEnable != FALSE) ? TRUE : FALSE; }

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  sim::Window w = G().Snapshot(hWnd);
  // Looks at the window's own style only; a disabled parent does not change the answer.
  return w.handle != 0 && (w.style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return G().Move(hWnd, RECT{X, Y, X + nWidth, Y + nHeight}, bRepaint != FALSE) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE);
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  sim::Gwes& g = G();
  sim::Window w = g.Snapshot(hWnd);
  if (w.handle == 0) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  // The record's rectangle is in screen coordinates, but X, Y and the rectangle for Move are
  // relative to the parent's client area. With that area at (100, 50), a child at (110, 70) on the
  // screen gets now.left = 10 and now.top = 20. A top-level window has an empty base and keeps its
  // numbers.
  RECT base = w.parent != nullptr ? g.ClientRectScreen(w.parent) : RECT{};
  RECT now = sim::Offset(w.rect, -base.left, -base.top);
  // Move needs a full rectangle, so the part the caller wants left alone is filled in from the
  // current one.
  if (uFlags & SWP_NOMOVE) X = now.left, Y = now.top;
  if (uFlags & SWP_NOSIZE) cx = sim::Width(now), cy = sim::Height(now);
  if (w.parent == nullptr && !(uFlags & SWP_NOZORDER)) {
    if (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST) {
      // The topmost bit changes before BringToTop runs, so the raise works with the new style.
      g.Update(hWnd, [&](sim::Window& r) {
        if (hWndInsertAfter == HWND_TOPMOST) r.ex_style |= WS_EX_TOPMOST;
        else r.ex_style &= ~WS_EX_TOPMOST;
      });
    }
    if (hWndInsertAfter != HWND_BOTTOM) g.BringToTop(hWnd);
  }
  // The move comes before the frame repaint and the show or hide, so a window being shown appears
  // at its new place.
  g.Move(hWnd, RECT{X, Y, X + cx, Y + cy}, (uFlags & SWP_NOREDRAW) == 0);
  if (uFlags & SWP_FRAMECHANGED) g.InvalidateFrame(hWnd);
  if (uFlags & SWP_HIDEWINDOW) g.Show(hWnd, SW_HIDE);
  // Comes after the hide, so showing wins if both flags are given. SWP_NOACTIVATE selects the show
  // command that leaves activation alone.
  if (uFlags & SWP_SHOWWINDOW) g.Show(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  return TRUE;
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  if (!G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  G().Activate(hWnd);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr || !G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  // Only the size survives: a client area of {10, 20, 210, 120} on the screen is returned as {0,
  // 0, 200, 100}.
  RECT c = G().ClientRectScreen(hWnd);
  *lpRect = RECT{0, 0, sim::Width(c), sim::Height(c)};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr || !G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  *lpRect = G().WindowRectScreen(hWnd);
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  if (lpPoint == nullptr || !G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  RECT c = G().ClientRectScreen(hWnd);
  lpPoint->x += c.left;
  lpPoint->y += c.top;
  return TRUE;
}

// The inverse of ClientToScreen: it subtracts the same client corner that the other adds.
BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  if (lpPoint == nullptr || !G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  RECT c = G().ClientRectScreen(hWnd);
  lpPoint->x -= c.left;
  lpPoint->y -= c.top;
  return TRUE;
}

int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  // A null handle stands for the screen, whose corner is (0, 0).
  RECT from = hWndFrom != nullptr ? G().ClientRectScreen(hWndFrom) : RECT{};
  RECT to = hWndTo != nullptr ? G().ClientRectScreen(hWndTo) : RECT{};
  // With the source's client corner at (100, 50) and the target's at (30, 20), the shift is (70,
  // 30), so point (5, 5) becomes (75, 35). The shift is returned even when there are no points to
  // move.
  LONG dx = from.left - to.left, dy = from.top - to.top;
  for (UINT i = 0; lpPoints != nullptr && i < cPoints; ++i) lpPoints[i].x += dx, lpPoints[i].y += dy;
  return MAKELONG(dx, dy);
}

HWND WINAPI WindowFromPoint(POINT Point) { return G().WindowFromPoint(Point, nullptr); }

HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  sim::Gwes& g = G();
  RECT c = g.ClientRectScreen(hWndParent);
  POINT screen{Point.x + c.left, Point.y + c.top};
  if (!sim::Contains(g.WindowRectScreen(hWndParent), screen.x, screen.y)) return nullptr;
  sim::Window parent = g.Snapshot(hWndParent);
  // Walks the direct children from last to first, so where siblings overlap the later one in the
  // list wins. No style is checked: hidden and disabled children are found too. A point on no
  // child belongs to the parent.
  for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
    if (sim::Contains(g.WindowRectScreen(sim::ToHwnd(*it)), screen.x, screen.y)) return sim::ToHwnd(*it);
  }
  return hWndParent;
}

HWND WINAPI GetParent(HWND hWnd) {
  sim::Window w = G().Snapshot(hWnd);
  if (w.handle == 0) return nullptr;
  // A window without WS_CHILD answers with its owner, which is null if it has none.
  return (w.style & WS_CHILD) ? w.parent : w.owner;
}

// Children are walked in creation order, the order dialog code expects of GW_CHILD and GW_HWNDNEXT.
HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  sim::Gwes& g = G();
  sim::Window w = g.Snapshot(hWnd);
  if (w.handle == 0) return nullptr;
  if (uCmd == GW_OWNER) return w.owner;
  if (uCmd == GW_CHILD) return w.children.empty() ? nullptr : sim::ToHwnd(w.children.front());
  // Siblings are the parent's children in their stored order or, for a window without a parent,
  // the top-level windows in z-order.
  std::vector<HWND> siblings;
  if (w.parent != nullptr) {
    for (uint32_t c : g.Snapshot(w.parent).children) siblings.push_back(sim::ToHwnd(c));
  } else {
    siblings = g.ZOrder();
  }
  auto at = std::find(siblings.begin(), siblings.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    // Both ends are checked before stepping; a window that is not in the list has no neighbours
    // either.
    case GW_HWNDNEXT: return at == siblings.end() || at + 1 == siblings.end() ? nullptr : *(at + 1);
    case GW_HWNDPREV: return at == siblings.end() || at == siblings.begin() ? nullptr : *(at - 1);
    default: return nullptr;
  }
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  return hWnd != hWndParent && G().IsDescendant(hWndParent, hWnd) ? TRUE : FALSE;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  sim::Window w = G().Snapshot(hWnd);
  if (w.handle == 0 || lpClassName == nullptr || nMaxCount <= 0) return 0;
  // nMaxCount includes the terminator: "Button" with room for 4 gives "But" and returns 3. The
  // test for a positive count above keeps nMaxCount - 1 from turning into a huge size_t.
  size_t n = std::min<size_t>(w.cls->name.size(), static_cast<size_t>(nMaxCount - 1));
  w.cls->name.copy(lpClassName, n);
  lpClassName[n] = 0;
  return static_cast<int>(n);
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  std::u16string cls = lpClassName != nullptr ? lpClassName : u"";
  std::u16string title = lpWindowName != nullptr ? lpWindowName : u"";
  // A null pointer means that any class or title matches, so it is passed on as null instead of as
  // the empty string held in the local.
  return G().FindTopLevel(lpClassName != nullptr ? &cls : nullptr, lpWindowName != nullptr ? &title : nullptr);
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  return G().Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  // A negative count must be stopped here, since the cast to WPARAM would make it a huge buffer
  // size.
  if (lpString == nullptr || nMaxCount <= 0 || !G().IsWindow(hWnd)) return 0;
  return static_cast<int>(G().Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(G().Send(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

// ---- Activation, focus, capture ----

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  if (!G().IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  G().Activate(hWnd);
  return TRUE;
}

// Foreground and active window are the same thing here: GetActiveWindow reads the same value, and
// SetForegroundWindow goes through Activate.
HWND WINAPI GetForegroundWindow(void) { return G().active(); }

HWND WINAPI SetActiveWindow(HWND hWnd) {
  // Null is let through to Activate; only a handle that names no window is refused.
  if (hWnd != nullptr && !G().IsWindow(hWnd)) return nullptr;
  return G().Activate(hWnd);
}

HWND WINAPI GetActiveWindow(void) { return G().active(); }
HWND WINAPI SetFocus(HWND hWnd) { return G().SetFocus(hWnd); }
HWND WINAPI GetFocus(void) { return G().focus(); }
HWND WINAPI SetCapture(HWND hWnd) { return G().SetCapture(hWnd); }
BOOL WINAPI ReleaseCapture(void) { return G().ReleaseCapture() ? TRUE : FALSE; }
HWND WINAPI GetCapture(void) { return G().capture(); }

// ---- Painting ----

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  return G().Invalidate(hWnd, lpRect, bErase != FALSE) ? TRUE : FALSE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) { return G().Validate(hWnd, lpRect) ? TRUE : FALSE; }

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  RECT r = G().UpdateRect(hWnd);
  if (lpRect != nullptr) *lpRect = r;
  return sim::Empty(r) ? FALSE : TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) { return G().UpdateNow(hWnd) ? TRUE : FALSE; }
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) { return G().BeginPaint(hWnd, lpPaint); }

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  G().EndPaint(hWnd, lpPaint);
  return TRUE;
}

// ---- Scroll bars of windows (the vertical one; list boxes use it) ----

int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  if (nBar != SB_VERT || lpsi == nullptr) return 0;
  int pos = 0;
  G().Update(hwnd, [&](sim::Window& w) {
    SCROLLINFO& si = w.vscroll.info;
    // Fields whose mask bit is missing keep their earlier values.
    if (lpsi->fMask & SIF_RANGE) si.nMin = lpsi->nMin, si.nMax = lpsi->nMax;
    if (lpsi->fMask & SIF_PAGE) si.nPage = lpsi->nPage;
    if (lpsi->fMask & SIF_POS) si.nPos = lpsi->nPos;
    // The highest position still shows a full page: range 0 to 99 with a page of 10 gives 99 - 9 =
    // 90. A page of 0 counts as no reduction. The outer max keeps top from falling below nMin when
    // the page exceeds the range, because std::clamp requires ordered bounds.
    LONG top = std::max<LONG>(si.nMin, si.nMax - std::max<LONG>(static_cast<LONG>(si.nPage) - 1, 0));
    // Runs without SIF_POS too, since a new range or page can leave the old position out of
    // bounds.
    si.nPos = std::clamp<LONG>(si.nPos, si.nMin, top);
    pos = si.nPos;
  });
  if (redraw) G().InvalidateFrame(hwnd);
  return pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
  if (nBar != SB_VERT || lpsi == nullptr) return FALSE;
  sim::Window w = G().Snapshot(hwnd);
  if (w.handle == 0) return FALSE;
  UINT mask = lpsi->fMask;
  if (mask & SIF_RANGE) lpsi->nMin = w.vscroll.info.nMin, lpsi->nMax = w.vscroll.info.nMax;
  if (mask & SIF_PAGE) lpsi->nPage = w.vscroll.info.nPage;
  if (mask & SIF_POS) lpsi->nPos = w.vscroll.info.nPos;
  if (mask & SIF_TRACKPOS) lpsi->nTrackPos = w.vscroll.info.nPos;
  return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  if (wBar != SB_VERT && wBar != SB_BOTH) return FALSE;
  bool changed = false;
  RECT r{};
  G().Update(hWnd, [&](sim::Window& w) {
    DWORD style = bShow ? (w.style | WS_VSCROLL) : (w.style & ~WS_VSCROLL);
    // Repeating the current state must not trigger a new layout and repaint.
    changed = style != w.style;
    w.style = style;
  });
  if (changed) {
    // The client area changes: the window is laid out and painted again.
    GetClientRect(hWnd, &r);
    // Sent after the style change, so the size already reflects the scroll bar. The client
    // rectangle starts at (0, 0), which makes right and bottom its width and height.
    G().Send(hWnd, WM_SIZE, SIZE_RESTORED, MAKELONG(r.right, r.bottom));
    G().InvalidateFrame(hWnd);
    G().Invalidate(hWnd, nullptr, true);
  }
  return TRUE;
}

}  // extern "C"
