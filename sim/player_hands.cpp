// The person's hands: a mouse's clicks (mouse_event), keys (keybd_event), and taps of the finger
// where a text shows, each taking its time of the scenario's clock.
#include <windows.h>

#include <iterator>

#include "gwes/visible_text.h"
#include "kernel/text.h"
#include "number_text.h"
#include "player.h"

namespace krsim {
namespace {

using kr::usb_devices::TouchUsbDevice;

// The gestures' timing: a button held 20 ms and 20 ms after it for the program to take the
// release; a key likewise 10 and 10; a finger held 60 ms (well short of the right-button hold)
// and lifted for 30 ms, as a person taps.
constexpr int64_t kClickHalfUs = 20'000;
constexpr int64_t kKeyHalfUs = 10'000;
constexpr int64_t kTapHoldUs = 60'000;
constexpr int64_t kTapAfterUs = 30'000;

// mouse_event's absolute units for a pixel: the window system takes pixel = v * size / 65536.
DWORD Absolute(int v, int size) { return static_cast<DWORD>((int64_t{v} * 65536 + size - 1) / size); }

}  // namespace

void Player::Click(int x, int y, int line) {
  const DWORD ax = Absolute(x, options_.screen_width), ay = Absolute(y, options_.screen_height);
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, ax, ay, 0, 0);
  AtScenarioTime(scenario_us_ + kClickHalfUs, line);
  mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP, ax, ay, 0, 0);
  AtScenarioTime(scenario_us_ + kClickHalfUs, line);
}

// The modifiers held around a key, in the order they are pressed (and released backwards).
constexpr struct {
  uint8_t bit;
  BYTE vk;
} kHeld[] = {{kControl, VK_CONTROL}, {kAlt, VK_MENU}, {kShift, VK_SHIFT}};

void Player::Key(uint8_t vk, uint8_t modifiers, int line) {
  for (const auto& m : kHeld) {
    if (modifiers & m.bit) keybd_event(m.vk, 0, 0, 0);
  }
  keybd_event(vk, 0, 0, 0);
  AtScenarioTime(scenario_us_ + kKeyHalfUs, line);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
  for (size_t i = std::size(kHeld); i-- > 0;) {
    if (modifiers & kHeld[i].bit) keybd_event(kHeld[i].vk, 0, KEYEVENTF_KEYUP, 0);
  }
  AtScenarioTime(scenario_us_ + kKeyHalfUs, line);
}

// The person's right button and keys in the interactive mode, on the front end's thread: each
// carried out as its scenario line is, and recorded as that line at its time.
void Player::PersonClick(int x, int y) {
  WaitUntilNow();
  PersonLock person(&person_lock_);
  ++commands_done_;
  Record("click " + std::to_string(x) + " " + std::to_string(y));
  Click(x, y, 0);
}

void Player::PersonKey(uint8_t vk, uint8_t modifiers) {
  const std::string line = KeyLine(vk, modifiers);
  if (line.empty()) return;  // a key no scenario line can name: it would not replay
  WaitUntilNow();
  PersonLock person(&person_lock_);
  ++commands_done_;
  Record(line);
  Key(vk, modifiers, 0);
}

kr::Result<POINT> Player::FindText(const std::string& text) {
  if (std::optional<sim::VisibleText> found = sim::FindVisibleText(sim::ToUtf16(text))) return found->centre;
  std::string shown;
  size_t listed = 0;
  for (const sim::VisibleText& t : sim::VisibleTexts()) {
    if (++listed > 12) {
      shown += ", ...";
      break;
    }
    shown += (shown.empty() ? "" : ", ") + Quoted(sim::ToUtf8(t.text));
  }
  return kr::Error{"nothing visible shows " + Quoted(text) +
                   (shown.empty() ? " (no text is visible)" : "; visible: " + shown)};
}

kr::Status Player::ClickText(const ScenarioCommand& c) {
  const kr::Result<POINT> at = FindText(c.target);
  if (!at) return at.error();
  Click(at->x, at->y, c.line);
  return kr::Ok();
}

kr::Status Player::TapText(const ScenarioCommand& c) {
  const kr::Result<std::shared_ptr<TouchUsbDevice>> touch = FingerOf(c.device);
  if (!touch) return touch.error();
  const kr::Result<POINT> at = FindText(c.target);
  if (!at) return at.error();
  TouchPixel(**touch, at->x, at->y);
  AtScenarioTime(scenario_us_ + kTapHoldUs, c.line);
  (*touch)->Lift();
  AtScenarioTime(scenario_us_ + kTapAfterUs, c.line);
  return kr::Ok();
}

}  // namespace krsim

namespace krsim {

kr::Status Player::PersonCommand(const ScenarioCommand& c) {
  WaitUntilNow();
  PersonLock person(&person_lock_);
  return Do(c);
}

}  // namespace krsim
