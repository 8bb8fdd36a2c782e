// Frames, captions and vertical scroll bars, in the classic 3-D look.
#include "nonclient.h"

#include "fonts.h"
#include "gdi_service.h"
#include "gwes.h"

namespace sim {

// Turns style bits into frame, caption and scroll bar sizes, then uses them to place the client
// area, draw the non-client parts and hit-test the vertical scroll bar. Drawing and hit testing
// each work on a snapshot of the window and share ScrollOf, so a click lands on the part that was
// drawn there. ScrollOf works in screen coordinates; drawing shifts its rectangles to the window's
// own origin.
FrameMetrics FrameOf(DWORD style, DWORD ex_style) {
  FrameMetrics m;
  // WS_CAPTION includes the WS_DLGFRAME bit, so a captioned window takes this branch even when it
  // also has WS_THICKFRAME.
  if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME)) {
    m.frame = kDialogFrame;
  } else if (style & WS_THICKFRAME) {
    m.frame = 4;
  } else if (style & WS_BORDER) {
    m.frame = 1;
  }
  // These edges add to the frame chosen above: WS_BORDER with WS_EX_CLIENTEDGE gives 1 + 2 = 3.
  if (ex_style & WS_EX_CLIENTEDGE) m.frame += 2;
  if (ex_style & WS_EX_STATICEDGE) m.frame += 1;
  // WS_CAPTION is two bits, and one of them alone is just a border or a dialog frame, so the whole
  // mask is compared.
  if ((style & WS_CAPTION) == WS_CAPTION) m.caption = kCaptionHeight;
  if (style & WS_VSCROLL) m.vscroll = kScrollBarWidth;
  if (style & WS_HSCROLL) m.hscroll = kScrollBarWidth;
  return m;
}

RECT ClientFromWindow(const RECT& w, DWORD style, DWORD ex_style) {
  FrameMetrics m = FrameOf(style, ex_style);
  RECT c{w.left + m.frame, w.top + m.frame + m.caption, w.right - m.frame - m.vscroll, w.bottom - m.frame - m.hscroll};
  // A window too small for its frame gets an empty client area, not an inverted one: 10 wide with
  // frame 3 and a scroll bar gives left 3 and right -6, which becomes 3.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

namespace {

struct ScrollGeometry {
  RECT bar{};    // screen coordinates
  RECT up{};
  RECT down{};
  RECT thumb{};  // empty when the range fits in one page
};

// Does not look at WS_VSCROLL; callers check that the window has a bar. The bar starts where the
// client area ends.
ScrollGeometry ScrollOf(const Window& w) {
  ScrollGeometry g;
  RECT c = ClientFromWindow(w.rect, w.style, w.ex_style);
  g.bar = RECT{c.right, c.top, c.right + kScrollBarWidth, c.bottom};
  // On a short bar the two buttons share the height: 20 high gives two buttons of 10 and no track.
  LONG button = std::min<LONG>(kScrollBarWidth, Height(g.bar) / 2);
  g.up = RECT{g.bar.left, g.bar.top, g.bar.right, g.bar.top + button};
  g.down = RECT{g.bar.left, g.bar.bottom - button, g.bar.right, g.bar.bottom};
  const SCROLLINFO& si = w.vscroll.info;
  // nMax is inclusive, so 0 to 99 is a range of 100.
  LONG range = si.nMax - si.nMin + 1;
  LONG page = static_cast<LONG>(si.nPage);
  LONG track = g.down.top - g.up.bottom;
  if (range > 0 && page < range && track > 8) {
    // The thumb's share of the track is the page's share of the range, at least 8 pixels; without
    // a page size it is as long as the bar is wide. A track of 100 with range 100 and page 20
    // gives 20.
    LONG len = page > 0 ? std::max<LONG>(8, track * page / range) : kScrollBarWidth;
    // The span is the highest offset the position reaches with a full page in view, so that the
    // thumb then touches the end of the track: in that example 100 - 20 = 80, and offset 80 puts
    // the top at 80. The minimum of 1 avoids dividing by zero for a range of 1 without a page.
    LONG span = std::max<LONG>(1, range - std::max<LONG>(page, 1));
    LONG top = g.up.bottom + (track - len) * (si.nPos - si.nMin) / span;
    g.thumb = RECT{g.bar.left, top, g.bar.right, top + len};
  }
  return g;
}

void Arrow(HDC dc, RECT r, bool up, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  LONG cx = (r.left + r.right) / 2;
  LONG cy = (r.top + r.bottom) / 2;
  for (int i = 0; i < 3; ++i) {  // a small triangle, 5 pixels at its base
    LONG y = up ? cy - 1 + i : cy + 1 - i;
    RECT row{cx - i, y, cx + i + 1, y + 1};
    FillRect(dc, &row, b);
  }
  DeleteObject(b);
}

void DrawScrollBar(HDC dc, const Window& w) {
  ScrollGeometry g = ScrollOf(w);
  // The DC's origin is the window's corner, while the geometry is in screen coordinates.
  auto local = [&](RECT r) { return Offset(r, -w.rect.left, -w.rect.top); };
  RECT track = local(RECT{g.bar.left, g.up.bottom, g.bar.right, g.down.top});
  FillRect(dc, &track, reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1));
  for (bool up : {true, false}) {
    RECT b = local(up ? g.up : g.down);
    DrawEdge(dc, &b, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    // Without a thumb there is nothing to scroll, so the arrows are gray.
    Arrow(dc, b, up, SystemColor(Empty(g.thumb) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  }
  if (!Empty(g.thumb)) {
    RECT t = local(g.thumb);
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
}

void DrawCaption(HDC dc, const Window& w, const FrameMetrics& m, bool active) {
  RECT bar{m.frame, m.frame, Width(w.rect) - m.frame, m.frame + m.caption};
  FillRect(dc, &bar, reinterpret_cast<HBRUSH>((active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION) + 1));
  LOGFONTW lf = FontEngine::SystemLogFont();
  lf.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, SystemColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  RECT text{bar.left + 4, bar.top, bar.right - 4, bar.bottom};
  // DT_NOPREFIX shows an ampersand in the title as it is.
  DrawTextW(dc, w.text.c_str(), static_cast<int>(w.text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The old font goes back first, because a font must not be deleted while it is selected into a
  // DC.
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

void DrawNonClient(HWND hwnd) {
  Gwes& g = TheGwes();
  Window w = g.Snapshot(hwnd);
  if (w.handle == 0) return;
  FrameMetrics m = FrameOf(w.style, w.ex_style);
  if (m.frame == 0 && m.caption == 0 && m.vscroll == 0) return;
  HDC dc = TheGdi().GetDC(hwnd, false, nullptr);
  RECT r{0, 0, Width(w.rect), Height(w.rect)};
  // The layers are drawn from the outside in, each shrinking r for the next. The raised edge of 2
  // pixels and the face line of 1 make up kDialogFrame.
  bool dialog_frame = (w.style & WS_DLGFRAME) || (w.ex_style & WS_EX_DLGMODALFRAME);
  if (dialog_frame) {
    // The dialog frame: a raised 3-D edge and one line of the button face inside it.
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    HBRUSH face = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RECT lines[4] = {{r.left, r.top, r.right, r.top + 1}, {r.left, r.bottom - 1, r.right, r.bottom},
                     {r.left, r.top, r.left + 1, r.bottom}, {r.right - 1, r.top, r.right, r.bottom}};
    for (RECT& l : lines) FillRect(dc, &l, face);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  } else if (w.style & (WS_BORDER | WS_THICKFRAME)) {
    // CE draws a plain border as one black line.
    HBRUSH line = reinterpret_cast<HBRUSH>(COLOR_WINDOWFRAME + 1);
    RECT lines[4] = {{r.left, r.top, r.right, r.top + 1}, {r.left, r.bottom - 1, r.right, r.bottom},
                     {r.left, r.top, r.left + 1, r.bottom}, {r.right - 1, r.top, r.right, r.bottom}};
    for (RECT& l : lines) FillRect(dc, &l, line);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (w.ex_style & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (w.ex_style & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  // A captioned child looks active whenever its top-level window is the active one.
  if (m.caption > 0) DrawCaption(dc, w, m, g.active() == g.TopLevelOf(hwnd));
  if (m.vscroll > 0) DrawScrollBar(dc, w);
  TheGdi().ReleaseDC(dc);
}

// Also returns -1 on the track of a bar without a thumb, where there is no page to scroll.
int VerticalScrollHit(HWND hwnd, POINT p) {
  Window w = TheGwes().Snapshot(hwnd);
  if (w.handle == 0 || (w.style & WS_VSCROLL) == 0) return -1;
  ScrollGeometry g = ScrollOf(w);
  if (!Contains(g.bar, p.x, p.y)) return -1;
  if (Contains(g.up, p.x, p.y)) return SB_LINEUP;
  if (Contains(g.down, p.x, p.y)) return SB_LINEDOWN;
  if (Empty(g.thumb)) return -1;
  if (p.y < g.thumb.top) return SB_PAGEUP;
  if (p.y >= g.thumb.bottom) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

}  // namespace sim
