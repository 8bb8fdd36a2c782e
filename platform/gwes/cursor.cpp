// The cursor and the system's cursors and icons, ShowCursor, and MessageBeep.
#include "display.h"
#include "gwes.h"
#include "input.h"
#include "sounds.h"
#include "kernel/locks.h"

namespace sim {

// System cursors and icons are handles in a range of their own: 0x10000 plus the identifier.
HCURSOR SystemCursor(WORD id) { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10000 + id)); }

void Sounds::Beep(UINT type) {
  Beeped b{type, machine_.kernel().NowUs(), machine_.kernel().NextSequence()};
  std::function<void(UINT)> hook;
  std::function<void(const Beeped&)> listener;
  {
    MutexLock lk(mu_);
    beeps_.push_back(b);
    hook = hook_;
    listener = listener_;
  }
  if (listener) listener(b);
  if (hook) hook(type);
}

void Sounds::SetListener(std::function<void(const Beeped&)> listener) {
  MutexLock lk(mu_);
  listener_ = std::move(listener);
}

std::vector<Beeped> Sounds::beeps() {
  MutexLock lk(mu_);
  return beeps_;
}

void Sounds::SetBeepHook(std::function<void(UINT)> hook) {
  MutexLock lk(mu_);
  hook_ = std::move(hook);
}

}  // namespace sim

extern "C" {

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  // Only the system's cursors exist; a program's own cursor resources are not loaded.
  if (hInstance != nullptr || !IS_INTRESOURCE(lpCursorName)) return nullptr;
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(lpCursorName));
  return id >= 32512 && id <= 32650 ? sim::SystemCursor(id) : nullptr;
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  if (hInstance != nullptr || !IS_INTRESOURCE(lpIconName)) return nullptr;
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(lpIconName));
  return id >= 32512 && id <= 32517 ? reinterpret_cast<HICON>(sim::SystemCursor(id)) : nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  HCURSOR old = GetCursor();
  bool hand = hCursor == sim::SystemCursor(32649);
  sim::Machine::Current().Get<sim::Display>().SetCursorShape(hand ? sim::CursorShape::kHand : sim::CursorShape::kArrow);
  return old;
}

HCURSOR WINAPI GetCursor(void) { return sim::SystemCursor(32512); }

int WINAPI ShowCursor(BOOL bShow) { return sim::Machine::Current().Get<sim::Display>().ShowCursor(bShow != FALSE); }

BOOL WINAPI MessageBeep(UINT uType) {
  sim::Machine::Current().Get<sim::Sounds>().Beep(uType);
  return TRUE;
}

}  // extern "C"
