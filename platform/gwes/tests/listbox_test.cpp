// The sorted list box: insertion order, LB_FINDSTRING, deletion, selection by click.
#include <windows.h>

#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace {

using gui_test::kLparam;
using gui_test::kPosted;
using gui_test::kSent;
using gui_test::kWparam;
using gui_test::RunGui;
using gui_test::Sequence;

LRESULT Add(HWND list, const char16_t* text) { return SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
LRESULT Find(HWND list, int start, const char16_t* text) {
  return SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text));
}

std::vector<std::u16string> Lines(HWND list) {
  std::vector<std::u16string> out;
  for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
    WCHAR buf[260];
    LRESULT n = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(n, SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    out.emplace_back(buf);
  }
  return out;
}

struct Fixture {
  HWND parent;
  HWND list;
};

Fixture MakeList() {
  Fixture f;
  f.parent = gui_test::PlainWindow(0, WS_POPUP | WS_VISIBLE, {100, 100, 400, 300}, nullptr);
  f.list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY,
                           10, 10, 200, 100, f.parent, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
  return f;
}

TEST(ListBox, SortsLinesTheWayThePlatformComparesThem) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeList();
    // Arrival order 2, 10, 1, 12: a line's place comes from the sorting alone.
    EXPECT_EQ(Add(f.list, u"KRU2: KIRNO Touchscreen 0001-0002-0003"), 0);
    EXPECT_EQ(Add(f.list, u"KRU10: KIRNO Touchscreen 0001-0002-0003"), 0);
    EXPECT_EQ(Add(f.list, u"KRU1: KIRNO Touchscreen 0001-0002-0003"), 0);
    EXPECT_EQ(Add(f.list, u"kru12: KIRNO Touchscreen 0001-0002-0003"), 2);  // case is ignored
    EXPECT_EQ(Lines(f.list), (std::vector<std::u16string>{
                                 u"KRU1: KIRNO Touchscreen 0001-0002-0003", u"KRU10: KIRNO Touchscreen 0001-0002-0003",
                                 u"kru12: KIRNO Touchscreen 0001-0002-0003", u"KRU2: KIRNO Touchscreen 0001-0002-0003"}));
    DestroyWindow(f.parent);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(ListBox, FindStringMatchesBeginningsIgnoringCaseOverEveryLineWrapping) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeList();
    for (auto* s : {u"KRU1: a", u"KRU10: b", u"KRU2: c", u"KRU20: d"}) Add(f.list, s);
    struct Row {
      int start;
      const char16_t* text;
      LRESULT want;
    } rows[] = {
        {0, u"KRU1: a", 0},    // the search starts after `start` and wraps round to it
        {0, u"kru1", 1},       // "KRU10: b" is the first beginning with it after line 0
        {1, u"kru1", 0},       // wrapping past the end
        {-1, u"KRU1", 0},      // -1: from the top
        {0, u"KRU2: c", 2},
        {3, u"KRU2", 2},
        {0, u"KRU3", LB_ERR},  // absent
        {0, u"RU1", LB_ERR},   // a match must begin the line
        {99, u"KRU20", 3},     // a start beyond the list searches it all
    };
    for (const Row& r : rows) EXPECT_EQ(Find(f.list, r.start, r.text), r.want) << r.start;
    // Deleting what is not there changes nothing; deleting a line closes the gap.
    EXPECT_EQ(SendMessageW(f.list, LB_DELETESTRING, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(f.list, LB_DELETESTRING, static_cast<WPARAM>(Find(f.list, 0, u"KRU5:")), 0), LB_ERR);
    EXPECT_EQ(SendMessageW(f.list, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(f.list, LB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessageW(f.list, LB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessageW(f.list, LB_GETCURSEL, 0, 0), 1);  // the selection moves with its line
    EXPECT_EQ(SendMessageW(f.list, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessageW(f.list, LB_GETCURSEL, 0, 0), LB_ERR);  // the selected line is gone
    EXPECT_EQ(SendMessageW(f.list, LB_GETTEXT, 5, reinterpret_cast<LPARAM>(u"")), LB_ERR);
    EXPECT_EQ(SendMessageW(f.list, LB_GETTEXTLEN, 5, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(f.list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
    DestroyWindow(f.parent);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(ListBox, AClickSelectsTheLineUnderItAndNotifies) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeList();
    for (auto* s : {u"KRU1: a", u"KRU2: b", u"KRU3: c"}) Add(f.list, s);
    gui_test::Pump();
    LRESULT h = SendMessageW(f.list, LB_GETITEMHEIGHT, 0, 0);
    Sequence seq;
    seq.Name(f.parent, "parent");
    seq.Name(f.list, "list");
    RECT r = gui_test::ScreenRect(f.list);
    int x = r.left + 20, y = r.top + 1 + static_cast<int>(h) + static_cast<int>(h) / 2;  // the second line
    gui_test::ClickAt(x, y);
    gui_test::ClickAt(x, y);  // the same line again: no change, no notification
    EXPECT_TRUE(seq.Matches({
        {"list", WM_MOUSEMOVE, kPosted},
        {"list", WM_LBUTTONDOWN, kPosted},
        {"parent", WM_KILLFOCUS, kSent},
        {"list", WM_SETFOCUS, kSent},
        {"parent", WM_COMMAND, kSent | kWparam | kLparam, MAKELONG(1001, LBN_SETFOCUS), reinterpret_cast<LPARAM>(f.list)},
        {"parent", WM_COMMAND, kSent | kWparam | kLparam, MAKELONG(1001, LBN_SELCHANGE), reinterpret_cast<LPARAM>(f.list)},
        {"list", WM_LBUTTONUP, kPosted},
        {"list", WM_LBUTTONDOWN, kPosted},
        {"list", WM_LBUTTONUP, kPosted},
    }));
    EXPECT_EQ(SendMessageW(f.list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(gui_test::Px(x, y), RGB(0, 0, 128));  // the selected line's highlight
    DestroyWindow(f.parent);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
