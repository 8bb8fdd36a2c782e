// The drop-down-list combo box: its list, the selection, and choosing with the pointer.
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

struct Fixture {
  HWND dlg;
  HWND combo;
};

Fixture MakeCombo() {
  Fixture f;
  f.dlg = gui_test::PlainWindow(0, WS_POPUP | WS_VISIBLE, {100, 100, 400, 300}, nullptr);
  f.combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 20,
                            20, 80, 120, f.dlg, reinterpret_cast<HMENU>(1006), nullptr, nullptr);
  for (auto* s : {u"0.5", u"1.0", u"1.5", u"2.0", u"2.5", u"3.0", u"3.5", u"4.0", u"4.5", u"5.0"}) {
    SendMessageW(f.combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  return f;
}

TEST(ComboBox, SelectionMessagesAndTheHeightOfItsField) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeCombo();
    RECT r = gui_test::ScreenRect(f.combo);
    EXPECT_EQ(r.bottom - r.top, 19);  // the field: the font's 13-pixel line and 6 of edges
    EXPECT_EQ(SendMessageW(f.combo, CB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(SendMessageW(f.combo, CB_GETCURSEL, 0, 0), CB_ERR);  // nothing selected yet
    struct Row {
      WPARAM index;
      LRESULT answer;
      LRESULT cursel_after;
    } rows[] = {{3, 3, 3}, {9, 9, 9}, {10, CB_ERR, CB_ERR}, {2, 2, 2}, {static_cast<WPARAM>(-1), CB_ERR, CB_ERR}};
    for (const Row& row : rows) {
      EXPECT_EQ(SendMessageW(f.combo, CB_SETCURSEL, row.index, 0), row.answer);
      EXPECT_EQ(SendMessageW(f.combo, CB_GETCURSEL, 0, 0), row.cursel_after);
    }
    EXPECT_EQ(SendMessageW(f.combo, CB_GETEXTENDEDUI, 0, 0), FALSE);
    SendMessageW(f.combo, CB_SETEXTENDEDUI, TRUE, 0);
    EXPECT_EQ(SendMessageW(f.combo, CB_GETEXTENDEDUI, 0, 0), TRUE);
    SendMessageW(f.combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(f.combo, CB_GETCOUNT, 0, 0), 0);
    DestroyWindow(f.dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(ComboBox, ClickingOpensTheListAndClickingAnEntryChoosesIt) {
  auto run = RunGui([](sim::Machine&) {
    Fixture f = MakeCombo();
    SendMessageW(f.combo, CB_SETCURSEL, 1, 0);
    gui_test::Pump();
    Sequence seq;
    seq.Name(f.dlg, "dlg");
    auto cmd = [&](WORD code) {
      return gui_test::Expected{"dlg", WM_COMMAND, kSent | kWparam | kLparam, static_cast<WPARAM>(MAKELONG(1006, code)),
                                reinterpret_cast<LPARAM>(f.combo)};
    };
    POINT field = gui_test::Centre(f.combo);
    gui_test::ClickAt(field.x, field.y);
    EXPECT_TRUE(seq.Matches({{"dlg", WM_KILLFOCUS, kSent}, cmd(CBN_SETFOCUS), cmd(CBN_DROPDOWN)}));
    EXPECT_EQ(SendMessageW(f.combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    // The list lies below the field, its lines as high as the font's.
    RECT combo = gui_test::ScreenRect(f.combo);
    int line = static_cast<int>(SendMessageW(f.combo, CB_GETITEMHEIGHT, 0, 0));
    gui_test::ClickAt(field.x, combo.bottom + 1 + 3 * line + line / 2);  // the fourth line, "2.0"
    EXPECT_TRUE(seq.Matches({cmd(CBN_SELENDOK), cmd(CBN_CLOSEUP), cmd(CBN_SELCHANGE)}));
    EXPECT_EQ(SendMessageW(f.combo, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(SendMessageW(f.combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    // Opened again and dismissed by a press elsewhere: the selection stays.
    gui_test::ClickAt(field.x, field.y);
    gui_test::ClickAt(350, 250);
    // The press is the list's; the release, after the list has gone, the window's under it.
    EXPECT_TRUE(seq.Matches({cmd(CBN_DROPDOWN), cmd(CBN_SELENDCANCEL), cmd(CBN_CLOSEUP), {"dlg", WM_LBUTTONUP, kPosted}}));
    EXPECT_EQ(SendMessageW(f.combo, CB_GETCURSEL, 0, 0), 3);
    DestroyWindow(f.dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
