// Showing and hiding, enabling, activation, keyboard focus and mouse capture.
//
// There is one active (foreground) window, one focus window and one capture window for the whole
// machine: CE's single-user desktop, where the foreground thread's focus is the one that counts.
#include "gwes.h"

namespace sim {

// Returns whether the window was visible before the call, not whether the call succeeded. The lock
// is dropped around each Send, and a window procedure may destroy the window, so every locked
// block looks the handle up again and gives up quietly when it is gone.
bool Gwes::Show(HWND hwnd, int cmd) {
  bool show = cmd != SW_HIDE;
  // SW_SHOWNA, for example, leaves show true and activate false: the window appears where it
  // stands in the z-order and the active window stays.
  bool activate = show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE;
  bool was = false;
  bool top_level = false;
  bool can_activate = false;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    was = (w->style & WS_VISIBLE) != 0;
    top_level = w->parent == nullptr;
    can_activate = top_level && (w->style & WS_DISABLED) == 0 && (w->ex_style & WS_EX_NOACTIVATE) == 0;
  }
  // Nothing changes on the screen, so no WM_SHOWWINDOW goes out, but showing a window that is
  // already visible can still make it the active one.
  if (show == was) {
    if (show && activate && can_activate && active() != hwnd) Activate(hwnd);
    return was;
  }
  Send(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (show) {
    {
      Lock lk(mu_);
      Window* w = Find(hwnd);
      if (w == nullptr) return was;
      w->style |= WS_VISIBLE;
      // This tests activate, not can_activate, so a disabled or WS_EX_NOACTIVATE top-level window
      // is still raised when shown.
      if (top_level && activate) BringToTopLocked(w);
      InvalidateSubtreeLocked(w);
      // This has to stay the last use of w, because VisibilityChanged releases mu_ while the hook
      // runs.
      if (top_level) VisibilityChanged(*w, true);
    }
    if (activate && can_activate) Activate(hwnd);
    return was;
  }
  RECT area{};
  bool focus_inside = false;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) return was;
    area = ClippedRectLocked(w);
    w->style &= ~WS_VISIBLE;
    std::vector<DWORD> wake;
    InvalidateBelowLocked(area, w, &wake);
    for (DWORD t : wake) WakeThread(t);
    // The capture is dropped without a WM_CAPTURECHANGED. IsDescendantLocked counts the window
    // itself, so this covers hwnd as well as its children.
    if (capture_ != nullptr && IsDescendantLocked(hwnd, capture_)) capture_ = nullptr;
    focus_inside = focus_ != nullptr && IsDescendantLocked(hwnd, focus_);
    if (top_level) VisibilityChanged(*w, false);
  }
  if (top_level) {
    // PaintDesktop takes mu_ itself, and by now the visible bit is cleared, so the hidden window
    // no longer counts as covering the desktop.
    PaintDesktop(area);
    if (active() == hwnd) Activate(NextToActivate(hwnd));
  } else if (focus_inside) {
    SetFocus(Snapshot(hwnd).parent);
  }
  return was;
}

// The caller holds mu_. The hook and the event are copied while it is held, then the mutex is
// released for the call, so the hook may use methods that lock it.
void Gwes::VisibilityChanged(const Window& w, bool shown) {
  if (!visibility_hook_) return;
  std::function<void(const WindowVisibility&)> hook = visibility_hook_;
  Kernel& k = machine_.kernel();
  WindowVisibility v{HandleOf(w.handle), w.text, w.cls->name, shown, k.NowUs(), k.NextSequence()};
  MutexUnlock unlocked(mu_);
  hook(v);
}

bool Gwes::Enable(HWND hwnd, bool enable) {
  bool was_disabled;
  bool focus_inside = false;
  {
    Lock lk(mu_);
    Window* w = Find(hwnd);
    if (w == nullptr) {
      lk.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    was_disabled = (w->style & WS_DISABLED) != 0;
    // With enable true and was_disabled false the window is enabled already: the two differ
    // exactly when the request matches the present state.
    if (enable != was_disabled) return was_disabled;  // no change, no message
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
      if (capture_ != nullptr && IsDescendantLocked(hwnd, capture_)) capture_ = nullptr;
      focus_inside = focus_ != nullptr && IsDescendantLocked(hwnd, focus_);
    }
  }
  if (focus_inside) SetFocus(nullptr);  // a disabled window keeps no keyboard focus
  Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

HWND Gwes::active() {
  Lock lk(mu_);
  return active_;
}

HWND Gwes::focus() {
  Lock lk(mu_);
  return focus_;
}

HWND Gwes::capture() {
  Lock lk(mu_);
  return capture_;
}

// Prefers the owner of the leaving window, so closing a dialog returns to the window behind it.
// Otherwise it takes the topmost usable window that the leaving one does not own, or nullptr when
// there is none.
HWND Gwes::NextToActivate(HWND leaving) {
  Lock lk(mu_);
  auto usable = [&](Window* w) {
    return w != nullptr && HandleOf(w->handle) != leaving && !w->destroying && (w->style & WS_VISIBLE) != 0 &&
           (w->style & WS_DISABLED) == 0 && (w->ex_style & WS_EX_NOACTIVATE) == 0;
  };
  Window* gone = Find(leaving);
  if (gone != nullptr && gone->owner != nullptr && usable(Find(gone->owner))) return gone->owner;
  for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
    Window* w = Find(HandleOf(*it));
    if (usable(w) && w->owner != leaving) return HandleOf(w->handle);
  }
  return nullptr;
}

// Returns the previously active window. A child handle stands for its top-level window, and
// nullptr leaves no window active.
HWND Gwes::Activate(HWND hwnd) {
  HWND old;
  {
    Lock lk(mu_);
    if (hwnd != nullptr) {
      hwnd = TopLevelLocked(hwnd);
      if (hwnd == nullptr) return nullptr;
      BringToTopLocked(Find(hwnd));
    }
    old = active_;
    // The window has been raised by now, so activating the active window again still brings it to
    // the front, without messages.
    if (old == hwnd) return old;
    // Set before the messages go out, so a handler that asks for active() sees the new window.
    active_ = hwnd;
    for (HWND h : {old, hwnd}) {  // the captions change colour
      if (Window* w = h ? Find(h) : nullptr) {
        w->frame_dirty = true;
        WakeThread(w->thread_id);
      }
    }
  }
  if (old != nullptr && IsWindow(old)) Send(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  if (hwnd != nullptr) Send(hwnd, WM_ACTIVATE, MAKELONG(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  bool focus_inside;
  {
    Lock lk(mu_);
    if (active_ != hwnd) return old;  // the window procedure activated another one meanwhile
    focus_inside = hwnd != nullptr && focus_ != nullptr && IsDescendantLocked(hwnd, focus_);
  }
  // A window that did not place the focus itself (a dialog puts it on a control) gets it.
  if (!focus_inside) SetFocus(hwnd != nullptr && IsWindow(hwnd) ? hwnd : nullptr);
  return old;
}

HWND Gwes::SetFocus(HWND hwnd) {
  if (hwnd != nullptr) {
    HWND top;
    {
      Lock lk(mu_);
      if (Find(hwnd) == nullptr) {
        lk.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      top = TopLevelLocked(hwnd);
    }
    // Activate may call back into SetFocus for the top-level window. That inner call finds top
    // active already, so the recursion ends there.
    if (active() != top) Activate(top);
  }
  HWND old;
  {
    Lock lk(mu_);
    // Read after the activation, so old is whatever focus that left, possibly the top-level window
    // itself.
    old = focus_;
    if (old == hwnd) return old;
    focus_ = hwnd;
  }
  if (old != nullptr && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus on. Then this window no longer has it and
  // must not be told that it does.
  if (hwnd != nullptr && focus() == hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND Gwes::SetCapture(HWND hwnd) {
  HWND old;
  {
    Lock lk(mu_);
    if (hwnd != nullptr && Find(hwnd) == nullptr) return nullptr;
    old = capture_;
    capture_ = hwnd;
  }
  // Capturing the same window again sends nothing. A nullptr hwnd releases the capture and still
  // notifies the old holder.
  if (old != nullptr && old != hwnd && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

bool Gwes::ReleaseCapture() {
  HWND old;
  {
    Lock lk(mu_);
    old = capture_;
    // Cleared before the message, so a handler of WM_CAPTURECHANGED finds no capture. The result
    // is true even when nothing was captured.
    capture_ = nullptr;
  }
  if (old != nullptr && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

}  // namespace sim
