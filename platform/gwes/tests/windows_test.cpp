// Windows: the messages of creation, showing, hiding, activation, focus, enabling and
// destruction; z-order with top-most windows; and the paint cycle.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace {

using gui_test::Expected;
using gui_test::kLparam;
using gui_test::kPosted;
using gui_test::kSent;
using gui_test::kWparam;
using gui_test::PlainWindow;
using gui_test::Px;
using gui_test::RunGui;
using gui_test::Sequence;

LPARAM Lp(HWND h) { return reinterpret_cast<LPARAM>(h); }
WPARAM Wp(HWND h) { return reinterpret_cast<WPARAM>(h); }

TEST(WindowMessages, CreationShowingFocusAndDestruction) {
  auto run = RunGui([](sim::Machine&) {
    Sequence seq;
    HWND a = PlainWindow(0, WS_POPUP | WS_VISIBLE, {10, 20, 110, 70}, nullptr);  // active, with the focus
    seq.Name(a, "a");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Named";
    RegisterClassW(&wc);
    HWND b = CreateWindowExW(0, u"Named", u"b", WS_POPUP, 200, 100, 100, 50, nullptr, nullptr, nullptr, nullptr);
    seq.Name(b, "b");
    ShowWindow(b, SW_SHOW);  // showing activates it, taking the focus from a
    EXPECT_TRUE(seq.Matches({
        {"b", WM_SHOWWINDOW, kSent | kWparam, TRUE},
        {"a", WM_ACTIVATE, kSent | kWparam | kLparam, WA_INACTIVE, Lp(b)},
        {"b", WM_ACTIVATE, kSent | kWparam | kLparam, WA_ACTIVE, Lp(a)},
        {"a", WM_KILLFOCUS, kSent | kWparam, Wp(b)},
        {"b", WM_SETFOCUS, kSent | kWparam, Wp(a)},
    }));
    HWND c = CreateWindowExW(0, u"Named", u"c", WS_CHILD | WS_VISIBLE, 5, 6, 20, 10, b, reinterpret_cast<HMENU>(7),
                             nullptr, nullptr);
    seq.Name(c, "c");
    SetFocus(c);
    ShowWindow(b, SW_SHOW);  // already shown and active: nothing
    EnableWindow(c, TRUE);   // already enabled: nothing
    EXPECT_TRUE(seq.Matches({
        {"b", WM_KILLFOCUS, kSent | kWparam, Wp(c)},
        {"c", WM_SETFOCUS, kSent | kWparam, Wp(b)},
    }));
    EnableWindow(c, FALSE);  // the focus leaves a window that is disabled
    EXPECT_TRUE(seq.Matches({
        {"c", WM_KILLFOCUS, kSent | kWparam, 0},
        {"c", WM_ENABLE, kSent | kWparam, FALSE},
    }));
    ShowWindow(b, SW_HIDE);  // the active window hides: the one below it is activated
    EXPECT_TRUE(seq.Matches({
        {"b", WM_SHOWWINDOW, kSent | kWparam, FALSE},
        {"b", WM_ACTIVATE, kSent | kWparam | kLparam, WA_INACTIVE, Lp(a)},
        {"a", WM_ACTIVATE, kSent | kWparam | kLparam, WA_ACTIVE, Lp(b)},
        {"a", WM_SETFOCUS, kSent | kWparam, 0},
    }));
    DestroyWindow(b);  // a parent, then its child
    EXPECT_TRUE(seq.Matches({{"b", WM_DESTROY, kSent}, {"c", WM_DESTROY, kSent}}));
    EXPECT_FALSE(IsWindow(c));
    DestroyWindow(a);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(WindowMessages, CreatingAVisibleChildSendsItsSizeAndPlace) {
  auto run = RunGui([](sim::Machine&) {
    HWND top = PlainWindow(0, WS_POPUP | WS_VISIBLE | WS_BORDER, {0, 0, 200, 100}, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Child";
    RegisterClassW(&wc);
    // A window cannot be named before it exists: a spy of its own sees its very first messages.
    sim::TheGwes().SetSpy(nullptr);
    std::vector<UINT> got;
    std::vector<LPARAM> lps;
    sim::TheGwes().SetSpy([&](const sim::SpiedMessage& m) {
      if (m.msg == WM_CREATE || m.msg == WM_SIZE || m.msg == WM_MOVE || m.msg == WM_SHOWWINDOW) {
        got.push_back(m.msg), lps.push_back(m.lp);
      }
    });
    HWND child = CreateWindowExW(0, u"Child", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 20, 50, 30, top, nullptr,
                                 nullptr, nullptr);
    sim::TheGwes().SetSpy(nullptr);
    EXPECT_EQ(got, (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    ASSERT_EQ(lps.size(), 4u);
    EXPECT_EQ(lps[1], MAKELONG(48, 28));  // the client area inside a one-pixel border
    EXPECT_EQ(lps[2], MAKELONG(11, 21));  // the client area's corner in the parent's client area
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 11);  // the parent's client area starts inside its own border
    EXPECT_EQ(r.top, 21);
    DestroyWindow(top);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(ZOrder, TopMostWindowsStayAboveAndOwnedWindowsAboveTheirOwner) {
  auto run = RunGui([](sim::Machine&) {
    HWND top_most = PlainWindow(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100}, nullptr);
    HWND normal = PlainWindow(0, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100}, nullptr);
    HWND owned = PlainWindow(0, WS_POPUP | WS_VISIBLE, {50, 50, 150, 150}, top_most);
    SetForegroundWindow(normal);  // the active window still stays below the top-most band
    EXPECT_EQ(sim::TheGwes().ZOrder(), (std::vector<HWND>{owned, top_most, normal}));
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), top_most);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), owned);  // owned by a top-most window: top-most too
    EXPECT_EQ(FindWindowW(u"TESTPLAIN", nullptr), owned);  // by class, case ignored, from the top
    EXPECT_EQ(FindWindowW(u"HHTaskBar", nullptr), nullptr);
    DestroyWindow(top_most);  // its owned window goes with it
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), normal);
    DestroyWindow(normal);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  }, 640, 480);
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(ZOrder, TheVisibilityHookHearsTopLevelWindowsComeAndGo) {
  auto run = RunGui([](sim::Machine&) {
    std::vector<std::string> heard;
    sim::TheGwes().SetVisibilityHook([&](const sim::WindowVisibility& v) {
      heard.push_back(std::string(v.shown ? "shown " : "hidden ") + std::string(v.title.begin(), v.title.end()));
    });
    HWND a = CreateWindowExW(0, u"Static", u"a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"Static", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, u"Static", u"b", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(child, SW_HIDE);  // a child: not a window of its own on the screen
    ShowWindow(b, SW_SHOW);
    ShowWindow(b, SW_SHOW);      // already shown: nothing new
    ShowWindow(b, SW_HIDE);
    DestroyWindow(b);            // hidden already
    DestroyWindow(a);            // shown until now
    sim::TheGwes().SetVisibilityHook(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"shown a", "shown b", "hidden b", "hidden a"}));
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Painting, EraseWithTheClassBrushThenPaintAndHidingRepaintsBelow) {
  auto run = RunGui([](sim::Machine&) {
    Sequence seq;
    seq.Keep(WM_PAINT);
    seq.Keep(WM_ERASEBKGND);
    HWND back = PlainWindow(0, WS_POPUP | WS_VISIBLE, {0, 0, 200, 200}, nullptr, u"White",
                            static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HWND front = PlainWindow(0, WS_POPUP | WS_VISIBLE, {50, 50, 100, 100}, nullptr, u"Black",
                             static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    seq.Name(back, "back");
    seq.Name(front, "front");
    UpdateWindow(back);
    UpdateWindow(front);
    EXPECT_TRUE(seq.Matches({
        {"back", WM_PAINT, kSent},
        {"back", WM_ERASEBKGND, kSent},  // inside BeginPaint
        {"front", WM_PAINT, kSent},
        {"front", WM_ERASEBKGND, kSent},
    }));
    EXPECT_EQ(Px(49, 49), RGB(255, 255, 255));
    EXPECT_EQ(Px(50, 50), RGB(0, 0, 0));
    EXPECT_EQ(Px(99, 99), RGB(0, 0, 0));
    EXPECT_EQ(Px(100, 100), RGB(255, 255, 255));
    ShowWindow(front, SW_HIDE);
    gui_test::Pump();  // only the window below needs painting, and it comes from the queue
    EXPECT_TRUE(seq.Matches({
        {"front", WM_SHOWWINDOW, kSent | kWparam, FALSE},
        {"front", WM_ACTIVATE, kSent | kWparam | kLparam, WA_INACTIVE, Lp(back)},
        {"back", WM_ACTIVATE, kSent | kWparam | kLparam, WA_ACTIVE, Lp(front)},
        {"front", WM_KILLFOCUS, kSent | kWparam, Wp(back)},
        {"back", WM_SETFOCUS, kSent | kWparam, Wp(front)},
        {"back", WM_PAINT, kPosted},
        {"back", WM_ERASEBKGND, kSent},
    }));
    EXPECT_EQ(Px(75, 75), RGB(255, 255, 255));
    RECT part{10, 10, 20, 20};
    InvalidateRect(back, &part, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(back, &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &part));
    gui_test::Pump();
    EXPECT_TRUE(seq.Matches({{"back", WM_PAINT, kPosted}}));  // no erase was asked for
    EXPECT_FALSE(GetUpdateRect(back, &update, FALSE));
    DestroyWindow(front);
    DestroyWindow(back);
    EXPECT_EQ(Px(75, 75), RGB(0, 128, 128));  // the desktop shows again
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
