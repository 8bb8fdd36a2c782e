// Filling, lines, pixels, edges and the rectangle helpers.
//
// Lines follow Bresenham's walk from the first point to the second. A pen one pixel wide leaves
// out the last point, as the platform does; a wider pen stamps a square of its width at every
// point, the end points included, its top-left corner width/2 pixels up and left of the point (a
// pen 2 wide covers the point's column and the one to its left, its row and the one above).
#include <cstdlib>

#include "gdi_service.h"
#include "raster.h"

namespace {

using sim::Canvas;
using sim::TheGdi;

// Takes logical points and adds the canvas origin only when plotting, so the walk itself is
// independent of where the window lies.
void DrawLine(Canvas& c, POINT a, POINT b, const sim::PenObject& pen) {
  if (pen.style == PS_NULL) return;
  uint32_t px = sim::ToPixel(pen.color);
  int w = std::max(1, pen.width);
  LONG dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  LONG dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  // dx is kept positive and dy negative, so their sum is the starting error. From (0, 0) to (3, 1)
  // that is 3 - 1 = 2, and a pen one pixel wide plots (0, 0), (1, 0) and (2, 1), then stops at (3,
  // 1).
  LONG err = dx + dy;
  LONG x = a.x, y = a.y;
  for (;;) {
    bool last = x == b.x && y == b.y;
    // The thin pen stops before plotting and the wide one after it, at the second test below. A
    // line of zero length therefore draws nothing with a thin pen and one square with a wide one.
    if (last && w == 1) break;
    LONG ox = x + c.origin.x - w / 2, oy = y + c.origin.y - w / 2;
    if (w == 1) {
      sim::PlotDevice(c, x + c.origin.x, y + c.origin.y, px);
    } else {
      sim::FillDevice(c, RECT{ox, oy, ox + w, oy + w}, px);
    }
    if (last) break;
    // The doubled error is taken once, before either step changes err, so both tests judge the
    // same state. When both hold, the walk moves diagonally.
    LONG e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Right and bottom are exclusive, so those lines lie one pixel inside. They are drawn last and own
// the shared corners: in a rectangle from (0, 0) to (10, 10), pixels (9, 0) and (0, 9) get the
// bottom-right colour if all four sides are asked for.
void EdgeLines(Canvas& c, RECT r, COLORREF top_left, COLORREF bottom_right, UINT flags) {
  uint32_t tl = sim::ToPixel(top_left), br = sim::ToPixel(bottom_right);
  if (flags & BF_TOP) sim::FillLogical(c, RECT{r.left, r.top, r.right, r.top + 1}, tl);
  if (flags & BF_LEFT) sim::FillLogical(c, RECT{r.left, r.top, r.left + 1, r.bottom}, tl);
  if (flags & BF_BOTTOM) sim::FillLogical(c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
  if (flags & BF_RIGHT) sim::FillLogical(c, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
}

}  // namespace

extern "C" {

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (lprc == nullptr) return FALSE;
  sim::Gdi& gdi = TheGdi();
  // Kept apart from Paint's own result, which is true for any usable DC: a handle that is no brush
  // must still make the call fail. A hollow brush succeeds without drawing.
  bool ok = false;
  gdi.Paint(hDC, [&](Canvas& c) {
    // BrushOf takes no lock itself, so it is called inside the callback, where Paint holds the Gdi
    // lock and the brush cannot be deleted during the fill.
    sim::BrushObject* b = gdi.BrushOf(hbr);
    if (b == nullptr) return;
    ok = true;
    if (!b->hollow) sim::FillLogical(c, *lprc, sim::ToPixel(b->color));
  });
  return ok ? TRUE : FALSE;
}

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (lprc == nullptr) return FALSE;
  sim::Gdi& gdi = TheGdi();
  bool ok = false;
  gdi.Paint(hDC, [&](Canvas& c) {
    sim::BrushObject* b = gdi.BrushOf(hbr);
    if (b == nullptr) return;
    ok = true;
    if (!b->hollow) EdgeLines(c, *lprc, b->color, b->color, BF_RECT);
  });
  return ok ? TRUE : FALSE;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  sim::Gdi& gdi = TheGdi();
  return gdi.Paint(hdc, [&](Canvas& c) {
    if (sim::BrushObject* b = gdi.BrushOf(static_cast<HBRUSH>(c.dc->brush)); b != nullptr && !b->hollow) {
      // The fill is inset by one pixel on each side, leaving the outline to the pen, so the two
      // never touch the same pixel. From (0, 0) to (10, 10) the brush covers 1 to 8 and the frame
      // lies on 0 and 9.
      sim::FillLogical(c, RECT{left + 1, top + 1, right - 1, bottom - 1}, sim::ToPixel(b->color));
    }
    sim::PenObject* p = gdi.PenOf(*c.dc);
    if (p == nullptr || p->style == PS_NULL) return;
    EdgeLines(c, RECT{left, top, right, bottom}, p->color, p->color, BF_RECT);
  }) ? TRUE : FALSE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
  if (apt == nullptr || cpt < 2) return FALSE;
  sim::Gdi& gdi = TheGdi();
  return gdi.Paint(hdc, [&](Canvas& c) {
    sim::PenObject* p = gdi.PenOf(*c.dc);
    if (p == nullptr) return;
    // A thin pen leaves out each segment's end, which the next segment then draws as its start.
    // Joints are thus plotted once, and only the end of the last segment stays open. The DC's
    // current position is neither used nor moved.
    for (int i = 0; i + 1 < cpt; ++i) DrawLine(c, apt[i], apt[i + 1], *p);
  }) ? TRUE : FALSE;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return TheGdi().WithDc(hdc, [&](sim::DcObject& dc) {
    // The old position is handed out before it is overwritten. WithDc is enough here because no
    // pixels are touched.
    if (lppt != nullptr) *lppt = dc.pos;
    dc.pos = POINT{x, y};
  }) ? TRUE : FALSE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  sim::Gdi& gdi = TheGdi();
  return gdi.Paint(hdc, [&](Canvas& c) {
    if (sim::PenObject* p = gdi.PenOf(*c.dc)) DrawLine(c, c.dc->pos, POINT{x, y}, *p);
    // The position moves even when no pen was found, so successive calls form a connected path. If
    // Paint fails the callback does not run and the position stays.
    c.dc->pos = POINT{x, y};
  }) ? TRUE : FALSE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  bool ok = TheGdi().Paint(hdc, [&](Canvas& c) { sim::PlotDevice(c, x + c.origin.x, y + c.origin.y, sim::ToPixel(color)); });
  return ok ? color : CLR_INVALID;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  std::vector<uint32_t> px;
  std::vector<bool> valid;
  // Read marks a pixel valid only if it lies on the surface, so a point outside a bitmap or off
  // the screen gives CLR_INVALID instead of the zero that Read fills in.
  if (!TheGdi().Read(hdc, RECT{x, y, x + 1, y + 1}, px, valid) || !valid[0]) return CLR_INVALID;
  return sim::ToColor(px[0]);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  sim::Gdi& gdi = TheGdi();
  // Negative sizes extend to the left or upwards; the corners are put in order first. With x = 10
  // and w = -4 the columns are 6 to 9.
  RECT r{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
  return gdi.Paint(hdc, [&](Canvas& c) {
    switch (rop) {
      case BLACKNESS: sim::FillLogical(c, r, 0x000000); break;
      case WHITENESS: sim::FillLogical(c, r, 0xFFFFFF); break;
      case PATCOPY:
        if (sim::BrushObject* b = gdi.BrushOf(static_cast<HBRUSH>(c.dc->brush)); b != nullptr && !b->hollow) {
          sim::FillLogical(c, r, sim::ToPixel(b->color));
        }
        break;
      // Inversion depends on what each pixel holds, so it goes pixel by pixel; applying it twice
      // restores the picture.
      case DSTINVERT:
        for (LONG yy = r.top; yy < r.bottom; ++yy) {
          for (LONG xx = r.left; xx < r.right; ++xx) sim::InvertDevice(c, xx + c.origin.x, yy + c.origin.y);
        }
        break;
      default: break;
    }
  }) ? TRUE : FALSE;
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT flags) {
  if (qrc == nullptr) return FALSE;
  // The edge works on a copy that shrinks by one pixel after each line drawn. With an outer and an
  // inner line, (0, 0)-(20, 20) ends as (2, 2)-(18, 18), the area left for the content.
  RECT r = *qrc;
  bool ok = TheGdi().Paint(hdc, [&](Canvas& c) {
    COLORREF face = sim::SystemColor(COLOR_BTNFACE);
    if (flags & (BF_FLAT | BF_MONO)) {
      COLORREF line = (flags & BF_MONO) ? sim::SystemColor(COLOR_WINDOWFRAME) : sim::SystemColor(COLOR_BTNSHADOW);
      if (edge & BDR_OUTER) EdgeLines(c, r, line, line, flags), r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      if (edge & BDR_INNER) {
        COLORREF inner = (flags & BF_MONO) ? sim::SystemColor(COLOR_WINDOW) : face;
        EdgeLines(c, r, inner, inner, flags), r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      }
    } else {
      // Classic 3-D look: the outer line in light and darkest shadow, the inner one in highlight
      // and shadow; a sunken edge swaps each pair.
      if (edge & BDR_RAISEDOUTER) {
        EdgeLines(c, r, sim::SystemColor(COLOR_3DLIGHT), sim::SystemColor(COLOR_3DDKSHADOW), flags);
      } else if (edge & BDR_SUNKENOUTER) {
        EdgeLines(c, r, sim::SystemColor(COLOR_BTNSHADOW), sim::SystemColor(COLOR_BTNHIGHLIGHT), flags);
      }
      // BDR_OUTER is the mask of the raised and sunken outer bits, so the rectangle shrinks after
      // either kind and stays as it is when no outer line was asked for.
      if (edge & BDR_OUTER) r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      if (edge & BDR_RAISEDINNER) {
        EdgeLines(c, r, sim::SystemColor(COLOR_BTNHIGHLIGHT), sim::SystemColor(COLOR_BTNSHADOW), flags);
      } else if (edge & BDR_SUNKENINNER) {
        EdgeLines(c, r, sim::SystemColor(COLOR_3DDKSHADOW), sim::SystemColor(COLOR_3DLIGHT), flags);
      }
      if (edge & BDR_INNER) r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    // Filled last, on the shrunken rectangle, so the middle does not paint over the lines just
    // drawn.
    if (flags & BF_MIDDLE) sim::FillLogical(c, r, sim::ToPixel(face));
  });
  // The caller's rectangle changes only on request and only after a successful paint.
  if (ok && (flags & BF_ADJUST)) *qrc = r;
  return ok ? TRUE : FALSE;
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc) {
  if (lprc == nullptr) return FALSE;
  RECT r = *lprc;
  return TheGdi().Paint(hDC, [&](Canvas& c) {
    // Every other pixel of the outline, inverted, so that drawing it twice removes it.
    for (LONG x = r.left; x < r.right; x += 2) {
      sim::InvertDevice(c, x + c.origin.x, r.top + c.origin.y);
      sim::InvertDevice(c, x + c.origin.x, r.bottom - 1 + c.origin.y);
    }
    // The sides start two rows down and stop before the bottom row because the loop above has
    // already handled the corners; inverting a pixel twice would erase it. For (0, 0)-(5, 5) the
    // rows get x = 0, 2, 4 and the sides get y = 2.
    for (LONG y = r.top + 2; y < r.bottom - 1; y += 2) {
      sim::InvertDevice(c, r.left + c.origin.x, y + c.origin.y);
      sim::InvertDevice(c, r.right - 1 + c.origin.x, y + c.origin.y);
    }
  }) ? TRUE : FALSE;
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  int result = 0;  // ERROR
  // Paint is used here only for the clip region it works out; nothing is drawn. If the DC cannot
  // be painted the callback is skipped and the result stays 0.
  TheGdi().Paint(hdc, [&](Canvas& c) {
    RECT b = c.clip.Bounds();
    // The clip is in device pixels and callers expect logical ones, so the origin is subtracted:
    // with a client area at (50, 80), a clip starting at (50, 80) is reported as starting at (0,
    // 0).
    if (lprect != nullptr) *lprect = sim::Offset(b, -c.origin.x, -c.origin.y);
    result = c.clip.empty() ? 1 /* NULLREGION */ : c.clip.rects().size() == 1 ? 2 /* SIMPLEREGION */ : 3;
  });
  return result;
}

// ---- Rectangle helpers ----

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (lprc == nullptr) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (lprcDst == nullptr || lprcSrc == nullptr) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  // Negative amounts shrink the rectangle and nothing is clamped: 10 to 20 with dx = -6 becomes 16
  // to 14.
  if (lprc == nullptr) return FALSE;
  *lprc = RECT{lprc->left - dx, lprc->top - dy, lprc->right + dx, lprc->bottom + dy};
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  *lprc = sim::Offset(*lprc, dx, dy);
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (lprcDst == nullptr || a == nullptr || b == nullptr) return FALSE;
  *lprcDst = sim::Intersect(*a, *b);
  // The destination has been written by now even when the answer is FALSE, so its former content
  // is lost in both cases.
  return sim::Empty(*lprcDst) ? FALSE : TRUE;
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (lprcDst == nullptr || a == nullptr || b == nullptr) return FALSE;
  *lprcDst = sim::Union(*a, *b);
  return sim::Empty(*lprcDst) ? FALSE : TRUE;
}

// A null pointer counts as empty.
BOOL WINAPI IsRectEmpty(const RECT* lprc) { return lprc == nullptr || sim::Empty(*lprc) ? TRUE : FALSE; }

// Compares the coordinates themselves, so two empty rectangles at different places are not equal.
// A null pointer equals nothing, not even another null.
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                 a->bottom == b->bottom
             ? TRUE
             : FALSE;
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  return lprc != nullptr && sim::Contains(*lprc, pt.x, pt.y) ? TRUE : FALSE;
}

}  // extern "C"
