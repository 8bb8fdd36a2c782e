// The common controls' track bar (horizontal), class "msctls_trackbar32".
//
// Geometry, in client pixels: the channel runs from x = 8 to x = width - 8 at y = 8 to 12; the
// thumb is 11 pixels wide and 16 high from y = 2, centred on its position's x, which is
// channel.left + (pos - min) * (channel.right - channel.left) / (max - min), truncated; tick marks
// are 3 pixels long below the thumb at every TBM_SETTICFREQ step from the minimum, and at both ends.
//
// Notifications go to the parent as WM_HSCROLL with the track bar in lParam, as the platform sends
// them: dragging the thumb sends TB_THUMBTRACK with each new position, then on release
// TB_THUMBPOSITION with the final one and TB_ENDTRACK; a press on the channel moves a page
// towards the pointer (TB_PAGEUP to the left, TB_PAGEDOWN to the right), again after 500 ms and
// then every 100 ms while the press lasts and the thumb has not reached the pointer, and the
// release sends TB_ENDTRACK. Each gesture ends with WM_NOTIFY NM_RELEASEDCAPTURE. The arrow,
// page and Home/End keys move the thumb with TB_LINEUP, TB_LINEDOWN, TB_PAGEUP, TB_PAGEDOWN,
// TB_TOP and TB_BOTTOM, and TB_ENDTRACK when the key is released.
#include <commctrl.h>

#include <algorithm>

#include "gwes/controls/controls.h"
#include "trackbar.h"

namespace sim {
namespace {

constexpr int kChannelInset = 8;
constexpr int kChannelTop = 8;
constexpr int kChannelBottom = 12;
constexpr int kThumbWidth = 11;
constexpr int kThumbTop = 2;
constexpr int kThumbHeight = 16;
constexpr UINT_PTR kPageTimer = 1;
constexpr UINT kFirstRepeatMs = 500;
constexpr UINT kRepeatMs = 100;

struct TrackState : ControlState {
  LONG min = 0;
  LONG max = 100;
  LONG pos = 0;
  LONG tic_freq = 1;
  LONG page = 20;
  bool page_set = false;  // TBM_SETPAGESIZE was used; otherwise a page is a fifth of the range
  LONG line = 1;
  LONG sel_start = 0;
  LONG sel_end = 0;
  bool dragging = false;
  LONG drag_offset = 0;   // from the thumb's centre to the pointer at the press
  bool paging = false;
  LONG page_target = 0;   // the pointer's x of the press on the channel
  bool focused = false;
};

RECT Channel(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  return RECT{kChannelInset, kChannelTop, std::max<LONG>(kChannelInset + 1, c.right - kChannelInset), kChannelBottom};
}

LONG XOf(HWND hwnd, const TrackState& s, LONG pos) {
  RECT ch = Channel(hwnd);
  if (s.max <= s.min) return ch.left;
  return ch.left + static_cast<LONG>(int64_t{pos - s.min} * Width(ch) / (s.max - s.min));
}

LONG PosOf(HWND hwnd, const TrackState& s, LONG x) {
  RECT ch = Channel(hwnd);
  if (s.max <= s.min) return s.min;
  int64_t span = Width(ch);
  int64_t p = s.min + ((int64_t{x - ch.left} * (s.max - s.min)) * 2 + span) / (2 * span);  // rounded to the nearest
  return static_cast<LONG>(std::clamp<int64_t>(p, s.min, s.max));
}

RECT Thumb(HWND hwnd, const TrackState& s) {
  LONG x = XOf(hwnd, s, s.pos);
  return RECT{x - kThumbWidth / 2, kThumbTop, x - kThumbWidth / 2 + kThumbWidth, kThumbTop + kThumbHeight};
}

void Notify(HWND hwnd, WORD code, LONG pos = 0) {
  Window w = TheGwes().Snapshot(hwnd);
  if (w.parent == nullptr) return;
  UINT msg = (w.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessageW(w.parent, msg, MAKELONG(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(hwnd));
}

void ReleasedCapture(HWND hwnd) {
  Window w = TheGwes().Snapshot(hwnd);
  if (w.parent == nullptr) return;
  NMHDR nm{hwnd, w.id, static_cast<UINT>(NM_RELEASEDCAPTURE)};
  SendMessageW(w.parent, WM_NOTIFY, w.id, reinterpret_cast<LPARAM>(&nm));
}

bool SetPos(HWND hwnd, TrackState& s, LONG pos) {
  pos = std::clamp(pos, s.min, s.max);
  if (pos == s.pos) return false;
  s.pos = pos;
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

void Paint(HWND hwnd, TrackState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, ParentColors(hwnd, dc, WM_CTLCOLORSTATIC));
  Window w = TheGwes().Snapshot(hwnd);
  RECT ch = Channel(hwnd);
  RECT edge{ch.left - 2, ch.top, ch.right + 2, ch.bottom};
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(dc, &edge, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  if ((w.style & TBS_ENABLESELRANGE) && s.sel_end > s.sel_start) {
    RECT sel{XOf(hwnd, s, s.sel_start), edge.top, XOf(hwnd, s, s.sel_end), edge.bottom};
    FillRect(dc, &sel, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
  }
  if (!(w.style & TBS_NOTICKS) && (w.style & TBS_AUTOTICKS)) {
    HBRUSH ink = reinterpret_cast<HBRUSH>(COLOR_BTNTEXT + 1);
    LONG top = kThumbTop + kThumbHeight + 2;
    auto tick = [&](LONG pos) {
      RECT t{XOf(hwnd, s, pos), top, XOf(hwnd, s, pos) + 1, top + 3};
      FillRect(dc, &t, ink);
    };
    for (LONG p = s.min; s.tic_freq > 0 && p < s.max; p += s.tic_freq) tick(p);
    tick(s.max);
  }
  if (!(w.style & TBS_NOTHUMB)) {
    RECT thumb = Thumb(hwnd, s);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  if (s.focused) DrawFocusRect(dc, &client);
  EndPaint(hwnd, &ps);
}

// One page towards the press on the channel; false when the thumb has reached the pointer.
bool PageTowards(HWND hwnd, TrackState& s) {
  RECT thumb = Thumb(hwnd, s);
  if (s.page_target < thumb.left) {
    SetPos(hwnd, s, s.pos - s.page);
    Notify(hwnd, TB_PAGEUP);
    return true;
  }
  if (s.page_target >= thumb.right) {
    SetPos(hwnd, s, s.pos + s.page);
    Notify(hwnd, TB_PAGEDOWN);
    return true;
  }
  return false;
}

void EndGesture(HWND hwnd, TrackState& s) {
  if (s.dragging) {
    s.dragging = false;
    Notify(hwnd, TB_THUMBPOSITION, s.pos);
    Notify(hwnd, TB_ENDTRACK);
  } else if (s.paging) {
    s.paging = false;
    KillTimer(hwnd, kPageTimer);
    Notify(hwnd, TB_ENDTRACK);
  } else {
    return;
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  ReleasedCapture(hwnd);
}

LRESULT Mouse(HWND hwnd, TrackState& s, UINT msg, LPARAM lp) {
  POINT p = MousePoint(lp);
  switch (msg) {
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      RECT thumb = Thumb(hwnd, s);
      SetCapture(hwnd);
      if (PtInRect(&thumb, p)) {
        s.dragging = true;
        s.drag_offset = p.x - XOf(hwnd, s, s.pos);
      } else {
        s.paging = true;
        s.page_target = p.x;
        PageTowards(hwnd, s);
        SetTimer(hwnd, kPageTimer, kFirstRepeatMs, nullptr);
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (s.dragging && SetPos(hwnd, s, PosOf(hwnd, s, p.x - s.drag_offset))) Notify(hwnd, TB_THUMBTRACK, s.pos);
      if (s.paging) s.page_target = p.x;
      break;
    case WM_LBUTTONUP: EndGesture(hwnd, s); break;
  }
  return 0;
}

void Key(HWND hwnd, TrackState& s, WPARAM vk, bool down) {
  struct KeyMove {
    WPARAM vk;
    WORD code;
  };
  static constexpr KeyMove kMoves[] = {{VK_LEFT, TB_LINEUP},  {VK_UP, TB_LINEUP},     {VK_RIGHT, TB_LINEDOWN},
                                       {VK_DOWN, TB_LINEDOWN}, {VK_PRIOR, TB_PAGEUP}, {VK_NEXT, TB_PAGEDOWN},
                                       {VK_HOME, TB_TOP},      {VK_END, TB_BOTTOM}};
  for (const KeyMove& m : kMoves) {
    if (m.vk != vk) continue;
    if (!down) return Notify(hwnd, TB_ENDTRACK);
    LONG to = m.code == TB_LINEUP ? s.pos - s.line : m.code == TB_LINEDOWN ? s.pos + s.line
            : m.code == TB_PAGEUP ? s.pos - s.page : m.code == TB_PAGEDOWN ? s.pos + s.page
            : m.code == TB_TOP ? s.min : s.max;
    SetPos(hwnd, s, to);
    Notify(hwnd, m.code);
    return;
  }
}

void SetRange(HWND hwnd, TrackState& s, LONG min, LONG max, bool redraw) {
  s.min = min;
  s.max = std::max(min, max);
  if (!s.page_set) s.page = std::max<LONG>(1, (s.max - s.min) / 5);
  s.pos = std::clamp(s.pos, s.min, s.max);
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT TrackMessage(HWND hwnd, TrackState& s, UINT msg, WPARAM wp, LPARAM lp) {
  LONG value = static_cast<LONG>(lp);
  switch (msg) {
    case TBM_GETPOS: return s.pos;
    case TBM_SETPOS:
      s.pos = std::clamp(value, s.min, s.max);
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_GETRANGEMIN: return s.min;
    case TBM_GETRANGEMAX: return s.max;
    case TBM_SETRANGE: SetRange(hwnd, s, static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp)), wp != 0); return 0;
    case TBM_SETRANGEMIN: SetRange(hwnd, s, value, s.max, wp != 0); return 0;
    case TBM_SETRANGEMAX: SetRange(hwnd, s, s.min, value, wp != 0); return 0;
    case TBM_SETTICFREQ:
      s.tic_freq = static_cast<LONG>(wp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_GETNUMTICS: return s.tic_freq > 0 ? (s.max - s.min) / s.tic_freq + 1 + ((s.max - s.min) % s.tic_freq != 0) : 2;
    case TBM_SETPAGESIZE: {
      LONG old = s.page;
      s.page = value, s.page_set = true;
      return old;
    }
    case TBM_GETPAGESIZE: return s.page;
    case TBM_SETLINESIZE: {
      LONG old = s.line;
      s.line = value;
      return old;
    }
    case TBM_GETLINESIZE: return s.line;
    case TBM_SETSEL:
      s.sel_start = static_cast<SHORT>(LOWORD(lp)), s.sel_end = static_cast<SHORT>(HIWORD(lp));
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_SETSELSTART: s.sel_start = value; return 0;
    case TBM_SETSELEND: s.sel_end = value; return 0;
    case TBM_GETSELSTART: return s.sel_start;
    case TBM_GETSELEND: return s.sel_end;
    case TBM_CLEARSEL: s.sel_start = s.sel_end = 0; return 0;
    case TBM_GETTHUMBRECT:
      if (lp != 0) *reinterpret_cast<RECT*>(lp) = Thumb(hwnd, s);
      return 0;
    case TBM_GETCHANNELRECT:
      if (lp != 0) *reinterpret_cast<RECT*>(lp) = Channel(hwnd);
      return 0;
    case TBM_GETTHUMBLENGTH: return kThumbHeight;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK TrackBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE) {
    TheGwes().SetState(hwnd, std::make_shared<TrackState>());
    return 0;
  }
  auto s = StateOf<TrackState>(hwnd);
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result;
  if (FontMessage(hwnd, msg, wp, lp, &result)) return result;
  switch (msg) {
    case WM_PAINT: Paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETFOCUS: s->focused = true, InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_KILLFOCUS: s->focused = false, InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: return Mouse(hwnd, *s, msg, lp);
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lp) != hwnd) EndGesture(hwnd, *s);
      return 0;
    case WM_TIMER:
      if (wp == kPageTimer && s->paging) {
        if (PageTowards(hwnd, *s)) {
          SetTimer(hwnd, kPageTimer, kRepeatMs, nullptr);
        } else {
          KillTimer(hwnd, kPageTimer);
        }
      }
      return 0;
    case WM_KEYDOWN: Key(hwnd, *s, wp, true); return 0;
    case WM_KEYUP: Key(hwnd, *s, wp, false); return 0;
    default: return TrackMessage(hwnd, *s, msg, wp, lp);
  }
}

}  // namespace

bool RegisterTrackBarClass(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TrackBarProc;
  wc.hCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10000 + 32512));
  wc.lpszClassName = TRACKBAR_CLASS;
  // Registering again (a second InitCommonControlsEx) finds the class there: that is success.
  return g.RegisterClass(wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace sim
