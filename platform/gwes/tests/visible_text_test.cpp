// Reading the screen as a person does: the texts of visible controls, list lines and message-box
// buttons with the pixel a click would use, and what hides them (a hidden dialog, a window on
// top, a line scrolled out of its list).
#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "gwes/visible_text.h"
#include "kernel/text.h"

namespace {

using gui_test::RunGui;

// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE leaves every other
// message to its default handling.
INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// Builds a modeless dialog from a template in GWTEST.DLL, without an owner. The tests show it
// themselves with ShowWindow and must destroy it.
HWND LoadDialog(WORD id) {
  HMODULE module = LoadLibraryW(u"GWTEST.DLL");
  EXPECT_NE(module, nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCE(id), RT_DIALOG);
  auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, res)));
  HWND dialog = CreateDialogIndirectParamW(module, tmpl, nullptr, QuietProc, 0);
  EXPECT_NE(dialog, nullptr);
  return dialog;
}

// Keeps the order of VisibleTexts: top-level windows from the top of the z-order down, and within
// a window its controls in child order. Positions are dropped, so whole screens compare as plain
// lists.
std::vector<std::string> Texts() {
  std::vector<std::string> out;
  for (const sim::VisibleText& t : sim::VisibleTexts()) out.push_back(sim::ToUtf8(t.text));
  return out;
}

// Needs no simulated machine, as WithoutMnemonics works on the string alone. In "&&&Both" the
// first two ampersands make one literal "&" and the third is dropped as a mnemonic mark; a
// trailing one has no letter to mark and goes too.
TEST(VisibleText, MnemonicAmpersandsAreDropped) {
  const struct {
    const char16_t* text;
    const char16_t* shown;
  } rows[] = {
      {u"&Options", u"Options"}, {u"E&xit", u"Exit"},   {u"Save && Exit", u"Save & Exit"},
      {u"&&&Both", u"&Both"},    {u"trailing&", u"trailing"}, {u"", u""},
  };
  for (const auto& r : rows) EXPECT_EQ(sim::WithoutMnemonics(r.text), r.shown) << sim::ToUtf8(r.text);
}

TEST(VisibleText, ControlsAndListLinesOfAShownDialogWithTheirCentres) {
  auto run = RunGui([](sim::Machine&) {
    HWND dialog = LoadDialog(104);
    HWND list = GetDlgItem(dialog, 1001);
    // Added out of order so that the sorting shows. The order is not by character code: ':' (0x3A)
    // is greater than '0' (0x30), yet "KRU1: first" is expected before "KRU10: tenth".
    for (const char16_t* line : {u"KRU2: second", u"KRU1: first", u"KRU10: tenth"}) {
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    EXPECT_TRUE(sim::VisibleTexts().empty()) << "nothing shows before the dialog does";
    ShowWindow(dialog, SW_SHOW);
    gui_test::Pump();
    // Template order; the list's lines in its (sorted) order; disabled buttons are visible too.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Connected device list:", "KRU1: first", "KRU10: tenth",
                                                 "KRU2: second", "Calibration", "Options", "Exit"}));
    // A prefix is enough, and the mnemonic mark is gone before the comparison.
    auto exit = sim::FindVisibleText(u"Ex");
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->control, GetDlgItem(dialog, 1004));
    EXPECT_EQ(exit->top_level, dialog);
    EXPECT_EQ(exit->centre.x, gui_test::Centre(exit->control).x);
    EXPECT_EQ(exit->centre.y, gui_test::Centre(exit->control).y);
    // A list line: the first match in the list's order, at the middle of its row.
    auto line = sim::FindVisibleText(u"KRU1");
    ASSERT_TRUE(line.has_value());
    // "KRU10: tenth" begins with "KRU1" as well; the earlier line in the list wins.
    EXPECT_EQ(line->text, u"KRU1: first");
    EXPECT_EQ(line->line, 0);
    RECT row{};
    // Row 1 is "KRU10: tenth" after sorting. The rectangle comes in the list's client coordinates,
    // so it is mapped to the screen as two points before it is compared with the reported centre.
    SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    auto tenth = sim::FindVisibleText(u"KRU10");
    ASSERT_TRUE(tenth.has_value());
    EXPECT_EQ(tenth->centre.y, (row.top + row.bottom) / 2);
    EXPECT_EQ(WindowFromPoint(tenth->centre), list);
    // Letter case counts, the ampersand is not part of the text, and nothing matches nothing.
    EXPECT_FALSE(sim::FindVisibleText(u"exit").has_value());
    EXPECT_FALSE(sim::FindVisibleText(u"&Exit").has_value());
    EXPECT_FALSE(sim::FindVisibleText(u"").has_value());
    // Lines below the list's view and, scrolled, above its top are not shown.
    for (int i = 0; i < 40; ++i) {
      std::u16string more = sim::ToUtf16("line " + std::to_string(10 + i));
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(more.c_str()));
    }
    EXPECT_TRUE(sim::FindVisibleText(u"line 10").has_value());
    EXPECT_FALSE(sim::FindVisibleText(u"line 49").has_value()) << "below the view";
    SendMessageW(list, LB_SETTOPINDEX, 1, 0);
    // The whole text is searched for, because the prefix "KRU1" would still find "KRU10: tenth",
    // now the top row.
    EXPECT_FALSE(sim::FindVisibleText(u"KRU1: first").has_value()) << "above the view";
    EXPECT_TRUE(sim::FindVisibleText(u"KRU2").has_value());
    ShowWindow(dialog, SW_HIDE);
    EXPECT_TRUE(sim::VisibleTexts().empty());
    DestroyWindow(dialog);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(VisibleText, AWindowOnTopHidesWhatItCovers) {
  auto run = RunGui([](sim::Machine&) {
    HWND dialog = LoadDialog(104);
    ShowWindow(dialog, SW_SHOW);
    HWND exit = GetDlgItem(dialog, 1004);
    const POINT at = gui_test::Centre(exit);
    // Ten pixels square around the centre, so the button's edges may still stick out. Only the
    // centre decides, since that is where a click would go.
    HWND cover = gui_test::PlainWindow(WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, {at.x - 5, at.y - 5, at.x + 5, at.y + 5},
                                       nullptr);
    gui_test::Pump();
    EXPECT_FALSE(sim::FindVisibleText(u"Exit").has_value()) << "its centre is covered";
    EXPECT_TRUE(sim::FindVisibleText(u"Options").has_value());
    MoveWindow(cover, 0, 0, 5, 5, TRUE);
    // No pump is needed after the move: visibility is worked out from window positions and hit
    // tests, not from painted pixels.
    EXPECT_TRUE(sim::FindVisibleText(u"Exit").has_value());
    DestroyWindow(cover);
    DestroyWindow(dialog);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(VisibleText, GroupBoxesRadioButtonsAndTheComboBoxsEntry) {
  auto run = RunGui([](sim::Machine&) {
    // Registers the bar controls, track bars among them, before the dialog is made; a template
    // that names an unregistered class cannot create that control.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    HWND dialog = LoadDialog(105);
    HWND combo = GetDlgItem(dialog, 1006);
    for (const char16_t* entry : {u"1.0", u"1.5", u"2.0"}) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    // Index 1 is "1.5". With the list closed, a combo box contributes this one entry and not its
    // other choices.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    ShowWindow(dialog, SW_SHOW);
    gui_test::Pump();
    std::vector<std::string> texts = Texts();
    // Read without the spaces around them.
    EXPECT_EQ(texts, (std::vector<std::string>{"Right Button", "Enable Autometic Right Button Function",
                                               "Toggle On", "1.5", "Feedback Sound", "Slience ( no sound )",
                                               "Touch down only", "Lift off only", "Both touch down and lift off",
                                               "9999", "Cancel", "Apply", "OK"}));
    auto entry = sim::FindVisibleText(u"1.5");
    ASSERT_TRUE(entry.has_value());
    // The closed combo box itself is the control to click, not its list.
    EXPECT_EQ(entry->control, combo);
    // Dropped, the list's lines lie on top of everything, first.
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    gui_test::Pump();
    std::vector<sim::VisibleText> dropped = sim::VisibleTexts();
    // Guards the indexing below; the three entries alone give that many.
    ASSERT_GE(dropped.size(), 3u);
    EXPECT_EQ(sim::ToUtf8(dropped[0].text), "1.0");
    EXPECT_EQ(dropped[0].line, 0);
    // The dropped list is a top-level window of its own, so its lines carry its handle and not the
    // combo box's.
    EXPECT_NE(dropped[0].control, combo);
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    DestroyWindow(dialog);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// The person's thread reads the screen while the box's own loop runs on the main thread.
DWORD WINAPI ReadBox(LPVOID found) {
  // Gives the main thread time to enter MessageBoxW, so that the box is on the screen when it is
  // read.
  Sleep(10);
  auto* out = static_cast<std::optional<sim::VisibleText>*>(found);
  *out = sim::FindVisibleText(u"Cancel");
  // The click is what ends the box, and with it the main thread's call.
  if (*out) gui_test::ClickAt((*out)->centre.x, (*out)->centre.y);
  return 0;
}

TEST(VisibleText, AMessageBoxsButtonsComeFirstAndAClickAtTheCentrePressesThem) {
  auto run = RunGui([](sim::Machine&) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    HWND dialog = LoadDialog(105);
    ShowWindow(dialog, SW_SHOW);
    std::optional<sim::VisibleText> found;
    HANDLE person = CreateThread(nullptr, 0, ReadBox, &found, 0, nullptr);
    // IDCANCEL shows that the click reached the box's own button. The dialog has a "Cancel" too,
    // but as the owner it lies below the box and is disabled while the box is open.
    EXPECT_EQ(MessageBoxW(dialog, u"Really?", u"Question", MB_OKCANCEL), IDCANCEL);
    // The box can return while the other thread is still finishing its click. Waiting also keeps
    // found, which that thread writes through a pointer, alive until it is done.
    WaitForSingleObject(person, INFINITE);
    CloseHandle(person);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(sim::ToUtf8(found->text), "Cancel") << "the box's, above the dialog's \"&Cancel\"";
    EXPECT_NE(found->top_level, dialog);
    DestroyWindow(dialog);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
