// The track bar: range and position, and the WM_HSCROLL a drag and a press on the channel send.
#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace {

using gui_test::kLparam;
using gui_test::kSent;
using gui_test::kWparam;
using gui_test::RunGui;
using gui_test::Sequence;

struct Fixture {
  HWND dlg;
  HWND bar;
  RECT rect;  // on the screen
};

// A track bar 152 pixels wide at (20, 20) of its parent: the channel runs from x = 8 to 144 of
// its client area, 136 pixels for the range 500 to 5000.
Fixture MakeBar() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  Fixture f;
  f.dlg = gui_test::PlainWindow(0, WS_POPUP | WS_VISIBLE, {100, 100, 400, 300}, nullptr);
  f.bar = CreateWindowExW(0, TRACKBAR_CLASS, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS, 20, 20, 152, 37,
                          f.dlg, reinterpret_cast<HMENU>(2008), nullptr, nullptr);
  SendMessageW(f.bar, TBM_SETRANGE, FALSE, MAKELONG(500, 5000));
  SendMessageW(f.bar, TBM_SETTICFREQ, 500, 500);
  SendMessageW(f.bar, TBM_SETPOS, TRUE, 1400);
  f.rect = gui_test::ScreenRect(f.bar);
  gui_test::Pump();
  return f;
}

int ThumbX(const Fixture& f, LONG pos) { return f.rect.left + 8 + static_cast<int>((pos - 500) * 136 / 4500); }

TEST(TrackBar, RangeTicksAndPosition) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeBar();
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETPOS, 0, 0), 1400);
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETRANGEMIN, 0, 0), 500);
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETRANGEMAX, 0, 0), 5000);
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETNUMTICS, 0, 0), 10);
    SendMessageW(f.bar, TBM_SETPOS, TRUE, 9999);  // clamped to the range
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETPOS, 0, 0), 5000);
    SendMessageW(f.bar, TBM_SETPOS, TRUE, 100);
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETPOS, 0, 0), 500);
    SendMessageW(f.bar, TBM_SETRANGE, FALSE, MAKELONG(10, 50));
    SendMessageW(f.bar, TBM_SETPOS, TRUE, 30);
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETPOS, 0, 0), 30);
    RECT thumb;
    SendMessageW(f.bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    EXPECT_EQ(thumb.left, 8 + 68 - 5);  // centred on the middle of the channel
    EXPECT_EQ(thumb.right - thumb.left, 11);
    DestroyWindow(f.dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(TrackBar, DraggingTheThumbSendsTrackThenPositionThenEndTrack) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeBar();
    Sequence seq;
    seq.Name(f.dlg, "dlg");
    LPARAM bar = reinterpret_cast<LPARAM>(f.bar);
    int x = ThumbX(f, 1400), y = f.rect.top + 10;
    gui_test::PressAt(x, y);
    gui_test::Pump();
    gui_test::PointerTo(x + 30, y + 20);  // the height does not matter while dragging
    gui_test::Pump();
    gui_test::PointerTo(x + 60, y);
    gui_test::Pump();
    gui_test::ReleaseAt(x + 60, y);
    gui_test::Pump();
    // The thumb follows the pointer: at x = 65 of the client area (65 - 8) * 4500 / 136 = 1886.0,
    // rounded, above the minimum of 500; at x = 95, 2879.0.
    EXPECT_TRUE(seq.Matches({
        {"dlg", WM_KILLFOCUS, kSent},
        {"dlg", WM_HSCROLL, kSent | kWparam | kLparam, MAKELONG(TB_THUMBTRACK, 2386), bar},
        {"dlg", WM_HSCROLL, kSent | kWparam | kLparam, MAKELONG(TB_THUMBTRACK, 3379), bar},
        {"dlg", WM_HSCROLL, kSent | kWparam | kLparam, MAKELONG(TB_THUMBPOSITION, 3379), bar},
        {"dlg", WM_HSCROLL, kSent | kWparam | kLparam, MAKELONG(TB_ENDTRACK, 0), bar},
        {"dlg", WM_NOTIFY, kSent | kWparam, 2008},
    }));
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETPOS, 0, 0), 3379);
    DestroyWindow(f.dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(TrackBar, HoldingOnTheChannelPagesTowardsThePointerInMachineTime) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeBar();
    Sequence seq;
    seq.Name(f.dlg, "dlg");
    LPARAM bar = reinterpret_cast<LPARAM>(f.bar);
    // Right of the thumb, near the end: a page is a fifth of the range, 900.
    int x = ThumbX(f, 4800), y = f.rect.top + 10;
    gui_test::PressAt(x, y);
    gui_test::PumpFor(700);  // the first repeat after 500 ms, then every 100 ms
    gui_test::ReleaseAt(x, y);
    gui_test::Pump();
    auto page = gui_test::Expected{"dlg", WM_HSCROLL, kSent | kWparam | kLparam, TB_PAGEDOWN, bar};
    EXPECT_TRUE(seq.Matches({
        {"dlg", WM_KILLFOCUS, kSent},
        page,  // at the press: 2300
        page,  // 500 ms: 3200
        page,  // 600 ms: 4100
        page,  // 700 ms: 5000, past the pointer: no more pages
        {"dlg", WM_HSCROLL, kSent | kWparam | kLparam, MAKELONG(TB_ENDTRACK, 0), bar},
        {"dlg", WM_NOTIFY, kSent | kWparam, 2008},
    }));
    EXPECT_EQ(SendMessageW(f.bar, TBM_GETPOS, 0, 0), 5000);
    DestroyWindow(f.dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
