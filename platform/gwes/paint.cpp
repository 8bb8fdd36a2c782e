// Invalidation and the paint cycle: WM_ERASEBKGND and WM_PAINT through BeginPaint and EndPaint,
// and the frames that the window system draws itself.
//
// A window's update area is kept as one rectangle (the union of everything invalidated), which
// is what the paint DC is clipped to.
#include "gdi_service.h"
#include "gwes.h"
#include "nonclient.h"

namespace sim {

bool Gwes::Invalidate(HWND hwnd, const RECT* rect, bool erase) {
  if (hwnd == nullptr) {  // the whole screen: every top-level window
    for (HWND top : ZOrder()) Invalidate(top, nullptr, erase);
    return true;
  }
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) {
    lk.unlock();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  RECT c = ClientRectLocked(w);
  RECT client{0, 0, Width(c), Height(c)};
  RECT r = rect != nullptr ? Intersect(*rect, client) : client;
  if (Empty(r)) return true;
  w->invalid = Union(w->invalid, r);
  w->erase = w->erase || erase;
  WakeThread(w->thread_id);
  return true;
}

bool Gwes::Validate(HWND hwnd, const RECT* rect) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  // Only an area that covers the whole update rectangle empties it.
  if (rect == nullptr || Empty(w->invalid) ||
      (rect->left <= w->invalid.left && rect->top <= w->invalid.top && rect->right >= w->invalid.right &&
       rect->bottom >= w->invalid.bottom)) {
    w->invalid = RECT{};
    w->erase = false;
  }
  return true;
}

RECT Gwes::UpdateRect(HWND hwnd) {
  Lock lk(mu_);
  Window* w = Find(hwnd);
  return w == nullptr ? RECT{} : w->invalid;
}

void Gwes::InvalidateFrame(HWND hwnd) {
  Lock lk(mu_);
  if (Window* w = Find(hwnd)) {
    w->frame_dirty = true;
    WakeThread(w->thread_id);
  }
}

void Gwes::PaintFrames() {
  std::vector<HWND> frames;
  {
    Lock lk(mu_);
    DWORD self = Kernel::Self().id;
    for (auto& [h, w] : windows_) {
      if (w->thread_id != self || !w->frame_dirty || w->destroying || !VisibleLocked(w.get())) continue;
      w->frame_dirty = false;
      frames.push_back(HandleOf(h));
    }
  }
  for (HWND h : frames) DrawNonClient(h);
}

bool Gwes::UpdateNow(HWND hwnd) {
  PaintFrames();
  bool paint;
  std::vector<uint32_t> children;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return false;
    paint = VisibleLocked(w) && !Empty(w->invalid);
    children = w->children;
  }
  if (paint) Send(hwnd, WM_PAINT, 0, 0);
  for (uint32_t c : children) UpdateNow(HandleOf(c));
  return true;
}

HDC Gwes::BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (ps == nullptr) return nullptr;
  PaintFrames();
  RECT update;
  bool erase;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return nullptr;
    update = w->invalid;
    erase = w->erase;
    w->invalid = RECT{};
    w->erase = false;
  }
  *ps = PAINTSTRUCT{};
  ps->hdc = machine_.Get<Gdi>().GetDC(hwnd, true, &update);
  ps->rcPaint = update;
  ps->fErase = erase && Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0 ? TRUE : FALSE;
  return ps->hdc;
}

void Gwes::EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps != nullptr) machine_.Get<Gdi>().ReleaseDC(ps->hdc);
}

}  // namespace sim
