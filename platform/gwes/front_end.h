// The interactive front end: an SDL2 window on the host that shows the machine's screen.
//
// The host mouse's left button is the finger on touch screen 1, never the CE pointer: a press,
// drag and release in the window are handed to the finger hook as "down/move/up at screen pixel
// (x, y)", which the simulator connects to the touch controller's model (without a hook they go
// nowhere). Its right button is a second pointing device, a mouse whose left button clicks at the
// host pointer through mouse_event (for a panel so badly calibrated that the finger cannot reach a
// button). Host keys become keybd_event calls. Beeps and tones are played on the host's audio when it has one.
//
// Run() belongs to real-time mode: it pumps on a simulated thread of its own until the window is
// closed or Stop() is called. Open(), Pump() and Close() are the same steps one at a time, for
// tests (with SDL_VIDEODRIVER=dummy there is no host window at all).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "kernel/machine.h"
#include "kr/result.h"

struct SDL_Window;

namespace sim {
struct SdlLibrary;
}

namespace sim {

struct FingerEvent {
  enum class Kind { kDown, kMove, kUp };
  Kind kind;
  int x;  // screen pixels
  int y;
};

// A host key the person pressed: its virtual key, with the modifiers held at that moment.
struct KeyPress {
  BYTE vk;
  bool shift = false;
  bool control = false;
  bool alt = false;
};

class FrontEnd final : public Service {
 public:
  explicit FrontEnd(Machine& machine);
  ~FrontEnd() override;

  void SetFingerHook(std::function<void(const FingerEvent&)> hook);
  // With a click hook the right button's press is handed to it as a click at screen pixel (x, y)
  // (the simulator carries it out as its `click`, press and release included), and its release
  // and drags do nothing; with a key hook every host key pressed (not a modifier alone) is handed
  // to it with the modifiers held, and releases do nothing. Without them the front end calls
  // mouse_event and keybd_event for every press, drag and release itself.
  void SetClickHook(std::function<void(int x, int y)> hook);
  void SetKeyHook(std::function<void(const KeyPress&)> hook);
  void SetQuitHook(std::function<void()> hook);  // the user closed the window

  // Opens the window; SDL's reason when it cannot, also when SDL finds no display and would fall
  // back to a driver that shows nothing (unless SDL_VIDEODRIVER asks for it).
  kr::Status Open();
  // Handles the host's pending events and shows the screen if it changed; false once the user
  // has closed the window.
  bool Pump();
  void Close();
  // Real time: opens the window and pumps it about 60 times a second on the thread "front end".
  kr::Status Run();
  void Stop();

  // Plays a square-wave tone on the host's audio (the speaker model's hook); no-op without audio.
  void PlayTone(int frequency_hz, int duration_ms);

 private:
  void HandleMouse(int type, int x, int y, int button);
  void HandleMouseButton(int type, int x, int y);
  void HandleKey(int sdl_key, bool down);
  void Present();
  void CloseWindow();

  Machine& machine_;
  std::function<void(const FingerEvent&)> finger_;
  std::function<void(int, int)> click_;
  std::function<void(const KeyPress&)> key_;
  bool shift_ = false, control_ = false, alt_ = false;  // modifiers held, for the key hook
  std::function<void()> quit_;
  const SdlLibrary* sdl_ = nullptr;  // loaded by the first Open
  SDL_Window* window_ = nullptr;
  uint32_t audio_ = 0;
  bool finger_down_ = false;
  bool mouse_down_ = false;  // the right button, the second pointing device, is down
  uint64_t shown_generation_ = ~uint64_t{0};
  std::atomic<bool> stop_{false};
  HANDLE thread_ = nullptr;
};

}  // namespace sim
