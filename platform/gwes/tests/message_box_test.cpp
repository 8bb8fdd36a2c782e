// MessageBoxW: modal, with its own message loop that keeps other windows working.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "gwes/sounds.h"

namespace {

using gui_test::RunGui;

struct Scene {
  HWND owner;
  HWND other;
  bool owner_enabled_meanwhile = true;
  int others_messages = 0;
  HWND box = nullptr;
  std::u16string caption;
  COLORREF icon_centre = 0;  // a pixel inside the icon
};
Scene* g_scene;

LRESULT CALLBACK OtherProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 1) {
    ++g_scene->others_messages;
    g_scene->owner_enabled_meanwhile = IsWindowEnabled(g_scene->owner) != FALSE;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Another thread: posts to the other window while the box is open, then presses OK.
DWORD WINAPI User(LPVOID) {
  Sleep(10);
  PostMessageW(g_scene->other, WM_USER + 1, 0, 0);
  PostMessageW(g_scene->other, WM_USER + 1, 0, 0);
  Sleep(10);
  HWND box = FindWindowW(u"MessageBox", nullptr);
  g_scene->box = box;
  WCHAR caption[64] = {};
  GetWindowTextW(box, caption, 64);
  g_scene->caption = caption;
  POINT icon{12 + 10, 12 + 24};  // inside the icon's triangle, which starts 12 pixels in
  ClientToScreen(box, &icon);
  g_scene->icon_centre = gui_test::Px(icon.x, icon.y);
  POINT ok = gui_test::Centre(GetDlgItem(box, IDOK));
  gui_test::PressAt(ok.x, ok.y);
  Sleep(5);
  gui_test::ReleaseAt(ok.x, ok.y);
  return 0;
}

TEST(MessageBox, DispatchesOtherWindowsWhileItsOwnerIsDisabledAndReturnsOk) {
  auto run = RunGui([](sim::Machine& m) {
    Scene scene;
    g_scene = &scene;
    scene.owner = gui_test::PlainWindow(WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, {0, 0, 800, 600}, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OtherProc;
    wc.lpszClassName = u"Other";
    RegisterClassW(&wc);
    scene.other = CreateWindowExW(0, u"Other", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HANDLE user = CreateThread(nullptr, 0, User, nullptr, 0, nullptr);
    int r = MessageBoxW(scene.owner, u"Fail to open KIRNO device (KRU1:), error = 2\nSecond line", u"Error",
                        MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(scene.others_messages, 2);
    EXPECT_FALSE(scene.owner_enabled_meanwhile);
    EXPECT_TRUE(IsWindowEnabled(scene.owner));
    EXPECT_EQ(GetActiveWindow(), scene.owner);  // the owner is active again
    EXPECT_EQ(scene.caption, u"Error");
    EXPECT_EQ(scene.icon_centre, RGB(255, 255, 0));  // the exclamation mark's yellow triangle
    EXPECT_FALSE(IsWindow(scene.box));
    ASSERT_EQ(m.Get<sim::Sounds>().beeps().size(), 1u);
    EXPECT_EQ(m.Get<sim::Sounds>().beeps()[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
    WaitForSingleObject(user, INFINITE);
    CloseHandle(user);
    DestroyWindow(scene.other);
    DestroyWindow(scene.owner);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Enter chooses OK; a box without owner is top-most, above a full-screen top-most window.
DWORD WINAPI PressEnter(LPVOID) {
  Sleep(10);
  g_scene->box = FindWindowW(u"MessageBox", nullptr);
  g_scene->owner_enabled_meanwhile = WindowFromPoint(gui_test::Centre(g_scene->box)) != g_scene->owner;
  keybd_event(VK_RETURN, 28, 0, 0);
  keybd_event(VK_RETURN, 28, KEYEVENTF_KEYUP, 0);
  return 0;
}

TEST(MessageBox, WithoutOwnerItShowsAboveTopMostWindowsAndEnterEndsIt) {
  auto run = RunGui([](sim::Machine&) {
    Scene scene;
    g_scene = &scene;
    scene.owner = gui_test::PlainWindow(WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, {0, 0, 800, 600}, nullptr);
    HANDLE user = CreateThread(nullptr, 0, PressEnter, nullptr, 0, nullptr);
    EXPECT_EQ(MessageBoxW(nullptr, u"Could not set timer!", u"Error", MB_OK | MB_ICONEXCLAMATION), IDOK);
    EXPECT_TRUE(scene.owner_enabled_meanwhile);  // here: the box was the window under its centre
    WaitForSingleObject(user, INFINITE);
    CloseHandle(user);
    DestroyWindow(scene.owner);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
