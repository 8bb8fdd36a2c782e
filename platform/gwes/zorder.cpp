// Geometry, z-order, visible regions and hit-testing.
//
// Top-level windows are kept bottom first; windows that are (or whose owner is) top-most form a
// band above the others, and owned windows always lie above their owner. The paint order lists
// every window bottom to top: each top-level window followed by its children, recursively, so
// that every window after a given one lies above it or inside it. Visible regions come from that
// order, since every window clips its children and its siblings.
#include <algorithm>

#include "display.h"
#include "gwes.h"
#include "nonclient.h"

namespace sim {

RECT Gwes::ScreenLocked() {
  Display& d = machine_.Get<Display>();
  return RECT{0, 0, d.width(), d.height()};
}

RECT Gwes::Screen() {
  Lock lk(mu_);
  return ScreenLocked();
}

// Until a non-empty work area is set, the whole screen serves as one.
RECT Gwes::WorkArea() {
  Lock lk(mu_);
  return Empty(work_area_) ? ScreenLocked() : work_area_;
}

void Gwes::SetWorkArea(const RECT& r) {
  Lock lk(mu_);
  work_area_ = r;
}

RECT Gwes::ClientRectLocked(const Window* w) { return ClientFromWindow(w->rect, w->style, w->ex_style); }

// An unknown handle gives an all-zero rectangle, which callers can treat as empty.
RECT Gwes::ClientRectScreen(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  return w == nullptr ? RECT{} : ClientRectLocked(w);
}

RECT Gwes::WindowRectScreen(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  return w == nullptr ? RECT{} : w->rect;
}

// Top-most status is inherited along the owner chain. The depth limit ends the walk after 64
// windows, even if the owners form a loop.
bool Gwes::TopmostLocked(const Window* w) {
  for (int depth = 0; w != nullptr && depth < 64; ++depth) {
    if ((w->ex_style & WS_EX_TOPMOST) != 0) return true;
    w = w->owner != nullptr ? Find(w->owner) : nullptr;
  }
  return false;
}

// The caller holds mu_ and passes a window that exists. With the order A, B, T and only T
// top-most, raising A erases it and inserts it before T, giving B, A, T.
void Gwes::BringToTopLocked(Window* w) {
  std::erase(zorder_, w->handle);
  if (TopmostLocked(w)) {
    zorder_.push_back(w->handle);
  } else {
    auto first_topmost = zorder_.begin();
    for (; first_topmost != zorder_.end(); ++first_topmost) {
      Window* o = Find(HandleOf(*first_topmost));
      if (o != nullptr && TopmostLocked(o)) break;
    }
    zorder_.insert(first_topmost, w->handle);
  }
  // Gathered before any of them is moved, since the recursive calls change zorder_ and would
  // invalidate an iteration over it.
  std::vector<Window*> owned;  // in their present order, so that they keep it among themselves
  for (uint32_t h : zorder_) {
    Window* o = Find(HandleOf(h));
    if (o != nullptr && o->owner == HandleOf(w->handle)) owned.push_back(o);
  }
  for (Window* o : owned) BringToTopLocked(o);
}

void Gwes::BringToTop(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(TopLevelLocked(hwnd));
  if (w == nullptr) return;
  BringToTopLocked(w);
  InvalidateSubtreeLocked(w);
}

// The parent comes before its children, and a later child comes after an earlier sibling's whole
// subtree, so later siblings count as lying above.
void Gwes::AppendSubtree(Window* w, std::vector<Window*>& out) {
  out.push_back(w);
  for (uint32_t c : w->children) {
    if (Window* child = Find(HandleOf(c))) AppendSubtree(child, out);
  }
}

void Gwes::PaintOrderLocked(std::vector<Window*>& out) {
  out.clear();
  for (uint32_t h : zorder_) {
    if (Window* w = Find(HandleOf(h))) AppendSubtree(w, out);
  }
}

// The window's own WS_VISIBLE bit is not enough: a child of a hidden parent is hidden too, though
// its bit stays set.
bool Gwes::VisibleLocked(const Window* w) {
  while (w != nullptr) {
    if ((w->style & WS_VISIBLE) == 0) return false;
    w = w->parent != nullptr ? Find(w->parent) : nullptr;
  }
  return true;
}

// Limits the window to the screen and to the client area of each parent. Siblings that cover it
// and hidden styles are not considered; callers check those separately.
RECT Gwes::ClippedRectLocked(const Window* w) {
  RECT r = Intersect(w->rect, ScreenLocked());
  for (const Window* p = w->parent ? Find(w->parent) : nullptr; p != nullptr; p = p->parent ? Find(p->parent) : nullptr) {
    r = Intersect(r, ClientRectLocked(p));
  }
  return r;
}

HWND Gwes::TopLevelLocked(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w != nullptr && w->parent != nullptr) w = Find(w->parent);
  return w == nullptr ? nullptr : HandleOf(w->handle);
}

HWND Gwes::TopLevelOf(HWND hwnd) {
  Lock lk(mu_);
  return TopLevelLocked(hwnd);
}

// A window counts as its own descendant. Only parent links are followed, so an owned dialog is not
// a descendant of its owner.
bool Gwes::IsDescendantLocked(HWND ancestor, HWND hwnd) {
  for (Window* w = Find(hwnd); w != nullptr; w = w->parent ? Find(w->parent) : nullptr) {
    if (HandleOf(w->handle) == ancestor) return true;
  }
  return false;
}

bool Gwes::IsDescendant(HWND ancestor, HWND hwnd) {
  Lock lk(mu_);
  return IsDescendantLocked(ancestor, hwnd);
}

bool Gwes::IsEnabledChain(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  for (; w != nullptr; w = w->parent ? Find(w->parent) : nullptr) {
    if ((w->style & WS_DISABLED) != 0) return false;
  }
  return true;
}

// Topmost first, the reverse of how zorder_ is stored.
std::vector<HWND> Gwes::ZOrder() {
  Lock lk(mu_);
  std::vector<HWND> out;
  for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) out.push_back(HandleOf(*it));
  return out;
}

// Starts from the clipped rectangle and cuts out every visible window later in the paint order:
// its own children, siblings above it, and higher top-level windows with their children. A hidden
// or unknown window gives an empty region.
Region Gwes::VisibleRegion(HWND hwnd, bool client_only) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr || !VisibleLocked(w)) return Region{};
  RECT base = ClippedRectLocked(w);
  if (client_only) base = Intersect(base, ClientRectLocked(w));
  Region region(base);
  std::vector<Window*> order;
  PaintOrderLocked(order);
  auto at = std::find(order.begin(), order.end(), w);
  // The end iterator must not be advanced, hence the test before at + 1. The loop also stops once
  // nothing of the region is left.
  for (auto it = at == order.end() ? at : at + 1; it != order.end() && !region.empty(); ++it) {
    if (VisibleLocked(*it)) region.Subtract(ClippedRectLocked(*it));
  }
  return region;
}

// Walks the paint order backwards, so the first window that holds the point is the one on top.
// Disabled windows are returned too; a caller that cares asks IsEnabledChain.
HWND Gwes::WindowFromPoint(POINT p, bool* in_client) {
  Lock lk(mu_);
  std::vector<Window*> order;
  PaintOrderLocked(order);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Window* w = *it;
    if (w->destroying || !VisibleLocked(w) || !Contains(ClippedRectLocked(w), p.x, p.y)) continue;
    // A window that lets the pointer through is passed over, and the search goes on with what lies
    // beneath it.
    if (w->cls->hit_transparent != nullptr && w->cls->hit_transparent(w->style)) continue;
    if (in_client != nullptr) *in_client = Contains(ClientRectLocked(w), p.x, p.y);
    return HandleOf(w->handle);
  }
  if (in_client != nullptr) *in_client = false;
  return nullptr;
}

// Takes r relative to the parent's client area, or in screen coordinates for a top-level window.
// With the parent's client area at (100, 50), an r starting at (10, 5) puts the window at (110,
// 55).
bool Gwes::Move(HWND hwnd, RECT r, bool repaint) {
  RECT old{};
  bool visible = false;
  bool top_level = false;
  bool moved = false;
  bool sized = false;
  RECT client{};
  POINT client_pos{};
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return false;
    Window* parent = w->parent ? Find(w->parent) : nullptr;
    RECT base = parent != nullptr ? ClientRectLocked(parent) : RECT{};
    RECT to = Offset(r, base.left, base.top);
    LONG dx = to.left - w->rect.left;
    LONG dy = to.top - w->rect.top;
    moved = dx != 0 || dy != 0;
    sized = Width(to) != Width(w->rect) || Height(to) != Height(w->rect);
    if (!moved && !sized) return true;
    visible = VisibleLocked(w);
    top_level = parent == nullptr;
    // Taken before the rectangles change, because this is the area that the window uncovers.
    old = ClippedRectLocked(w);
    std::vector<Window*> subtree;
    AppendSubtree(w, subtree);
    for (Window* d : subtree) {
      // Rectangles are kept in screen coordinates, so every descendant has to shift by the same
      // amount. A pure resize gives dx and dy of 0 and leaves the children in place.
      if (d != w) d->rect = Offset(d->rect, dx, dy);
    }
    w->rect = to;
    if (visible && repaint) {
      std::vector<DWORD> wake;
      InvalidateBelowLocked(old, w, &wake);
      for (DWORD t : wake) WakeThread(t);
      InvalidateSubtreeLocked(w);
    }
    RECT c = ClientRectLocked(w);
    client = RECT{0, 0, Width(c), Height(c)};
    client_pos = POINT{c.left - base.left, c.top - base.top};
  }
  if (visible && repaint && top_level) PaintDesktop(old);
  // Sent after the lock is released, and only for what really changed: a move without a new size
  // sends WM_MOVE alone.
  if (sized) Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(client.right, client.bottom));
  if (moved) Send(hwnd, WM_MOVE, 0, MAKELONG(client_pos.x, client_pos.y));
  return true;
}

// Replaces any smaller pending area with the full client rectangle, in client coordinates, and
// wakes the thread of each window so that it repaints.
void Gwes::InvalidateSubtreeLocked(Window* w) {
  std::vector<Window*> subtree;
  AppendSubtree(w, subtree);
  for (Window* d : subtree) {
    RECT c = ClientRectLocked(d);
    d->invalid = RECT{0, 0, Width(c), Height(c)};
    d->erase = true;
    d->frame_dirty = true;
    WakeThread(d->thread_id);
  }
}

// Marks what must be repainted beneath a window that hides or moves. It only collects thread ids,
// possibly repeated, and leaves the waking to the caller.
void Gwes::InvalidateBelowLocked(const RECT& screen, const Window* above, std::vector<DWORD>* wake) {
  std::vector<Window*> order;
  PaintOrderLocked(order);
  for (Window* o : order) {
    // Everything from here on in the paint order is the window itself, its children or windows
    // above them, which lose nothing when it goes.
    if (o == above) break;
    if (o->destroying || !VisibleLocked(o)) continue;
    RECT shown = Intersect(ClippedRectLocked(o), screen);
    if (Empty(shown)) continue;
    RECT client = ClientRectLocked(o);
    RECT in_client = Intersect(shown, client);
    if (!Empty(in_client)) {
      // The invalid area is in client coordinates: with client.left at 100, a screen x of 120
      // becomes 20.
      o->invalid = Union(o->invalid, Offset(in_client, -client.left, -client.top));
      o->erase = true;
    }
    // If the client area cut something off the uncovered part, that rest lies on the frame, which
    // then needs drawing too.
    if (in_client.left != shown.left || in_client.top != shown.top || in_client.right != shown.right ||
        in_client.bottom != shown.bottom) {
      o->frame_dirty = true;
    }
    wake->push_back(o->thread_id);
  }
}

// Fills only the pixels that no visible top-level window covers. The region is worked out under
// mu_, and the drawing happens after it is released. Children need no check, since they are
// clipped to their parents.
void Gwes::PaintDesktop(const RECT& screen) {
  Region bare;
  {
    Lock lk(mu_);
    bare = Region(Intersect(screen, ScreenLocked()));
    for (uint32_t h : zorder_) {
      Window* w = Find(HandleOf(h));
      if (w != nullptr && !w->destroying && VisibleLocked(w)) bare.Subtract(ClippedRectLocked(w));
    }
  }
  if (bare.empty()) return;
  machine_.Get<Display>().Draw(bare.Bounds(), [&](uint32_t* px, int width, int) {
    for (const RECT& r : bare.rects()) {
      for (LONG y = r.top; y < r.bottom; ++y) {
        // Rows are width pixels long: with a width of 240, y = 2 and r.left = 10 the fill starts
        // at pixel 490.
        std::fill(px + static_cast<size_t>(y) * width + r.left, px + static_cast<size_t>(y) * width + r.right,
                  Display::kDesktopPixel);
      }
    }
  });
}

}  // namespace sim
