// The CE pointer: absolute coordinates 0-65535 scaled to the screen (pixel = v * W / 65536,
// truncated), relative ones added to the position; moves, then button changes, in that order.
#include <algorithm>

#include "display.h"
#include "gwes.h"
#include "input.h"
#include "input_log.h"
#include "nonclient.h"
#include "kernel/locks.h"

namespace sim {
namespace {

// Each coordinate is cut to a signed 16-bit half, so a point left of or above the client area
// survives: (-1, 2) packs to 0x0002FFFF. The step through DWORD keeps a negative y from
// sign-extending into the upper half of a wider LPARAM.
LPARAM PackPoint(LONG x, LONG y) {
  return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(static_cast<SHORT>(x), static_cast<SHORT>(y))));
}

struct ButtonFlag {
  DWORD flag;
  UINT msg;
  WPARAM key;
  bool press;
};

// The order in which one mouse_event's button changes are delivered.
constexpr ButtonFlag kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, WM_LBUTTONDOWN, MK_LBUTTON, true},
    {MOUSEEVENTF_LEFTUP, WM_LBUTTONUP, MK_LBUTTON, false},
    {MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONDOWN, MK_RBUTTON, true},
    {MOUSEEVENTF_RIGHTUP, WM_RBUTTONUP, MK_RBUTTON, false},
    {MOUSEEVENTF_MIDDLEDOWN, WM_MBUTTONDOWN, MK_MBUTTON, true},
    {MOUSEEVENTF_MIDDLEUP, WM_MBUTTONUP, MK_MBUTTON, false},
};

}  // namespace

// Until the first Event or MoveTo sets placed_, pos_ holds no real position and the display's own
// cursor position answers instead.
POINT Pointer::position() {
  MutexLock lk(mu_);
  return placed_ ? pos_ : machine_.Get<Display>().cursor_pos();
}

WPARAM Pointer::buttons() {
  MutexLock lk(mu_);
  return buttons_;
}

// The lock is held for the whole event, so the move and the button changes of one call are not
// mixed with another thread's. Deliver and UpdateCursorShape take no lock themselves and rely on
// their callers holding it.
void Pointer::Event(DWORD flags, DWORD dx, DWORD dy) {
  MutexLock lk(mu_);
  Gwes& g = machine_.Get<Gwes>();
  RECT screen = g.Screen();
  if (!placed_) pos_ = machine_.Get<Display>().cursor_pos(), placed_ = true;
  POINT p = pos_;
  if (flags & MOUSEEVENTF_MOVE) {
    if (flags & MOUSEEVENTF_ABSOLUTE) {
      // The limit of 65535 keeps the result below the screen's size: at a width of 800, 32768
      // gives 400 and 65535 gives 799. The product is formed in 64 bits so that it cannot
      // overflow.
      p.x = static_cast<LONG>(int64_t{std::min<DWORD>(dx, 65535)} * Width(screen) / 65536);
      p.y = static_cast<LONG>(int64_t{std::min<DWORD>(dy, 65535)} * Height(screen) / 65536);
    } else {
      // Relative distances arrive unsigned; the cast reads 0xFFFFFFFF as -1, a step to the left.
      p.x += static_cast<LONG>(static_cast<int32_t>(dx));
      p.y += static_cast<LONG>(static_cast<int32_t>(dy));
    }
    p.x = std::clamp<LONG>(p.x, 0, Width(screen) - 1);
    p.y = std::clamp<LONG>(p.y, 0, Height(screen) - 1);
  }
  Keyboard& keys = machine_.Get<Keyboard>();
  WPARAM mods = (keys.Down(VK_SHIFT) ? MK_SHIFT : 0) | (keys.Down(VK_CONTROL) ? MK_CONTROL : 0);
  if (p.x != pos_.x || p.y != pos_.y) {
    pos_ = p;
    machine_.Get<Display>().MoveCursor(p);
    UpdateCursorShape(p);
    // buttons_ is still the state before this event: a move combined with a left press sends
    // WM_MOUSEMOVE without MK_LBUTTON, then WM_LBUTTONDOWN with it.
    Deliver(WM_MOUSEMOVE, p, buttons_ | mods, false);
  }
  for (const ButtonFlag& b : kButtons) {
    if ((flags & b.flag) == 0) continue;
    // Updated before delivery, so a press message includes its own button's bit and a release
    // message lacks it.
    buttons_ = b.press ? (buttons_ | b.key) : (buttons_ & ~b.key);
    Deliver(b.msg, p, buttons_ | mods, b.press);
  }
}

void Pointer::MoveTo(POINT p) {
  MutexLock lk(mu_);
  RECT screen = machine_.Get<Gwes>().Screen();
  p.x = std::clamp<LONG>(p.x, 0, Width(screen) - 1);
  p.y = std::clamp<LONG>(p.y, 0, Height(screen) - 1);
  placed_ = true;
  if (p.x == pos_.x && p.y == pos_.y) return;
  pos_ = p;
  machine_.Get<Display>().MoveCursor(p);
  UpdateCursorShape(p);
  Deliver(WM_MOUSEMOVE, p, buttons_, false);
}

// A window holding the capture gets the message wherever the pointer is, without the hit test or
// the enabled check; in_client stays true for it, so it never takes the frame branch.
void Pointer::Deliver(UINT msg, POINT p, WPARAM keys, bool press) {
  Gwes& g = machine_.Get<Gwes>();
  HWND target = g.capture();
  bool in_client = true;
  bool captured = target != nullptr;
  if (!captured) {
    target = g.WindowFromPoint(p, &in_client);
    // A disabled window, or one inside a disabled window, gets no pointer input at all.
    if (target == nullptr || !g.IsEnabledChain(target)) return;
  }
  if (!in_client) {
    // The frame: a press on the vertical scroll bar scrolls, any other press only activates.
    if (!press) return;
    int code = VerticalScrollHit(target, p);
    if (code >= 0 && code != SB_THUMBTRACK) {
      // SB_ENDSCROLL is posted straight after the scroll code, so one press makes one complete
      // scroll and the release adds nothing.
      g.PostInput(target, WM_VSCROLL, static_cast<WPARAM>(code), 0, p, true);
      g.PostInput(target, WM_VSCROLL, SB_ENDSCROLL, 0, p, false);
    } else {
      g.PostActivation(target, p);
    }
    return;
  }
  RECT client = g.ClientRectScreen(target);
  g.PostInput(target, msg, keys, PackPoint(p.x - client.left, p.y - client.top), p, press && !captured);
}

// The capturing window's class decides the shape even when the pointer is over another window.
// With no window at all, the empty Window has a null cls and the arrow is shown.
void Pointer::UpdateCursorShape(POINT p) {
  Gwes& g = machine_.Get<Gwes>();
  HWND under = g.capture();
  if (under == nullptr) under = g.WindowFromPoint(p, nullptr);
  Window w = under != nullptr ? g.Snapshot(under) : Window{};
  bool hand = w.cls != nullptr && w.cls->wc.hCursor == SystemCursor(32649 /* IDC_HAND */);
  machine_.Get<Display>().SetCursorShape(hand ? CursorShape::kHand : CursorShape::kArrow);
}

}  // namespace sim

extern "C" {

VOID WINAPI mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD dwData, ULONG_PTR) {
  sim::Machine& m = sim::Machine::Current();
  m.Get<sim::InputLog>().RecordPointer(dwFlags, dx, dy, dwData);
  m.Get<sim::Pointer>().Event(dwFlags, dx, dy);
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  *lpPoint = sim::Machine::Current().Get<sim::Pointer>().position();
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  sim::Machine::Current().Get<sim::Pointer>().MoveTo(POINT{X, Y});
  return TRUE;
}

}  // extern "C"
