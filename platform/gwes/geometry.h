// Rectangles and regions of the window system. A region is a set of non-overlapping rectangles;
// visible regions of windows are built by subtracting the windows above them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace sim {

// Right and bottom are exclusive, so a rectangle of zero width or height is empty, and so is an
// inverted one.
inline bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet would give inverted edges; these are replaced by all zeros.
inline RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (Empty(r)) return RECT{};
  return r;
}

// An empty rectangle adds nothing, wherever it lies. Bounds relies on this to start from a zero
// rectangle without pulling (0, 0) into the result.
inline RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

inline RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

inline bool Contains(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }

// No empty rectangle is ever stored, which is why empty() needs to look only at the list.
class Region {
 public:
  Region() = default;
  explicit Region(const RECT& r) {
    if (!Empty(r)) rects_.push_back(r);
  }
  const std::vector<RECT>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }

  // Each rectangle splits into at most four pieces that do not overlap. Cutting {2, 3, 5, 6} out
  // of {0, 0, 10, 10} leaves the bands {0, 0, 10, 3} and {0, 6, 10, 10}, then {0, 3, 2, 6} and {5,
  // 3, 10, 6}. The side pieces span only the cut's height, or they would overlap the bands.
  void Subtract(const RECT& cut) {
    if (Empty(cut)) return;
    std::vector<RECT> out;
    for (const RECT& r : rects_) {
      RECT i = Intersect(r, cut);
      if (Empty(i)) {
        out.push_back(r);
        continue;
      }
      // What remains of r: the bands above and below the cut, then the pieces left and right.
      if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
      if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
      if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
      if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    rects_ = std::move(out);
  }

  void IntersectWith(const RECT& clip) {
    std::vector<RECT> out;
    for (const RECT& r : rects_) {
      RECT i = Intersect(r, clip);
      if (!Empty(i)) out.push_back(i);
    }
    rects_ = std::move(out);
  }

  void OffsetBy(LONG dx, LONG dy) {
    for (RECT& r : rects_) r = Offset(r, dx, dy);
  }

  bool Contains(LONG x, LONG y) const {
    for (const RECT& r : rects_) {
      if (sim::Contains(r, x, y)) return true;
    }
    return false;
  }

  // The smallest rectangle around all parts, including any gaps between them; all zeros for an
  // empty region.
  RECT Bounds() const {
    RECT b{};
    for (const RECT& r : rects_) b = Union(b, r);
    return b;
  }

 private:
  std::vector<RECT> rects_;
};

}  // namespace sim
