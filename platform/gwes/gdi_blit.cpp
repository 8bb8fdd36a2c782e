// BitBlt: copying pixels between device contexts.
//
// The source is read first, so a copy within one surface may overlap itself. Source pixels off
// their surface (off the screen, or outside a bitmap) are not copied: the destination keeps what
// it had there. Destination pixels are clipped like every drawing, so a copy onto a window stops
// at the screen's edges and at the windows above it.
#include "gdi_service.h"
#include "raster.h"

extern "C" {

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  if (cx < 0 || cy < 0) return FALSE;
  sim::Gdi& gdi = sim::TheGdi();
  if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT) return PatBlt(hdc, x, y, cx, cy, rop);
  if (rop != SRCCOPY && rop != NOTSRCCOPY && rop != SRCINVERT && rop != SRCAND && rop != SRCPAINT) return FALSE;
  std::vector<uint32_t> src;
  std::vector<bool> valid;
  if (!gdi.Read(hdcSrc, RECT{x1, y1, x1 + cx, y1 + cy}, src, valid)) return FALSE;
  return gdi.Paint(hdc, [&](sim::Canvas& c) {
    RECT dest = sim::Offset(RECT{x, y, x + cx, y + cy}, c.origin.x, c.origin.y);
    for (const RECT& clip : c.clip.rects()) {
      RECT part = sim::Intersect(dest, clip);
      for (LONG dy = part.top; dy < part.bottom; ++dy) {
        for (LONG dx = part.left; dx < part.right; ++dx) {
          size_t i = static_cast<size_t>(dy - dest.top) * cx + (dx - dest.left);
          if (!valid[i]) continue;
          uint32_t& d = c.pixels[static_cast<size_t>(dy) * c.width + dx];
          switch (rop) {
            case SRCCOPY: d = src[i]; break;
            case NOTSRCCOPY: d = ~src[i] & 0xFFFFFF; break;
            case SRCINVERT: d ^= src[i]; break;
            case SRCAND: d &= src[i]; break;
            case SRCPAINT: d |= src[i]; break;
          }
        }
      }
    }
  }) ? TRUE : FALSE;
}

}  // extern "C"
