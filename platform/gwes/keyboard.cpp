// Keys: keybd_event turned into WM_KEYDOWN/WM_KEYUP for the focus window (the active window when
// nothing has the focus), the SYS forms while Alt is down, and TranslateMessage's characters.
#include "display.h"
#include "gwes.h"
#include "input.h"
#include "input_log.h"
#include "kernel/locks.h"

namespace sim {
namespace {

// The generic key that a left or right key also presses.
int Generic(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

}  // namespace

bool Keyboard::Down(int vk) {
  MutexLock lk(mu_);
  return vk >= 0 && vk < 256 && down_[vk];
}

bool Keyboard::Toggled(int vk) {
  MutexLock lk(mu_);
  return vk >= 0 && vk < 256 && toggled_[vk];
}

// Updates the key state first, under mu_, then works out the message from what it read there. The
// state changes even when no window is there to get the message.
void Keyboard::Event(BYTE vk, BYTE scan, DWORD flags) {
  bool up = (flags & KEYEVENTF_KEYUP) != 0;
  bool was_down;
  bool alt;
  {
    MutexLock lk(mu_);
    was_down = down_[vk];
    down_[vk] = !up;
    down_[Generic(vk)] = !up;
    // Only a press that finds the key up flips the toggle, so a held key that repeats leaves Caps
    // Lock as it was.
    if (!up && !was_down) toggled_[vk] = !toggled_[vk];
    alt = down_[VK_MENU];
  }
  // Releasing Alt has already cleared its state, so the key itself is tested to keep WM_SYSKEYUP.
  // Another key with both Alt and Control held gives the plain messages.
  bool is_alt = Generic(vk) == VK_MENU;
  bool sys = is_alt || (alt && !Down(VK_CONTROL));
  UINT msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  // Scan code 0x1E pressed without Alt gives 0x001E0001; its release gives 0xC01E0001, with bit 30
  // for the key having been down and bit 31 for the release.
  LPARAM lp = 1 | (LPARAM{scan} << 16) | ((flags & KEYEVENTF_EXTENDEDKEY) ? (LPARAM{1} << 24) : 0) |
              ((alt || is_alt) && !up ? (LPARAM{1} << 29) : 0) | (was_down ? (LPARAM{1} << 30) : 0) |
              (up ? (LPARAM{1} << 31) : 0);
  Gwes& g = TheGwes();
  HWND target = g.focus();
  if (target == nullptr) target = g.active();
  if (target == nullptr) return;
  g.PostInput(target, msg, vk, static_cast<LPARAM>(static_cast<DWORD>(lp)),
              Machine::Current().Get<Display>().cursor_pos(), false);
}

}  // namespace sim

extern "C" {

VOID WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR) {
  sim::Machine& m = sim::Machine::Current();
  m.Get<sim::InputLog>().RecordKey(bVk, bScan, dwFlags);
  m.Get<sim::Keyboard>().Event(bVk, bScan, dwFlags);
}

// Reads the state at the moment of the call, not at the time of the message being handled.
SHORT WINAPI GetKeyState(int nVirtKey) {
  sim::Keyboard& k = sim::Machine::Current().Get<sim::Keyboard>();
  return static_cast<SHORT>((k.Down(nVirtKey) ? 0x8000 : 0) | (k.Toggled(nVirtKey) ? 1 : 0));
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
  return static_cast<SHORT>(sim::Machine::Current().Get<sim::Keyboard>().Down(vKey) ? 0x8000 : 0);
}

// Posts the character of a key press (letters, digits, space, Enter, Escape, Backspace, Tab) so
// that the thread takes it next.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr) return FALSE;
  UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP) return FALSE;
  // Releases post nothing but still return TRUE, as does a press that has no character here.
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  sim::Keyboard& k = sim::Machine::Current().Get<sim::Keyboard>();
  WPARAM vk = lpMsg->wParam;
  WCHAR ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Shift and Caps Lock cancel out: with both on, the A key gives 'a'.
    bool upper = k.Down(VK_SHIFT) != k.Toggled(VK_CAPITAL);
    // Control wins over both: Control+C gives 'C' - 'A' + 1 = 3.
    ch = k.Down(VK_CONTROL) ? static_cast<WCHAR>(vk - 'A' + 1) : static_cast<WCHAR>(upper ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    ch = static_cast<WCHAR>(vk);
  } else {
    switch (vk) {
      case VK_SPACE: ch = u' '; break;
      case VK_RETURN: ch = u'\r'; break;
      case VK_ESCAPE: ch = 0x1B; break;
      case VK_BACK: ch = 0x08; break;
      case VK_TAB: ch = u'\t'; break;
      default: break;
    }
  }
  if (ch != 0) {
    sim::TheGwes().PostNext(lpMsg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, lpMsg->lParam);
  }
  return TRUE;
}

}  // extern "C"
