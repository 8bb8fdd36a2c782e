// Buttons: push buttons (and the default one), check boxes, radio buttons and group boxes.
//
// A press captures the pointer and shows the button pushed while the pointer stays on it; the
// release on the button clicks it: an automatic check box toggles, an automatic radio button
// checks itself and unchecks the automatic radio buttons of its group (the siblings between two
// WS_GROUP controls), and the parent gets WM_COMMAND with BN_CLICKED. Space does the same from
// the keyboard. A group box is transparent to the pointer.
#include <algorithm>

#include "controls.h"

namespace sim {
namespace {

constexpr int kBoxSize = 13;  // the square of a check box and a radio button
constexpr int kTextGap = 4;   // between that square and the text

struct ButtonState : ControlState {
  bool pushed = false;    // shown pushed (BST_PUSHED)
  bool tracking = false;  // a press on the button is under way
  bool focused = false;
  UINT check = BST_UNCHECKED;
};

UINT TypeOf(HWND hwnd) { return TheGwes().Snapshot(hwnd).style & BS_TYPEMASK; }

bool IsCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE || t == BS_RADIOBUTTON ||
         t == BS_AUTORADIOBUTTON;
}

struct PaintContext {
  HWND hwnd;
  HDC dc;
  RECT client;
  Window w;
  ButtonState& s;
  bool enabled;
};

void DrawLabel(const PaintContext& p, RECT r, UINT format) {
  SetBkMode(p.dc, TRANSPARENT);
  if (!p.enabled) SetTextColor(p.dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(p.dc, p.w.text.c_str(), static_cast<int>(p.w.text.size()), &r, format | DT_SINGLELINE | DT_VCENTER);
}

void PaintPush(const PaintContext& p) {
  RECT r = p.client;
  bool is_default = (p.w.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  if (is_default) {  // the default button has one more black line around it
    FrameRect(p.dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
    InflateRect(&r, -1, -1);
  }
  if (p.s.pushed) {
    FrameRect(p.dc, &r, reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
    RECT inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillRect(p.dc, &inside, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  } else {
    DrawEdge(p.dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  SetTextColor(p.dc, GetSysColor(COLOR_BTNTEXT));
  RECT text = r;
  if (p.s.pushed) OffsetRect(&text, 1, 1);
  DrawLabel(p, text, DT_CENTER);
  if (p.s.focused) {
    RECT f{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
    DrawFocusRect(p.dc, &f);
  }
}

// The check mark, 7 x 7 pixels inside the box's white square.
constexpr const char* kCheckMark[7] = {
    "      #", "     ##", "#   ###", "## ### ", "#####  ", " ###   ", "  #    ",
};

void DrawCheckMark(HDC dc, RECT box, bool enabled) {
  COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      if (kCheckMark[y][x] == '#') SetPixel(dc, box.left + 3 + x, box.top + 3 + y, ink);
    }
  }
}

// A radio button's circle, 12 pixels across: '#' shadow, '=' darkest shadow, '+' highlight,
// 'o' light, ' ' the window colour inside.
constexpr const char* kRadio[12] = {
    "....####....", "..##====##..", ".#==    ==o.", ".#=      +o.", "#=        +o", "#=        +o",
    "#=        +o", "#=        +o", ".#=      +o.", ".o+      +o.", "..oo++++oo..", "....oooo....",
};

void DrawRadio(HDC dc, RECT box, bool checked, bool enabled) {
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      int color = -1;
      switch (kRadio[y][x]) {
        case '#': color = COLOR_BTNSHADOW; break;
        case '=': color = COLOR_3DDKSHADOW; break;
        case '+': color = COLOR_3DLIGHT; break;
        case 'o': color = COLOR_BTNHIGHLIGHT; break;
        case ' ': color = enabled ? COLOR_WINDOW : COLOR_BTNFACE; break;
      }
      if (color >= 0) SetPixel(dc, box.left + x, box.top + y, GetSysColor(color));
    }
  }
  if (checked) {
    RECT dot{box.left + 4, box.top + 4, box.left + 8, box.top + 8};
    FillRect(dc, &dot, reinterpret_cast<HBRUSH>((enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT) + 1));
  }
}

void PaintCheck(const PaintContext& p) {
  HBRUSH back = ParentColors(p.hwnd, p.dc, WM_CTLCOLORSTATIC);
  FillRect(p.dc, &p.client, back);
  UINT type = p.w.style & BS_TYPEMASK;
  bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  LONG top = (Height(p.client) - kBoxSize) / 2;
  RECT box{0, top, kBoxSize, top + kBoxSize};
  if (radio) {
    DrawRadio(p.dc, box, p.s.check == BST_CHECKED, p.enabled && !p.s.pushed);
  } else {
    RECT inside = box;
    DrawEdge(p.dc, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(p.dc, &inside, reinterpret_cast<HBRUSH>((p.enabled && !p.s.pushed ? COLOR_WINDOW : COLOR_BTNFACE) + 1));
    if (p.s.check != BST_UNCHECKED) DrawCheckMark(p.dc, box, p.enabled && p.s.check == BST_CHECKED);
  }
  RECT text{kBoxSize + kTextGap, 0, p.client.right, p.client.bottom};
  DrawLabel(p, text, DT_LEFT);
  if (p.s.focused) {
    SIZE extent;
    GetTextExtentPoint32W(p.dc, p.w.text.c_str(), static_cast<int>(p.w.text.size()), &extent);
    RECT f{text.left - 1, (p.client.bottom - extent.cy) / 2 - 1, text.left + extent.cx + 1,
           (p.client.bottom + extent.cy) / 2 + 1};
    DrawFocusRect(p.dc, &f);
  }
}

void PaintGroup(const PaintContext& p) {
  HBRUSH back = ParentColors(p.hwnd, p.dc, WM_CTLCOLORSTATIC);
  TEXTMETRICW tm;
  GetTextMetricsW(p.dc, &tm);
  // The controls inside lie above the group box and are clipped out of it, so filling all of it
  // paints only the background between them.
  FillRect(p.dc, &p.client, back);
  RECT frame{0, tm.tmHeight / 2, p.client.right, p.client.bottom};
  DrawEdge(p.dc, &frame, EDGE_ETCHED, BF_RECT);
  SIZE extent;
  GetTextExtentPoint32W(p.dc, p.w.text.c_str(), static_cast<int>(p.w.text.size()), &extent);
  RECT text{8, 0, std::min<LONG>(8 + extent.cx, p.client.right - 2), tm.tmHeight};
  FillRect(p.dc, &text, back);  // the label breaks the frame's top line
  DrawLabel(p, text, DT_LEFT | DT_NOCLIP);
}

// Painting by button type, as the BS_ type numbers count.
using PaintFn = void (*)(const PaintContext&);
constexpr PaintFn kPaint[16] = {
    PaintPush,   // BS_PUSHBUTTON
    PaintPush,   // BS_DEFPUSHBUTTON
    PaintCheck,  // BS_CHECKBOX
    PaintCheck,  // BS_AUTOCHECKBOX
    PaintCheck,  // BS_RADIOBUTTON
    PaintCheck,  // BS_3STATE
    PaintCheck,  // BS_AUTO3STATE
    PaintGroup,  // BS_GROUPBOX
    PaintPush,   // BS_USERBUTTON
    PaintCheck,  // BS_AUTORADIOBUTTON
    PaintPush, PaintPush, PaintPush, PaintPush, PaintPush, PaintPush,
};

void Paint(HWND hwnd, ButtonState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Window w = TheGwes().Snapshot(hwnd);
  HGDIOBJ old = SelectControlFont(hwnd, dc);
  PaintContext p{hwnd, dc, RECT{}, w, s, (w.style & WS_DISABLED) == 0};
  GetClientRect(hwnd, &p.client);
  kPaint[w.style & BS_TYPEMASK](p);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Unchecks the other automatic radio buttons of the button's group.
void UncheckGroup(HWND hwnd) {
  Gwes& g = TheGwes();
  Window self = g.Snapshot(hwnd);
  if (self.parent == nullptr) return;
  std::vector<uint32_t> siblings = g.Snapshot(self.parent).children;
  auto at = std::find(siblings.begin(), siblings.end(), self.handle);
  if (at == siblings.end()) return;
  auto first = at;
  while (first != siblings.begin() && (g.Snapshot(ToHwnd(*first)).style & WS_GROUP) == 0) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    Window w = g.Snapshot(ToHwnd(*it));
    if (it != first && (w.style & WS_GROUP)) break;
    if (*it != self.handle && w.cls == self.cls && (w.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      SendMessageW(ToHwnd(*it), BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

void Click(HWND hwnd, ButtonState& s) {
  switch (TypeOf(hwnd)) {
    case BS_AUTOCHECKBOX: SendMessageW(hwnd, BM_SETCHECK, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0); break;
    case BS_AUTO3STATE: SendMessageW(hwnd, BM_SETCHECK, (s.check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroup(hwnd);
      break;
    default: break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState& s, bool pushed) {
  if (s.pushed == pushed) return;
  s.pushed = pushed;
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT Mouse(HWND hwnd, ButtonState& s, UINT msg, LPARAM lp) {
  RECT client;
  GetClientRect(hwnd, &client);
  bool inside = PtInRect(&client, MousePoint(lp)) != FALSE;
  switch (msg) {
    case WM_LBUTTONDOWN:
      s.tracking = true;
      SetCapture(hwnd);
      SetFocus(hwnd);
      SetPushed(hwnd, s, true);
      break;
    case WM_MOUSEMOVE:
      if (s.tracking) SetPushed(hwnd, s, inside);
      break;
    case WM_LBUTTONUP:
      if (!s.tracking) break;
      s.tracking = false;
      SetPushed(hwnd, s, false);
      ReleaseCapture();
      if (inside) Click(hwnd, s);
      break;
  }
  return 0;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  if (FontMessage(hwnd, msg, wp, lp, &result)) return result;
  auto s = StateOf<ButtonState>(hwnd);
  if (msg == WM_CREATE) {
    TheGwes().SetState(hwnd, std::make_shared<ButtonState>());
    return 0;
  }
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: Paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;  // painting covers everything
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETTEXT:
      DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case WM_SETFOCUS: s->focused = true, InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_KILLFOCUS: s->focused = false, InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_CAPTURECHANGED:
      if (s->tracking && reinterpret_cast<HWND>(lp) != hwnd) s->tracking = false, SetPushed(hwnd, *s, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: return Mouse(hwnd, *s, msg, lp);
    case WM_KEYDOWN:
      if (wp == VK_SPACE) SetPushed(hwnd, *s, true);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && s->pushed) SetPushed(hwnd, *s, false), Click(hwnd, *s);
      return 0;
    case BM_GETCHECK: return IsCheckType(TypeOf(hwnd)) ? s->check : 0;
    case BM_SETCHECK:
      if (IsCheckType(TypeOf(hwnd)) && s->check != (wp & 3)) s->check = wp & 3, InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPushed(hwnd, *s, wp != 0); return 0;
    case BM_SETSTYLE:
      TheGwes().Update(hwnd, [&](Window& w) { w.style = (w.style & ~BS_TYPEMASK) | (wp & BS_TYPEMASK); });
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case BM_CLICK: Click(hwnd, *s); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

bool GroupBoxIsTransparent(DWORD style) { return (style & BS_TYPEMASK) == BS_GROUPBOX; }

}  // namespace

void RegisterButtonClass(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ButtonProc;
  wc.hCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10000 + 32512));
  wc.lpszClassName = u"Button";
  g.RegisterClass(wc, GroupBoxIsTransparent);
}

}  // namespace sim
