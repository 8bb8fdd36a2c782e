// The panel's frame: start and exit, the blank full-screen window and the task bar, the device
// list as touch screens come and go, the selection, and the start-up failures.
#include <windows.h>

#include <gtest/gtest.h>

#include "calibration_steps.h"
#include "gwes/gwes.h"
#include "kernel/text.h"
#include "panel_rig.h"

namespace paneltest {
namespace {

std::vector<std::string> Utf8(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (auto& l : lines) out.push_back(sim::ToUtf8(l));
  return out;
}

void Exit(PanelRig& rig) {
  rig.ClickControl(rig.MainDialog(), 1004);
  EXPECT_EQ(rig.WaitExit(), 0u);
}

TEST(PanelShell, StartsFullScreenOverADisabledTaskBarListsTheScreensAndExitsClean) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& one = rig.Plug(0x0101);
    TouchScreen& two = rig.Plug(0x0202);
    HWND task_bar = rig.TaskBar();
    ASSERT_NE(task_bar, nullptr);
    rig.Start();
    ASSERT_NE(rig.MainDialog(), nullptr);
    // The touch screens present before the start appear at once: registration announces them.
    EXPECT_EQ(Utf8(rig.ListLines()), (std::vector<std::string>{"KRU1: KIRNO Touchscreen 2A7E-0101-0100",
                                                               "KRU2: KIRNO Touchscreen 2A7E-0202-0100"}));
    EXPECT_EQ(rig.ListLines(), (std::vector<std::u16string>{one.line, two.line}));
    HWND main = rig.MainWindow();
    ASSERT_NE(main, nullptr);
    sim::Window w = sim::TheGwes().Snapshot(main);
    EXPECT_EQ(w.ex_style, static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    EXPECT_EQ(w.style & ~WS_VISIBLE, 0u);
    EXPECT_EQ(w.rect.right - w.rect.left, 800);
    EXPECT_EQ(w.rect.bottom - w.rect.top, 600);
    EXPECT_FALSE(IsWindowEnabled(task_bar));
    EXPECT_EQ(rig.Pixel(5, 595), RGB(255, 255, 255));  // the blank window covers the task bar
    EXPECT_EQ(GetActiveWindow(), rig.MainDialog());
    // Calibration and Options wait for a selection.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(rig.MainDialog(), 1002)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(rig.MainDialog(), 1003)));
    Exit(rig);
    EXPECT_TRUE(IsWindowEnabled(task_bar));
    std::optional<sim::ProgramEnd> end = rig.End();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->left_behind.empty()) << ::testing::PrintToString(end->left_behind);
    // The main window is not destroyed by the program; the system removes it.
    ASSERT_EQ(end->cleaned_up.size(), 1u) << ::testing::PrintToString(end->cleaned_up);
    EXPECT_NE(end->cleaned_up[0].find("'KRPANEL' of class KRPANEL"), std::string::npos);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Its globals start fresh with every start: the second run is like the first.
TEST(PanelShell, StartedAgainAfterItsExitItRunsTheSame) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("run " + std::to_string(i + 1));
      rig.Start();
      EXPECT_EQ(rig.ListLines(), std::vector<std::u16string>{screen.line});
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(rig.MainDialog(), 1003)));  // no selection yet
      rig.SelectLine(0);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(rig.MainDialog(), 1003)));
      Exit(rig);
      EXPECT_TRUE(rig.End()->left_behind.empty());
    }
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(PanelShell, TheListFollowsPlugAndUnplugInItsOwnSortedOrder) {
  auto run = RunPanel([](PanelRig& rig) {
    std::vector<TouchScreen*> screens;
    for (int i = 0; i < 10; ++i) screens.push_back(&rig.Plug(static_cast<uint16_t>(0x0100 + i)));
    for (int i = 2; i < 9; ++i) rig.Unplug(*screens[i]);  // KRU1:, KRU2: and KRU10: stay
    rig.Start();
    // Sorted as text: device 10 comes between 1 and 2.
    EXPECT_EQ(rig.ListLines(), (std::vector<std::u16string>{screens[0]->line, screens[9]->line, screens[1]->line}));
    TouchScreen& three = rig.Plug(0x0333);  // hot-plugged while the list shows: KRU3:
    EXPECT_EQ(three.n, 3);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.ListLines().size() == 4; }));
    EXPECT_EQ(rig.ListLines(),
              (std::vector<std::u16string>{screens[0]->line, screens[9]->line, screens[1]->line, three.line}));
    rig.Unplug(*screens[9]);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.ListLines().size() == 3; }));
    EXPECT_EQ(rig.ListLines(), (std::vector<std::u16string>{screens[0]->line, screens[1]->line, three.line}));
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(PanelShell, SelectingALineEnablesTheButtonsAndADetachedSelectionFailsToOpen) {
  auto run = RunPanel([](PanelRig& rig) {
    rig.Plug(0x0101);
    TouchScreen& two = rig.Plug(0x0202);
    rig.Start();
    HWND dlg = rig.MainDialog();
    rig.SelectLine(1);  // KRU2:
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 1002)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 1003)));
    rig.Unplug(two);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.ListLines().size() == 1; }));
    // The line has gone, the selection and the buttons stay.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 1003)));
    size_t boxes = rig.Boxes().size();
    rig.ClickControl(dlg, 1003);  // Options
    ASSERT_TRUE(rig.WaitForBox());
    std::vector<std::string> texts = rig.BoxTexts(boxes);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Error: Fail to open KIRNO device (KRU2:), error = ", 0), 0u) << texts[0];
    rig.AnswerBox();
    // Back to the main dialog, and no options dialog is left behind.
    EXPECT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
    EXPECT_EQ(rig.OptionsDialog(), nullptr);
    EXPECT_EQ(GetActiveWindow(), rig.MainDialog());
    // The same with Calibration: the open failure, and the dialog back on a blank screen.
    rig.ClickControl(rig.MainDialog(), 1002);
    ASSERT_TRUE(rig.WaitForBox());
    EXPECT_EQ(rig.BoxTexts(boxes + 1)[0].rfind("Error: Fail to open KIRNO device (KRU2:), error = ", 0), 0u);
    rig.AnswerBox();
    EXPECT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
    EXPECT_EQ(CalibrationMarksLeft(rig), 0);  // the title of the calibration is wiped
    EXPECT_TRUE(rig.PanelGdiObjects().size() <= 2u) << ::testing::PrintToString(rig.PanelGdiObjects());
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// The selection copies a line into a buffer of 260 characters: a line of 259 characters (the
// buffer with its terminator) is taken, one of 260 is refused as a line that cannot be read,
// and the buttons stay as they were. The driver's lines are far shorter: these the test adds.
TEST(PanelShell, ALineThatFillsTheSelectionsBufferIsTakenAndALongerOneRefused) {
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    auto run = RunPanel([&](PanelRig& rig) {
      rig.Start();
      HWND dlg = rig.MainDialog();
      ASSERT_NE(dlg, nullptr);
      const std::u16string line = u"KRU7: " + std::u16string(length - 6, u'x');
      SendDlgItemMessageW(dlg, 1001, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      ASSERT_EQ(SendDlgItemMessageW(dlg, 1001, LB_GETCOUNT, 0, 0), 1);
      ASSERT_EQ(SendDlgItemMessageW(dlg, 1001, LB_GETTEXTLEN, 0, 0), static_cast<LRESULT>(length));
      rig.SelectLine(0);
      rig.Settle();
      std::vector<std::string> texts = rig.BoxTexts();
      if (length == 259) {
        EXPECT_TRUE(texts.empty()) << ::testing::PrintToString(texts);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 1003)));
      } else {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind("Error: Failed to get Item String! Error=", 0), 0u) << texts[0];
        rig.AnswerBox();
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1003)));
      }
      Exit(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

TEST(PanelShell, WithoutATaskBarItRunsAndExitsTheSame) {
  RigOptions no_shell;
  no_shell.shell = false;
  auto run = RunPanel(
      [](PanelRig& rig) {
        rig.Plug();
        rig.Start();
        EXPECT_EQ(rig.TaskBar(), nullptr);
        EXPECT_EQ(rig.ListLines().size(), 1u);
        Exit(rig);
        EXPECT_TRUE(rig.End()->left_behind.empty());
      },
      no_shell);
  EXPECT_TRUE(sim::testing::Clean(run));
}

TEST(PanelShell, WithoutTheControlDeviceItTellsAndEndsBeforeAnyWindow) {
  RigOptions no_driver;
  no_driver.control_device = false;
  auto run = RunPanel(
      [](PanelRig& rig) {
        rig.Start();
        ASSERT_TRUE(rig.OpenBox().has_value());
        EXPECT_EQ(rig.OpenBox()->owner, nullptr);
        EXPECT_EQ(rig.BoxTexts()[0].rfind("Error: Fail to open KIRNO device (KRM1:), error = ", 0), 0u)
            << rig.BoxTexts()[0];
        EXPECT_EQ(rig.MainWindow(), nullptr);
        EXPECT_TRUE(IsWindowEnabled(rig.TaskBar()));
        rig.AnswerBox();
        EXPECT_EQ(rig.WaitExit(), 0u);
        EXPECT_TRUE(rig.End()->cleaned_up.empty());
        EXPECT_TRUE(rig.End()->left_behind.empty());
      },
      no_driver);
  EXPECT_TRUE(sim::testing::Clean(run));
}

// The message box of a failed InitCommonControlsEx runs a message loop, which takes the
// WM_SHOWMAINDIALOG that the main window posted at its creation, before the main dialog exists.
TEST(PanelShell, AFailedCommonControlsStartTellsAndTheMainDialogStillComes) {
  auto run = RunPanel([](PanelRig& rig) {
    rig.Plug(0x0101);
    rig.machine().faults().FailFrom(sim::FaultKind::kWindowClass, "RegisterTrackBarClass");
    rig.Start();
    ASSERT_TRUE(rig.WaitForBox());
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{"Error: InitCommonControlsEx Fail!"});
    EXPECT_EQ(rig.OpenBox()->owner, nullptr);
    rig.Pass(100);
    EXPECT_EQ(rig.MainDialog(), nullptr);
    rig.machine().faults().Clear();
    rig.AnswerBox();
    EXPECT_TRUE(rig.WaitFor([&] { return rig.MainDialog() != nullptr; }));
    EXPECT_TRUE(rig.WaitFor([&] { return rig.ListLines().size() == 1; }));
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace paneltest
