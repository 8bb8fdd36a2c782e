/*
 * Draws an expected picture into a memory bitmap with GDI calls and compares pixel lists from it
 * and the screen. Callers give screen coordinates, and the drawing methods shift them by the
 * area's top-left corner; Put and Pixels work row by row over the whole area instead.
 */
#include "picture.h"

#include <cstdio>

#include "gwes/gdi_service.h"
#include "kernel/machine.h"

namespace paneltest {

// Filling at once gives each pixel a known value. The DC's earlier bitmap is kept for the
// destructor.
Picture::Picture(const RECT& area, COLORREF fill) : area_(area) {
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateCompatibleBitmap(dc_, area.right - area.left, area.bottom - area.top);
  previous_ = SelectObject(dc_, bitmap_);
  Fill(area, fill);
}

Picture::~Picture() {
  // The bitmap must leave the DC before deletion, as GDI does not delete a selected bitmap.
  SelectObject(dc_, previous_);
  DeleteDC(dc_);
  DeleteObject(bitmap_);
}

void Picture::Fill(const RECT& r, COLORREF color) {
  RECT local = {r.left - area_.left, r.top - area_.top, r.right - area_.left, r.bottom - area_.top};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc_, &local, brush);
  DeleteObject(brush);
}

void Picture::Text(const RECT& r, const std::u16string& text, COLORREF color, COLORREF background, UINT format,
                   const LOGFONTW* font) {
  RECT local = {r.left - area_.left, r.top - area_.top, r.right - area_.left, r.bottom - area_.top};
  // Without a font the DC's current one is used.
  HFONT f = font != nullptr ? CreateFontIndirectW(font) : nullptr;
  HGDIOBJ old = f != nullptr ? SelectObject(dc_, f) : nullptr;
  SetTextColor(dc_, color);
  SetBkColor(dc_, background);
  SetBkMode(dc_, OPAQUE);
  DrawTextW(dc_, text.c_str(), -1, &local, format);
  if (f != nullptr) {
    SelectObject(dc_, old);
    DeleteObject(f);
  }
}

void Picture::Line(POINT from, POINT to, int width, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, width, color);
  HGDIOBJ old = SelectObject(dc_, pen);
  POINT points[2] = {{from.x - area_.left, from.y - area_.top}, {to.x - area_.left, to.y - area_.top}};
  Polyline(dc_, points, 2);
  SelectObject(dc_, old);
  DeleteObject(pen);
}

void Picture::Put(const std::vector<uint32_t>& pixels) {
  int w = area_.right - area_.left;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Off-screen pixels leave the bitmap as it was.
    if (pixels[i] == 0xFFFFFFFFu) continue;
    uint32_t p = pixels[i];
    // At width 100, index 205 is (5, 2). The channels are reordered because COLORREF keeps red in
    // the low byte.
    SetPixel(dc_, static_cast<int>(i % w), static_cast<int>(i / w), RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  }
}

std::vector<uint32_t> Picture::Pixels() {
  std::vector<uint32_t> out;
  std::vector<bool> valid;
  RECT all = {0, 0, area_.right - area_.left, area_.bottom - area_.top};
  // Needs a current machine, whose GDI service does the reading.
  sim::Machine::Current().Get<sim::Gdi>().Read(dc_, all, out, valid);
  return out;
}

std::string Differences(const RECT& area, const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  if (got.size() != want.size()) return "sizes differ";
  int w = area.right - area.left;
  size_t count = 0;
  size_t first = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Only got is tested for the off-screen mark, so the screen capture must be passed first.
    if (got[i] == want[i] || got[i] == 0xFFFFFFFFu) continue;  // off the screen: not compared
    if (count++ == 0) first = i;
  }
  if (count == 0) return "";
  char text[160];
  std::snprintf(text, sizeof text, "%zu pixels differ, first at (%ld, %ld): got 0x%06X, want 0x%06X", count,
                static_cast<long>(area.left + static_cast<LONG>(first % w)),
                static_cast<long>(area.top + static_cast<LONG>(first / w)), got[first], want[first]);
  return text;
}

}  // namespace paneltest
