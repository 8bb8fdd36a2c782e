/*
 * Shows the machine's display in an SDL window on the host and turns the host's mouse and keys
 * into input for the machine. Run makes a thread that opens the window and then pumps it about
 * every 16 ms until Stop or a quit event. Each Pump drains SDL's event queue, through the hooks
 * that are set or else as plain key and mouse input, and then presents the picture if its
 * generation has changed. A null window_ means closed, and SDL's functions are reached through the
 * table that Open loads.
 */
#include "front_end.h"


#include <algorithm>
#include <string>
#include <vector>

#include "display.h"
#include "sdl_library.h"
#include "sounds.h"

namespace sim {
namespace {

// Host keys and the virtual keys they stand for.
struct KeyMap {
  SDL_Keycode sdl;
  BYTE vk;
};

constexpr KeyMap kKeys[] = {
    {SDLK_RETURN, VK_RETURN}, {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_SPACE, VK_SPACE},     {SDLK_TAB, VK_TAB},
    {SDLK_BACKSPACE, VK_BACK}, {SDLK_LEFT, VK_LEFT},    {SDLK_RIGHT, VK_RIGHT},     {SDLK_UP, VK_UP},
    {SDLK_DOWN, VK_DOWN},     {SDLK_PAGEUP, VK_PRIOR},  {SDLK_PAGEDOWN, VK_NEXT},   {SDLK_HOME, VK_HOME},
    {SDLK_END, VK_END},       {SDLK_DELETE, VK_DELETE}, {SDLK_LSHIFT, VK_SHIFT},    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL}, {SDLK_RCTRL, VK_CONTROL}, {SDLK_LALT, VK_MENU},       {SDLK_RALT, VK_MENU},
    {SDLK_F1, VK_F1},         {SDLK_F2, VK_F2},         {SDLK_F3, VK_F3},           {SDLK_F4, VK_F4},
};

// Virtual keys of letters and digits are their ASCII codes, capitals for letters, so SDLK_c gives
// 'A' + 2 = 'C'. 0 means the key has no counterpart, and HandleKey drops it.
BYTE VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<BYTE>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<BYTE>('0' + (k - SDLK_0));
  for (const KeyMap& m : kKeys) {
    if (m.sdl == k) return m.vk;
  }
  return 0;
}

// What a failed start leaves in SDL goes, its message included (SDL keeps that per thread).
void QuitAfterFailure(const SdlLibrary& sdl) {
  sdl.QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  // SDL counts its subsystems, so it is shut down whole only when no other user in the process
  // still holds one.
  if (sdl.WasInit(SDL_INIT_EVERYTHING) == 0) sdl.Quit();
  sdl.TLSCleanup();
}

}  // namespace

FrontEnd::FrontEnd(Machine& machine) : machine_(machine) {}

FrontEnd::~FrontEnd() { CloseWindow(); }  // no beep hook to reset: the services are going

// Hooks run on the thread that calls Pump. An empty key or click hook brings back keybd_event or
// mouse_event; without a finger hook the left button does nothing.
void FrontEnd::SetFingerHook(std::function<void(const FingerEvent&)> hook) { finger_ = std::move(hook); }
void FrontEnd::SetClickHook(std::function<void(int, int)> hook) { click_ = std::move(hook); }
void FrontEnd::SetKeyHook(std::function<void(const KeyPress&)> hook) { key_ = std::move(hook); }
void FrontEnd::SetQuitHook(std::function<void()> hook) { quit_ = std::move(hook); }

kr::Status FrontEnd::Open() {
  if (window_ != nullptr) return kr::Ok();
  if (sdl_ == nullptr) {
    kr::Result<const SdlLibrary*> loaded = LoadSdl();
    if (!loaded) return loaded.error();
    sdl_ = *loaded;
  }
  if (sdl_->InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    // The message is copied before the cleanup, which discards SDL's own.
    kr::Error failed{std::string("SDL could not start: ") + sdl_->GetError()};
    QuitAfterFailure(*sdl_);
    return failed;
  }
  // Without a display SDL falls back to drivers that draw nowhere; unless one of them was asked
  // for (SDL_VIDEODRIVER), a window there is no window the person can see.
  const std::string driver = sdl_->GetCurrentVideoDriver() != nullptr ? sdl_->GetCurrentVideoDriver() : "";
  const char* asked = sdl_->getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || *asked == '\0')) {
    kr::Error failed{"SDL found no display (DISPLAY and WAYLAND_DISPLAY are " +
                     std::string(sdl_->getenv("DISPLAY") || sdl_->getenv("WAYLAND_DISPLAY") ? "set but unusable" : "not set") +
                     "); its \"" + driver + "\" driver would show nothing"};
    QuitAfterFailure(*sdl_);
    return failed;
  }
  // Asking for the size fixes it, so Configure fails from here on. The window has the
  // framebuffer's size, so mouse positions need no scaling.
  Display& d = machine_.Get<Display>();
  window_ = sdl_->CreateWindow("KIRNO simulated CE machine", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, d.width(),
                             d.height(), 0);
  if (window_ == nullptr) {
    kr::Error failed{std::string("SDL could not open a window: ") + sdl_->GetError()};
    QuitAfterFailure(*sdl_);
    return failed;
  }
  // Sound is optional: if this or the device fails, audio_ stays 0, PlayTone does nothing and the
  // window still opens.
  if (sdl_->InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    // With no place given for the obtained format, SDL converts to the wanted one, so PlayTone can
    // rely on 44100 Hz, 16 bits, mono.
    audio_ = sdl_->OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio_ != 0) sdl_->PauseAudioDevice(audio_, 0);
  }
  // The window system's beeps sound on the host while the window is open.
  machine_.Get<Sounds>().SetBeepHook([this](UINT) { PlayTone(880, 120); });
  // No count rising from 0 gets here in practice, so the first Present draws even if nothing has
  // changed yet.
  shown_generation_ = ~uint64_t{0};
  return kr::Ok();
}

void FrontEnd::Close() {
  if (window_ == nullptr) return;
  // The hook goes first because it captures this object and plays on the audio device closed next.
  machine_.Get<Sounds>().SetBeepHook(nullptr);
  CloseWindow();
}

void FrontEnd::CloseWindow() {
  // The destructor also comes here after a Close; the null window makes that second call do
  // nothing.
  if (window_ == nullptr) return;
  if (audio_ != 0) sdl_->CloseAudioDevice(audio_), audio_ = 0;
  sdl_->QuitSubSystem(SDL_INIT_AUDIO);
  sdl_->DestroyWindow(window_);
  window_ = nullptr;
  sdl_->QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (sdl_->WasInit(SDL_INIT_EVERYTHING) == 0) sdl_->Quit();  // SDL's own state (event queue, hints) goes too
}

// The right button is a mouse's left button: a second pointing device that clicks where the
// host pointer is, through mouse_event, whatever the touch screen's calibration.
void FrontEnd::HandleMouseButton(int type, int x, int y) {
  Display& d = machine_.Get<Display>();
  const int64_t w = d.width(), h = d.height();
  const int64_t px = std::clamp<int64_t>(x, 0, w - 1), py = std::clamp<int64_t>(y, 0, h - 1);
  DWORD flags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  if (type == SDL_MOUSEBUTTONDOWN) flags |= MOUSEEVENTF_LEFTDOWN;
  if (type == SDL_MOUSEBUTTONUP) flags |= MOUSEEVENTF_LEFTUP;
  // Absolute coordinates divide the screen into 65536 steps. Rounding up keeps the pixel when
  // scaled back: x = 1 of 800 gives 82, and 82 * 800 / 65536 is 1, while 81 would fall to 0.
  mouse_event(flags, static_cast<DWORD>((px * 65536 + w - 1) / w), static_cast<DWORD>((py * 65536 + h - 1) / h), 0, 0);
}

void FrontEnd::HandleMouse(int type, int x, int y, int button) {
  // A click hook takes the right button over: the press calls it, and the release is swallowed.
  if (click_ && button == SDL_BUTTON_RIGHT) {
    Display& d = machine_.Get<Display>();
    if (type == SDL_MOUSEBUTTONDOWN) click_(std::clamp(x, 0, d.width() - 1), std::clamp(y, 0, d.height() - 1));
    return;
  }
  // Motion arrives with button 0 and counts as the mouse's only while the right button is held. It
  // then goes on below, so a finger held down at the same time moves too.
  if (button == SDL_BUTTON_RIGHT || (type == SDL_MOUSEMOTION && mouse_down_)) {
    if (type == SDL_MOUSEBUTTONDOWN) mouse_down_ = true;
    if (type == SDL_MOUSEBUTTONUP) {
      if (!mouse_down_) return;
      mouse_down_ = false;
    }
    HandleMouseButton(type, x, y);
    if (type != SDL_MOUSEMOTION) return;
  }
  if (!finger_) return;
  // The left button is the finger on the touch screen; moves and releases without a press before
  // them are dropped.
  if (type == SDL_MOUSEBUTTONDOWN && button == SDL_BUTTON_LEFT) {
    finger_down_ = true;
    finger_(FingerEvent{FingerEvent::Kind::kDown, x, y});
  } else if (type == SDL_MOUSEMOTION && finger_down_) {
    finger_(FingerEvent{FingerEvent::Kind::kMove, x, y});
  } else if (type == SDL_MOUSEBUTTONUP && button == SDL_BUTTON_LEFT && finger_down_) {
    finger_down_ = false;
    finger_(FingerEvent{FingerEvent::Kind::kUp, x, y});
  }
}

void FrontEnd::HandleKey(int sdl_key, bool down) {
  BYTE vk = VirtualKey(sdl_key);
  if (vk == 0) return;
  if (!key_) {
    keybd_event(vk, 0, down ? 0 : KEYEVENTF_KEYUP, 0);
    return;
  }
  // With a key hook, modifiers only set flags and releases of other keys are not reported. Shift
  // then A gives one KeyPress with 'A' and the shift flag.
  bool* modifier = vk == VK_SHIFT ? &shift_ : vk == VK_CONTROL ? &control_ : vk == VK_MENU ? &alt_ : nullptr;
  if (modifier != nullptr) {
    *modifier = down;
  } else if (down) {
    key_(KeyPress{vk, shift_, control_, alt_});
  }
}

void FrontEnd::Present() {
  Display& d = machine_.Get<Display>();
  // The count is read before the snapshot: drawing that falls between the two costs one extra
  // redraw next time instead of being missed.
  uint64_t generation = d.generation();
  if (generation == shown_generation_) return;
  shown_generation_ = generation;
  ScreenImage img = d.Snapshot(true);
  SDL_Surface* target = sdl_->GetWindowSurface(window_);
  if (target == nullptr) return;
  // The surface borrows img's memory rather than copying it, so it must be freed while img still
  // exists.
  SDL_Surface* source = sdl_->CreateRGBSurfaceWithFormatFrom(img.pixels.data(), img.width, img.height, 32, img.width * 4,
                                                           SDL_PIXELFORMAT_XRGB8888);
  if (source != nullptr) {
    sdl_->BlitSurface(source, nullptr, target, nullptr);
    sdl_->FreeSurface(source);
  }
  sdl_->UpdateWindowSurface(window_);
}

bool FrontEnd::Pump() {
  if (window_ == nullptr) return false;
  SDL_Event e;
  while (sdl_->PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        if (quit_) quit_();
        return false;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        HandleMouse(static_cast<int>(e.type), e.button.x, e.button.y, e.button.button);
        break;
      case SDL_MOUSEMOTION:
        HandleMouse(static_cast<int>(e.type), e.motion.x, e.motion.y, 0);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // The host's auto-repeat is dropped, so a held key counts as one press.
        if (e.key.repeat == 0) HandleKey(e.key.keysym.sym, e.type == SDL_KEYDOWN);
        break;
      default:
        break;
    }
  }
  Present();
  return true;
}

kr::Status FrontEnd::Run() {
  if (machine_.kernel().mode() != ClockMode::kReal) {
    return kr::Error{"the interactive front end needs the machine in real time"};
  }
  // Cleared before the thread exists, so that a Stop right after Run is not lost.
  stop_ = false;
  thread_ = machine_.kernel().CreateThread("front end", nullptr, nullptr, [this] {
    // SDL wants its window and events handled on one thread, so opening, pumping and closing all
    // happen here. Run has returned by then, so a failure goes to the debug output.
    if (!Open()) {
      machine_.debug().Write(u"front end: could not open the window\n");
      return;
    }
    while (!stop_ && Pump()) Sleep(16);
    Close();
  }, false, nullptr);
  if (thread_ == nullptr) return kr::Error{"the front end's thread could not be made"};
  return kr::Ok();
}

void FrontEnd::Stop() {
  stop_ = true;
  if (thread_ != nullptr) {
    // The thread closes the window before it ends. A hook must not call Stop, since it runs on
    // this thread and would wait for itself.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
}

void FrontEnd::PlayTone(int frequency_hz, int duration_ms) {
  if (audio_ == 0 || frequency_hz <= 0 || duration_ms <= 0) return;
  constexpr int kRate = 44100;
  std::vector<int16_t> samples(static_cast<size_t>(kRate) * duration_ms / 1000);
  // A square wave: 880 Hz gives 44100 / 1760 = 25 samples per half period. The minimum of 1 keeps
  // very high tones from dividing by zero below.
  int half_period = std::max(1, kRate / (2 * frequency_hz));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / half_period) % 2 == 0 ? 6000 : -6000;
  sdl_->QueueAudio(audio_, samples.data(), static_cast<Uint32>(samples.size() * sizeof(int16_t)));
}

}  // namespace sim
