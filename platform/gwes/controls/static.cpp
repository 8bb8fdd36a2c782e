// Static controls: text left-aligned, centred or right-aligned (wrapping at words unless
// SS_LEFTNOWORDWRAP or SS_SIMPLE), vertically centred on one line with SS_CENTERIMAGE, and the
// filled and framed rectangles. A border (WS_BORDER) is the window system's one black line. The
// parent chooses the colours through WM_CTLCOLORSTATIC. A static control without SS_NOTIFY is
// transparent to the pointer: a press goes to what lies below it.
#include "controls.h"

namespace sim {
namespace {

struct StaticState : ControlState {};

UINT TextFormat(DWORD style) {
  UINT format = 0;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP:
    case SS_SIMPLE: format = DT_LEFT; break;
    default: format = DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  return format;
}

// The filled and framed rectangles, by type: the colour, and whether only the frame is drawn.
struct Shape {
  DWORD type;
  int color;
  bool frame;
};
constexpr Shape kShapes[] = {
    {SS_BLACKRECT, COLOR_WINDOWFRAME, false}, {SS_GRAYRECT, COLOR_BTNSHADOW, false},
    {SS_WHITERECT, COLOR_WINDOW, false},      {SS_BLACKFRAME, COLOR_WINDOWFRAME, true},
    {SS_GRAYFRAME, COLOR_BTNSHADOW, true},    {SS_WHITEFRAME, COLOR_WINDOW, true},
};

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Window w = TheGwes().Snapshot(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  DWORD type = w.style & SS_TYPEMASK;
  for (const Shape& s : kShapes) {
    if (s.type != type) continue;
    HBRUSH b = reinterpret_cast<HBRUSH>(s.color + 1);
    if (s.frame) {
      FrameRect(dc, &client, b);
    } else {
      FillRect(dc, &client, b);
    }
    EndPaint(hwnd, &ps);
    return;
  }
  HBRUSH back = ParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, back);
  if (type != SS_ICON && type != SS_BITMAP) {
    HGDIOBJ old = SelectControlFont(hwnd, dc);
    if (w.style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, w.text.c_str(), static_cast<int>(w.text.size()), &client, TextFormat(w.style));
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  if (FontMessage(hwnd, msg, wp, lp, &result)) return result;
  switch (msg) {
    case WM_CREATE:
      TheGwes().SetState(hwnd, std::make_shared<StaticState>());
      return 0;
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETTEXT:
      DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case WM_LBUTTONDOWN:
      if (TheGwes().Snapshot(hwnd).style & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

bool StaticIsTransparent(DWORD style) { return (style & SS_NOTIFY) == 0; }

}  // namespace

void RegisterStaticClass(Gwes& g) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = StaticProc;
  wc.hCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10000 + 32512));
  wc.lpszClassName = u"Static";
  g.RegisterClass(wc, StaticIsTransparent);
}

}  // namespace sim
