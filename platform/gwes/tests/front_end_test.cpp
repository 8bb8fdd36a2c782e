// The interactive front end, with SDL's dummy video driver: the host mouse is the finger on the
// touch screen (never the CE pointer), host keys are keybd_event, and the window shows the screen.
#include <windows.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui_test_support.h"
#include "gwes/front_end.h"
#include "gwes/input_log.h"

namespace {

void Push(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x, e.motion.y = y, e.motion.state = SDL_BUTTON(button);
  } else {
    e.button.x = x, e.button.y = y, e.button.button = button;
  }
  SDL_PushEvent(&e);
}

void PushKey(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

TEST(FrontEnd, TheHostMouseIsTheFingerAndHostKeysBecomeKeyEvents) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto run = gui_test::RunGui([](sim::Machine& m) {
    sim::FrontEnd& fe = m.Get<sim::FrontEnd>();
    using Kind = sim::FingerEvent::Kind;
    std::vector<std::tuple<Kind, int, int>> fingers;
    fe.SetFingerHook([&](const sim::FingerEvent& f) { fingers.emplace_back(f.kind, f.x, f.y); });
    const kr::Status opened = fe.Open();
    ASSERT_TRUE(opened) << opened.error().message;
    Push(SDL_MOUSEMOTION, 5, 5);  // not touching: nothing
    Push(SDL_MOUSEBUTTONDOWN, 100, 200);
    Push(SDL_MOUSEMOTION, 110, 210);
    Push(SDL_MOUSEBUTTONUP, 120, 220);
    PushKey(SDLK_ESCAPE, true);
    PushKey(SDLK_ESCAPE, false);
    EXPECT_TRUE(fe.Pump());
    EXPECT_EQ(fingers, (std::vector<std::tuple<Kind, int, int>>{
                           {Kind::kDown, 100, 200}, {Kind::kMove, 110, 210}, {Kind::kUp, 120, 220}}));
    EXPECT_EQ(m.Get<sim::InputLog>().pointer_count(), 0u);  // the CE pointer did not move
    auto keys = m.Get<sim::InputLog>().Keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].vk, VK_ESCAPE);
    EXPECT_EQ(keys[0].flags, 0u);
    EXPECT_EQ(keys[1].flags, static_cast<DWORD>(KEYEVENTF_KEYUP));
    // The right button is a mouse: the CE pointer goes where it clicks, the finger stays up.
    Push(SDL_MOUSEBUTTONDOWN, 400, 300, SDL_BUTTON_RIGHT);
    Push(SDL_MOUSEMOTION, 410, 900, SDL_BUTTON_RIGHT);  // dragged below the window: at the edge
    Push(SDL_MOUSEBUTTONUP, 410, 900, SDL_BUTTON_RIGHT);
    EXPECT_TRUE(fe.Pump());
    EXPECT_EQ(fingers.size(), 3u);
    std::vector<std::tuple<DWORD, int, int>> pointer;
    for (const sim::PointerEvent& p : m.Get<sim::InputLog>().Pointer()) {
      pointer.emplace_back(p.flags, static_cast<int>(p.x * 800 / 65536), static_cast<int>(p.y * 600 / 65536));
    }
    const DWORD abs_move = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    EXPECT_EQ(pointer, (std::vector<std::tuple<DWORD, int, int>>{{abs_move | MOUSEEVENTF_LEFTDOWN, 400, 300},
                                                                 {abs_move, 410, 599},
                                                                 {abs_move | MOUSEEVENTF_LEFTUP, 410, 599}}));
    fe.Close();
    EXPECT_FALSE(fe.Pump());
    const kr::Status ran = fe.Run();
    ASSERT_FALSE(ran) << "the window of its own thread belongs to real time";
    EXPECT_NE(ran.error().message.find("real time"), std::string::npos);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
