// The pointer path from mouse_event to window messages, capture, disabled windows, the cursor,
// keys, and the shell's task bar.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "gwes/display.h"
#include "gwes/shell.h"

namespace {

using gui_test::Expected;
using gui_test::kLparam;
using gui_test::kPosted;
using gui_test::kSent;
using gui_test::kWparam;
using gui_test::PlainWindow;
using gui_test::RunGui;
using gui_test::Sequence;

// Sends the same raw value on both axes and reads the pointer back. 81 * 800 / 65536 is just under
// 1 and gives 0, while 82 gives 1. 70000 would be pixel 854 and is held at the last one, 799.
TEST(Pointer, AbsoluteCoordinatesScaleToScreenPixelsTruncated) {
  auto run = RunGui([](sim::Machine& m) {
    struct Row {
      DWORD v;
      LONG x;  // v * 800 / 65536, truncated
      LONG y;  // v * 600 / 65536, truncated
    } rows[] = {{0, 0, 0}, {81, 0, 0}, {82, 1, 0}, {32768, 400, 300}, {65535, 799, 599}, {70000, 799, 599}};
    for (const Row& r : rows) {
      mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, r.v, r.v, 0, 0);
      POINT p;
      GetCursorPos(&p);
      EXPECT_EQ(p.x, r.x) << r.v;
      EXPECT_EQ(p.y, r.y) << r.v;
    }
    // The parameter is unsigned, so -5 travels as its two's complement and is read back as signed:
    // 799 - 5 = 794. The 3 downwards has no effect, as y already stands on the last row, 599.
    mouse_event(MOUSEEVENTF_MOVE, static_cast<DWORD>(-5), 3, 0, 0);  // relative moves add on
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 794);
    EXPECT_EQ(p.y, 599);
    EXPECT_EQ(m.Get<sim::Display>().cursor_pos().x, 794);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Follows moves, presses and releases to the window under the pointer, then under capture, then
// over the empty desktop.
TEST(Pointer, MessagesReachTheWindowUnderThePointerInClientCoordinates) {
  auto run = RunGui([](sim::Machine&) {
    Sequence seq;
    // The border is one pixel wide, so the client area starts at (101, 101) and (150, 150) becomes
    // (49, 49). The child, at (20, 10) in it, starts at (121, 111).
    HWND top = PlainWindow(0, WS_POPUP | WS_VISIBLE | WS_BORDER, {100, 100, 300, 200}, nullptr);
    HWND child = PlainWindow(0, WS_CHILD | WS_VISIBLE, {20, 10, 60, 40}, top);
    // Created last, so this window is active when the first press comes; that is why it must lose
    // activation and focus in the table.
    HWND other = PlainWindow(0, WS_POPUP | WS_VISIBLE, {400, 100, 500, 200}, nullptr);
    gui_test::Pump();
    seq.Name(top, "top");
    seq.Name(child, "child");
    seq.Name(other, "other");
    gui_test::PointerTo(150, 150);
    gui_test::PressAt(125, 115);     // in the child: its client area starts at (121, 111)
    gui_test::ReleaseAt(125, 115);
    // Without a move flag both events happen where the pointer stands, so no further WM_MOUSEMOVE
    // is expected.
    mouse_event(MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    gui_test::Pump();
    // The two moves come before the activation although everything was injected before the pump:
    // activation happens when the press is taken from the queue, not inside PressAt.
    EXPECT_TRUE(seq.Matches({
        {"top", WM_MOUSEMOVE, kPosted | kWparam | kLparam, 0, MAKELONG(49, 49)},
        {"child", WM_MOUSEMOVE, kPosted | kWparam | kLparam, 0, MAKELONG(4, 4)},
        {"other", WM_ACTIVATE, kSent | kWparam, WA_INACTIVE},  // the press activates top
        {"top", WM_ACTIVATE, kSent | kWparam, WA_ACTIVE},
        {"other", WM_KILLFOCUS, kSent},
        {"top", WM_SETFOCUS, kSent},
        {"child", WM_LBUTTONDOWN, kPosted | kWparam | kLparam, MK_LBUTTON, MAKELONG(4, 4)},
        {"child", WM_LBUTTONUP, kPosted | kWparam | kLparam, 0, MAKELONG(4, 4)},
        {"child", WM_RBUTTONDOWN, kPosted | kWparam, MK_RBUTTON},
        {"child", WM_RBUTTONUP, kPosted | kWparam, 0},
    }));
    // The capture window gets everything, in its own client coordinates, also beyond its edges.
    SetCapture(child);
    // The point lies over other, yet child gets it as (450 - 121, 150 - 111) = (329, 39), and
    // other is not activated.
    gui_test::PressAt(450, 150);
    gui_test::ReleaseAt(450, 150);
    // The capture ends before the pump, and the table still expects child: the receiver is settled
    // when the input comes in, not when it is dispatched.
    ReleaseCapture();
    gui_test::Pump();
    EXPECT_TRUE(seq.Matches({
        {"child", WM_MOUSEMOVE, kPosted | kLparam, 0, MAKELONG(329, 39)},
        {"child", WM_LBUTTONDOWN, kPosted | kLparam, 0, MAKELONG(329, 39)},
        {"child", WM_LBUTTONUP, kPosted | kLparam, 0, MAKELONG(329, 39)},
    }));
    gui_test::PressAt(10, 10);  // the desktop: nobody
    gui_test::ReleaseAt(10, 10);
    gui_test::Pump();
    // An empty table demands complete silence, so a click on the desktop must not take activation
    // or focus from top either.
    EXPECT_TRUE(seq.Matches({}));
    DestroyWindow(top);
    DestroyWindow(other);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Clicks first on a disabled child, then on an enabled child of a disabled parent, then on that
// parent. None may produce a pointer message, and the first must not fall through to top.
TEST(Pointer, DisabledWindowsAndWindowsInsideThemGetNothing) {
  auto run = RunGui([](sim::Machine&) {
    Sequence seq;
    HWND top = PlainWindow(0, WS_POPUP | WS_VISIBLE, {100, 100, 300, 200}, nullptr);
    HWND child = PlainWindow(0, WS_CHILD | WS_VISIBLE, {20, 10, 60, 40}, top);
    gui_test::Pump();
    seq.Name(top, "top");
    seq.Name(child, "child");
    EnableWindow(child, FALSE);
    gui_test::ClickAt(125, 115);
    EnableWindow(child, TRUE);
    EnableWindow(top, FALSE);
    // child is enabled again here, but it sits inside the disabled top, which is enough to shut it
    // off.
    gui_test::ClickAt(126, 116);
    gui_test::ClickAt(250, 150);
    EnableWindow(top, TRUE);
    // No activation is expected with this click, since top lost its focus but not its active state
    // when it was disabled.
    gui_test::ClickAt(250, 150);
    EXPECT_TRUE(seq.Matches({
        {"child", WM_ENABLE, kSent | kWparam, FALSE},
        {"child", WM_ENABLE, kSent | kWparam, TRUE},
        {"top", WM_KILLFOCUS, kSent | kWparam, 0},  // a disabled window keeps no focus
        {"top", WM_ENABLE, kSent | kWparam, FALSE},
        {"top", WM_ENABLE, kSent | kWparam, TRUE},
        {"top", WM_LBUTTONDOWN, kPosted},  // the pointer stands there already: no move
        {"top", WM_LBUTTONUP, kPosted},
    }));
    DestroyWindow(top);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Cursor, DrawnAtThePointerUnlessTheCountIsBelowZero) {
  auto run = RunGui([](sim::Machine& m) {
    HWND w = PlainWindow(0, WS_POPUP | WS_VISIBLE, {0, 0, 800, 600}, nullptr, u"White",
                         static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    UpdateWindow(w);
    gui_test::PointerTo(300, 200);
    sim::Display& d = m.Get<sim::Display>();
    // Snapshot(true) includes the cursor, while Pixel reads the screen without it. The window is
    // white, so black at the pointer position can come only from the arrow.
    auto shown = [&] { return d.Snapshot(true).At(300, 200) == RGB(0, 0, 0); };  // the arrow's tip
    EXPECT_TRUE(shown());
    EXPECT_EQ(d.Pixel(300, 200), RGB(255, 255, 255));  // the framebuffer itself holds no cursor
    // ShowCursor returns the new count, which starts at 0. Two hides bring it to -2, so one show
    // is not enough and the arrow returns only at 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(shown());
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_FALSE(shown());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(shown());
    DestroyWindow(w);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Keys, GoToTheFocusWindowWithSysFormsUnderAlt) {
  auto run = RunGui([](sim::Machine&) {
    Sequence seq;
    seq.Keep(WM_CHAR);
    HWND top = PlainWindow(0, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100}, nullptr);
    HWND child = PlainWindow(0, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top);
    // Focus is set and the queue drained before the window is named, so creation and focus
    // messages stay out of the table.
    SetFocus(child);
    gui_test::Pump();
    seq.Name(child, "child");
    // In lParam the low word is the repeat count and bits 16 to 23 the scan code, so scan code 1
    // gives 0x00010001. A release adds bits 30 and 31, giving 0xC0010001.
    keybd_event(VK_ESCAPE, 1, 0, 0);
    keybd_event(VK_ESCAPE, 1, KEYEVENTF_KEYUP, 0);
    keybd_event('A', 30, 0, 0);
    // Alt has scan code 56, or 0x38, and sets bit 29, hence 0x20380001. 'A' went down before Alt,
    // so it starts as WM_KEYDOWN with a character but ends as WM_SYSKEYUP.
    keybd_event(VK_MENU, 56, 0, 0);
    keybd_event('A', 30, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_MENU, 56, KEYEVENTF_KEYUP, 0);
    gui_test::Pump();
    EXPECT_TRUE(seq.Matches({
        {"child", WM_KEYDOWN, kPosted | kWparam | kLparam, VK_ESCAPE, 0x00010001},
        {"child", WM_CHAR, kPosted | kWparam, 0x1B},
        {"child", WM_KEYUP, kPosted | kWparam | kLparam, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u)},
        {"child", WM_KEYDOWN, kPosted | kWparam, 'A'},
        {"child", WM_CHAR, kPosted | kWparam, 'a'},
        {"child", WM_SYSKEYDOWN, kPosted | kWparam | kLparam, VK_MENU, 0x20380001},
        {"child", WM_SYSKEYUP, kPosted | kWparam, 'A'},
        {"child", WM_SYSKEYUP, kPosted | kWparam, VK_MENU},
    }));
    DestroyWindow(top);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// On a 480 pixel high screen the bar takes the bottom 26 rows, 454 to 479, and the work area ends
// where it begins.
TEST(Shell, TheTaskBarLiesAlongTheBottomAndTakesNoInputWhileDisabled) {
  auto run = RunGui([](sim::Machine& m) {
    HWND bar = sim::StartShell(m);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(FindWindowW(u"HHTaskBar", nullptr), bar);
    RECT r = gui_test::ScreenRect(bar);
    EXPECT_TRUE(r.left == 0 && r.right == 640 && r.bottom == 480 && r.top == 454) << r.top;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work.bottom, 454);
    Sequence seq;
    seq.Name(bar, "bar");
    EnableWindow(bar, FALSE);  // from this thread to the shell's, as a program does
    gui_test::ClickAt(20, 470);
    // ClickAt pumps this thread's queue only. The bar's messages wait in the shell thread's queue,
    // and sleeping lets that thread dispatch them before the bar is enabled again.
    Sleep(10);  // the shell's thread runs
    EnableWindow(bar, TRUE);
    gui_test::ClickAt(20, 470);
    Sleep(10);
    // Nothing may stand between the two WM_ENABLE rows, not even an activation. The second click
    // brings no WM_MOUSEMOVE, because the first one already left the pointer at (20, 470).
    EXPECT_TRUE(seq.Matches({
        {"bar", WM_ENABLE, kSent | kWparam, FALSE},
        {"bar", WM_ENABLE, kSent | kWparam, TRUE},
        {"bar", WM_ACTIVATE, kSent | kWparam, WA_ACTIVE},
        {"bar", WM_SETFOCUS, kSent},
        {"bar", WM_LBUTTONDOWN, kPosted},
        {"bar", WM_LBUTTONUP, kPosted},
    }));
    // The shell is stopped inside the body, while the machine still runs, so that the bar's window
    // can be checked to be gone.
    sim::StopShell(m);
    EXPECT_FALSE(IsWindow(bar));
  }, 640, 480);
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
