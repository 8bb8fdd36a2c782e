// Pixel operations on a canvas, clipped to its region: the ground every GDI drawing stands on.
#pragma once

#include "gdi_service.h"

namespace sim {

// Fills a rectangle given in device (surface) coordinates.
inline void FillDevice(Canvas& c, const RECT& r, uint32_t px) {
  for (const RECT& clip : c.clip.rects()) {
    RECT i = Intersect(r, clip);
    for (LONG y = i.top; y < i.bottom; ++y) {
      uint32_t* row = c.pixels + static_cast<size_t>(y) * c.width;
      std::fill(row + i.left, row + i.right, px);
    }
  }
}

// Fills a rectangle given in the DC's coordinates: left <= x < right, top <= y < bottom.
inline void FillLogical(Canvas& c, const RECT& r, uint32_t px) { FillDevice(c, Offset(r, c.origin.x, c.origin.y), px); }

inline void PlotDevice(Canvas& c, LONG x, LONG y, uint32_t px) {
  if (c.clip.Contains(x, y)) c.pixels[static_cast<size_t>(y) * c.width + x] = px;
}

inline void InvertDevice(Canvas& c, LONG x, LONG y) {
  if (c.clip.Contains(x, y)) c.pixels[static_cast<size_t>(y) * c.width + x] ^= 0xFFFFFF;
}

}  // namespace sim
