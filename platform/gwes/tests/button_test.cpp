// Buttons: a click on each kind, presses that end elsewhere, and checking.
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

HWND Button(HWND parent, int id, DWORD style, int x, int y, int w = 100, int h = 20) {
  return CreateWindowExW(0, u"Button", u"Label", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

WPARAM Cmd(int id, WORD code) { return MAKELONG(id, code); }

TEST(Buttons, AClickOnEachKindNotifiesTheParentAndAutomaticOnesCheck) {
  auto run = RunGui([](sim::Machine&) {
    HWND dlg = gui_test::PlainWindow(0, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300}, nullptr);
    HWND push = Button(dlg, 1, BS_PUSHBUTTON, 10, 10);
    HWND def = Button(dlg, 2, BS_DEFPUSHBUTTON, 10, 40);
    HWND check = Button(dlg, 3, BS_AUTOCHECKBOX, 10, 70);
    HWND group = Button(dlg, -1, BS_GROUPBOX, 150, 5, 200, 120);
    HWND r1 = Button(dlg, 11, BS_AUTORADIOBUTTON | WS_GROUP, 160, 30);
    HWND r2 = Button(dlg, 12, BS_AUTORADIOBUTTON, 160, 60);
    HWND after = Button(dlg, 13, BS_AUTORADIOBUTTON | WS_GROUP, 160, 90);  // a group of its own
    static_cast<void>(group);
    gui_test::Pump();
    SendMessageW(r1, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(after, BM_SETCHECK, BST_CHECKED, 0);
    SetFocus(push);  // from here on the focus moves between buttons, which are not watched
    Sequence seq;
    seq.Name(dlg, "dlg");
    struct Row {
      HWND button;
      int id;
      UINT check_after;  // BM_GETCHECK after the click
    } rows[] = {{push, 1, 0}, {def, 2, 0}, {check, 3, BST_CHECKED}, {check, 3, BST_UNCHECKED}, {r2, 12, BST_CHECKED}};
    for (const Row& r : rows) {
      POINT c = gui_test::Centre(r.button);
      gui_test::ClickAt(c.x, c.y);
      EXPECT_TRUE(seq.Matches({{"dlg", WM_COMMAND, kSent | kWparam | kLparam, Cmd(r.id, BN_CLICKED),
                                reinterpret_cast<LPARAM>(r.button)}}))
          << r.id;
      EXPECT_EQ(SendMessageW(r.button, BM_GETCHECK, 0, 0), static_cast<LRESULT>(r.check_after));
    }
    EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);     // the group's other radio button
    EXPECT_EQ(SendMessageW(after, BM_GETCHECK, 0, 0), BST_CHECKED);    // the next group's is left alone
    // A click inside the group box but on no control reaches the window below it, the parent.
    gui_test::ClickAt(300, 50);
    EXPECT_TRUE(seq.Matches({{"dlg", WM_MOUSEMOVE, kPosted}, {"dlg", WM_LBUTTONDOWN, kPosted},
                             {"dlg", WM_LBUTTONUP, kPosted}}));
    DestroyWindow(dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(Buttons, APressThatLeavesTheButtonClicksNothingAndADisabledButtonTakesNoPress) {
  auto run = RunGui([](sim::Machine&) {
    HWND dlg = gui_test::PlainWindow(0, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300}, nullptr);
    HWND push = Button(dlg, 1, BS_PUSHBUTTON, 10, 10);
    gui_test::Pump();
    Sequence seq;
    seq.Name(dlg, "dlg");
    seq.Name(push, "push");
    POINT c = gui_test::Centre(push);
    gui_test::PressAt(c.x, c.y);
    gui_test::Pump();
    EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    gui_test::PointerTo(300, 200);  // off the button: it shows raised again
    gui_test::Pump();
    EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    gui_test::ReleaseAt(300, 200);  // and the release there clicks nothing
    gui_test::Pump();
    EXPECT_TRUE(seq.Matches({
        {"push", WM_MOUSEMOVE, kPosted},
        {"push", WM_LBUTTONDOWN, kPosted | kWparam, MK_LBUTTON},
        {"dlg", WM_KILLFOCUS, kSent},
        {"push", WM_SETFOCUS, kSent},
        {"push", BM_GETSTATE, kSent},
        {"push", WM_MOUSEMOVE, kPosted | kWparam, MK_LBUTTON},  // the capture brings it
        {"push", BM_GETSTATE, kSent},
        {"push", WM_LBUTTONUP, kPosted},
    }));
    EnableWindow(push, FALSE);
    gui_test::ClickAt(c.x, c.y);
    EXPECT_TRUE(seq.Matches({{"push", WM_KILLFOCUS, kSent}, {"push", WM_ENABLE, kSent | kWparam, FALSE}}));
    DestroyWindow(dlg);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
