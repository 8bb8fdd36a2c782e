// The calibration end to end, as a person does it: a finger on the targets of a touch screen
// mounted right or wrong, the result screen's choices, Escape and Enter and the countdowns, and
// what the controller's record holds afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "gwes/display.h"
#include "gwes/gwes.h"
#include "gwes/input_log.h"
#include "gwes/sounds.h"
#include "kernel/text.h"
#include "calibration_steps.h"
#include "panel_rig.h"
#include "testing/input_lines.h"

namespace paneltest {
namespace {

TEST(Calibration, ACorrectlyMountedScreenIsCalibratedAndSaved) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    DeviceSettingsRecord before = rig.Record(screen);
    StartCalibration(rig);
    TouchAllTargets(rig, screen);
    ASSERT_TRUE(OnResultScreen(rig));
    // The default panel reads 59 and 961 at the left and right targets, 65 and 955 at the top and
    // bottom ones: sx = 903 * 16 / 768 = 18, sy = 891 * 16 / 568 = 25.
    std::vector<RecordWrite> writes = rig.Writes(screen);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Show(Of(writes[0].record)), "41 510 979 40 510 980 code 0");
    // Everything else goes back as it was read.
    DeviceSettingsRecord expected = before;
    std::memcpy(&expected.xMin, &writes[0].record.xMin, 12);
    EXPECT_EQ(std::memcmp(&expected.Reserved15, &writes[0].record.Reserved15, 28 - 15), 0);
    TapResultButton(rig, screen, 0);  // SAVE
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    EXPECT_EQ(rig.Writes(screen).size(), 1u);
    EXPECT_EQ(Show(Of(rig.Record(screen))), "41 510 979 40 510 980 code 0");
    EXPECT_EQ(rig.Pixel(400, 100), RGB(255, 255, 255));  // the calibration screen is wiped
    EXPECT_TRUE(rig.Boxes().empty()) << ::testing::PrintToString(rig.BoxTexts());
    ExitPanel(rig);
    // The very modules of this build ran: in pe32 the target build's PE images.
    for (const char* module : {"KRCLASS.DLL", "KRTOUCH.DLL", "KRPANEL.EXE"}) {
      EXPECT_TRUE(sim::testing::MappedAsDeliverable(rig.machine(), module));
    }
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// A panel whose readings differ from the factory calibration, so that new and old differ.
Mounting Shifted() {
  Mounting m;
  m.x = {60, 900};
  m.y = {30, 960};
  return m;
}

// How the result screen ends, and which writes reach the controller: the new calibration, and the
// old one put back (which the next pass then reads as its old one).
TEST(Calibration, TheResultScreensChoicesWriteTheOldCalibrationBackExceptSave) {
  enum Ending { kSave, kUndo, kEscape, kRedoThenSave, kTimeout };
  struct Row {
    const char* name;
    Ending ending;
    int writes;        // new, old, new ...
    bool new_kept;     // the record ends with the new calibration
  } rows[] = {
      {"SAVE", kSave, 1, true},
      {"UNDO", kUndo, 2, false},
      {"Escape", kEscape, 2, false},
      {"REDO, then SAVE", kRedoThenSave, 3, true},
      {"the result screen's 30 seconds", kTimeout, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug(0x0101, Shifted());
      rig.Start();
      Calibration old = Of(rig.Record(screen));
      std::vector<std::string> gdi = rig.PanelGdiObjects();
      StartCalibration(rig);
      TouchAllTargets(rig, screen);
      ASSERT_TRUE(OnResultScreen(rig));
      Calibration fresh = Of(rig.Writes(screen).at(0).record);
      EXPECT_NE(fresh, old);
      switch (row.ending) {
        case kSave: TapResultButton(rig, screen, 0); break;
        case kUndo: TapResultButton(rig, screen, 1); break;
        case kEscape: rig.Key(VK_ESCAPE); break;
        case kRedoThenSave:
          TapResultButton(rig, screen, 2);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
          EXPECT_EQ(rig.Writes(screen).size(), 2u);
          EXPECT_EQ(Of(rig.Record(screen)), old);
          TouchAllTargets(rig, screen);
          TapResultButton(rig, screen, 0);
          break;
        case kTimeout: {
          int64_t from = rig.NowUs();
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }, 40000));  // REDO: a new pass
          int64_t waited_ms = (rig.NowUs() - from) / 1000;
          EXPECT_GE(waited_ms, 30000);
          EXPECT_LE(waited_ms, 31100);
          rig.Key(VK_ESCAPE);
          break;
        }
      }
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      std::vector<RecordWrite> writes = rig.Writes(screen);
      ASSERT_EQ(writes.size(), static_cast<size_t>(row.writes));
      EXPECT_EQ(Of(writes[0].record), fresh);
      if (row.writes >= 2) {
        EXPECT_EQ(Of(writes[1].record), old);
      }
      if (row.writes >= 3) {
        EXPECT_EQ(Of(writes[2].record), fresh);  // the same touches again
      }
      EXPECT_EQ(Of(rig.Record(screen)), row.new_kept ? fresh : old);
      EXPECT_EQ(rig.PanelGdiObjects(), gdi);  // every DC and bitmap of the calibration released
      EXPECT_TRUE(rig.Boxes().empty()) << ::testing::PrintToString(rig.BoxTexts());
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Escape at target 3: the target goes, the cursor and pointer output come back, nothing is written.
TEST(Calibration, EscapeAtATargetEndsItWithNothingWritten) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    std::vector<std::string> gdi = rig.PanelGdiObjects();
    int cursor = rig.machine().Get<sim::Display>().cursor_count();
    StartCalibration(rig);
    EXPECT_EQ(GetFocus(), rig.MainWindow());  // so that Escape and Enter reach the calibration
    EXPECT_EQ(rig.machine().Get<sim::Display>().cursor_count(), cursor - 1);
    // Pointer output is suspended: the finger on a target moves no pointer.
    size_t pointer = rig.machine().Get<sim::InputLog>().pointer_count();
    TouchTarget(rig, screen, 1);
    TouchTarget(rig, screen, 2);
    EXPECT_EQ(rig.machine().Get<sim::InputLog>().pointer_count(), pointer);
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 3); }));
    rig.Key(VK_ESCAPE);
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    POINT t3 = Target(rig, 3);
    EXPECT_EQ(rig.Pixel(t3.x, t3.y), RGB(255, 255, 255));
    EXPECT_EQ(rig.machine().Get<sim::Display>().cursor_count(), cursor);
    EXPECT_TRUE(rig.Writes(screen).empty());
    EXPECT_EQ(rig.PanelGdiObjects(), gdi);
    POINT landed = Landed(rig, screen, 60, 500);  // pointer output is back
    EXPECT_LE(std::abs(landed.x - 60) + std::abs(landed.y - 500), 4);
    EXPECT_TRUE(rig.Boxes().empty());
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// No touch at a target for 30 seconds: the calibration ends as with Escape, 30 to 31 seconds on.
TEST(Calibration, TheCountdownAtATargetEndsItAfterThirtySeconds) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    StartCalibration(rig);
    TouchTarget(rig, screen, 1);
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
    int64_t from = rig.NowUs();
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }, 40000));
    int64_t waited_ms = (rig.NowUs() - from) / 1000;
    EXPECT_GE(waited_ms, 30000);
    EXPECT_LE(waited_ms, 31100);
    EXPECT_TRUE(rig.Writes(screen).empty());
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// A finger held after a capture: "PLEASE LIFT OFF TO NEXT STEP" for as long as it stays, with no
// countdown; only lifting goes on.
TEST(Calibration, AFingerHeldAfterACaptureWaitsWithoutCountdown) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    StartCalibration(rig);
    size_t beeps = Beeps(rig);
    rig.Touch(screen, 16, 16);
    ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));
    rig.Pass(31500);  // longer than any countdown
    rig.Key(VK_ESCAPE);  // not looked at
    rig.Pass(100);
    EXPECT_FALSE(BackAtMainDialog(rig));
    EXPECT_FALSE(AtTarget(rig, 2));
    rig.Lift(screen);
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
    rig.Key(VK_ESCAPE);
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// A finger on the panel when the calibration starts: "PLEASE LIFT OFF TO START" with a running
// countdown. Lifting goes to target 1; Enter goes on with the finger still down, and target 1
// is taken from that same touch at once; Escape ends the calibration, releasing what the pass had.
TEST(Calibration, AFingerHeldAtTheStartIsWaitedFor) {
  enum Then { kLift, kEnter, kEscape };
  for (Then then : {kLift, kEnter, kEscape}) {
    SCOPED_TRACE(then == kLift ? "lift" : then == kEnter ? "Enter" : "Escape");
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug();
      rig.Start();
      std::vector<std::string> gdi = rig.PanelGdiObjects();
      rig.SelectLine(0);
      rig.Touch(screen, 60, 400);  // beside the dialog, on the blank window
      rig.Pass(50);
      size_t beeps = Beeps(rig);
      rig.ClickControl(rig.MainDialog(), 1002);
      ASSERT_TRUE(rig.WaitFor([&] { return rig.Pixel(rig.width() / 2 - 120, rig.height() / 2) == RGB(0, 128, 0); }));
      EXPECT_FALSE(AtTarget(rig, 1));
      if (then == kLift) {
        rig.Lift(screen);
        ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
        EXPECT_EQ(Beeps(rig), beeps);
      } else if (then == kEnter) {
        rig.Key(VK_RETURN);
        ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));  // target 1 taken at once
        rig.Lift(screen);
        ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
      }
      rig.Key(VK_ESCAPE);
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      rig.Lift(screen);
      rig.Pass(100);  // the lift reaches the pointer before the next click
      EXPECT_TRUE(rig.Writes(screen).empty());
      EXPECT_EQ(rig.PanelGdiObjects(), gdi);  // also when the lift-off wait was aborted
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Touches in the wrong places, or Enter without touches: no orientation explains the four points.
// The message shows both patterns; nothing is written, whatever follows.
TEST(Calibration, PointsNoWiringExplainsShowTheDirectionMessageAndWriteNothing) {
  struct Row {
    const char* name;
    bool enter;                  // Enter at every target instead of touching
    const char* patterns;        // as the message shows them
  } rows[] = {
      {"every target touched at the top left", false, "00000000 - 00000000"},
      {"Enter at every target, the finger last at the bottom right", true, "11111111 - 11111111"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug();
      rig.Start();
      if (row.enter) Landed(rig, screen, 780, 580);  // the live raw values stay after the lift
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      StartCalibration(rig);
      for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, i); }));
        if (row.enter) {
          rig.Key(VK_RETURN);
        } else {
          size_t beeps = Beeps(rig);
          rig.Touch(screen, 16, 16);
          ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));
          rig.Lift(screen);
        }
        rig.Pass(40);
      }
      ASSERT_TRUE(rig.WaitForBox());
      std::optional<sim::MessageBoxRecord> box = rig.OpenBox();
      EXPECT_EQ(sim::ToUtf8(box->caption), "Calibration");
      EXPECT_EQ(sim::ToUtf8(box->text), std::string("Incorrect Panel Direction! ( ") + row.patterns +
                                            " )\nIt may be caused by the Pinout of Touch Panel is not supported or "
                                            "touched on incorrect position during the calibration.");
      EXPECT_EQ(box->owner, rig.MainWindow());
      EXPECT_EQ(box->type, static_cast<UINT>(MB_OK));
      rig.AnswerBox();
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      EXPECT_TRUE(rig.Writes(screen).empty());
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Whatever ends a calibration wipes its screen at once: at the very moment the main dialog comes
// back, nothing of the calibration is left on the main window around it (title, escape hint,
// prompt, countdown bar and the line under it, targets). Nothing repaints the main window later,
// so a wipe that comes after the dialog, or never (a request to erase posted with a device
// context already released), leaves them there.
TEST(Calibration, ItsEndWipesItsScreenBeforeTheMainDialogComesBack) {
  enum End { kEscape, kCountdown, kSave, kNotOpened };
  struct Row {
    const char* name;
    End end;
  } rows[] = {
      {"Escape at target 2, its countdown running", kEscape},
      {"the countdown at target 1", kCountdown},
      {"SAVE on the result screen", kSave},
      {"the touch screen cannot be opened: the title alone", kNotOpened},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug();
      rig.Start();
      bool armed = false;
      int marks_at_show = -1;
      rig.machine().Get<sim::Gwes>().SetVisibilityHook([&](const sim::WindowVisibility& v) {
        if (armed && v.shown && v.title == u"KIRNO Touchscreen Control Panel" && marks_at_show < 0) {
          marks_at_show = CalibrationMarksLeft(rig, v.hwnd);
        }
      });
      int marks_before = 0;
      if (row.end == kNotOpened) {
        rig.SelectLine(0);
        rig.Unplug(screen);
        armed = true;
        rig.ClickControl(rig.MainDialog(), 1002);
        ASSERT_TRUE(rig.WaitForBox());
        rig.AnswerBox();
      } else {
        StartCalibration(rig);
        if (row.end == kSave) {
          TouchAllTargets(rig, screen);
          ASSERT_TRUE(OnResultScreen(rig));
        } else if (row.end == kEscape) {
          TouchTarget(rig, screen, 1);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
          rig.Pass(1100);  // the bar has begun to fill
        }
        marks_before = CalibrationMarksLeft(rig);
        armed = true;
        if (row.end == kEscape) rig.Key(VK_ESCAPE);
        if (row.end == kSave) TapResultButton(rig, screen, 0);
      }
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }, 40000));
      rig.machine().Get<sim::Gwes>().SetVisibilityHook(nullptr);
      if (row.end != kNotOpened) {
        EXPECT_GT(marks_before, 1000) << "the calibration screen was there";
      }
      EXPECT_EQ(marks_at_show, 0) << "left when the main dialog came back";
      EXPECT_EQ(CalibrationMarksLeft(rig), 0);
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// The calibration takes the keyboard focus for its Escape and Enter. Hiding the main dialog
// gives it to the main window on this machine, which would make that unneeded; here another
// window holds the focus when the calibration starts (as after a window system that hands it
// elsewhere, or another program that took it), and Escape must still reach the calibration.
TEST(Calibration, EscapeReachesItWhereverTheFocusWasWhenItStarted) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    rig.SelectLine(0);
    ShowWindow(rig.MainDialog(), SW_HIDE);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FocusHolder";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND holder = CreateWindowExW(0, u"FocusHolder", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(holder, nullptr);
    SetForegroundWindow(holder);
    SetFocus(holder);
    ASSERT_EQ(GetFocus(), holder);
    // The holder's thread (this one) takes its messages while it waits, as a program does.
    auto pumping = [](const std::function<bool()>& cond) {
      return [cond] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return cond();
      };
    };
    ASSERT_TRUE(PostMessageW(rig.MainWindow(), 0x8403, 0, 0));  // WM_STARTCALIBRATION
    ASSERT_TRUE(rig.WaitFor(pumping([&] { return AtTarget(rig, 1); })));
    rig.Key(VK_ESCAPE);
    EXPECT_TRUE(rig.WaitFor(pumping([&] { return BackAtMainDialog(rig); }), 1000)) << "Escape went to the holder";
    EXPECT_TRUE(rig.Writes(screen).empty());
    DestroyWindow(holder);
    UnregisterClassW(u"FocusHolder", nullptr);
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Without its timer the calibration runs without a countdown: only Escape, Enter and touches move it.
TEST(Calibration, WithoutATimerItTellsAndNeverTimesOut) {
  auto run = RunPanel([](PanelRig& rig) {
    rig.Plug();
    rig.Start();
    rig.SelectLine(0);
    rig.machine().faults().FailAll(sim::FaultKind::kTimer);
    rig.ClickControl(rig.MainDialog(), 1002);
    ASSERT_TRUE(rig.WaitForBox());
    std::optional<sim::MessageBoxRecord> box = rig.OpenBox();
    EXPECT_EQ(sim::ToUtf8(box->caption + u": " + box->text), "Error: Could not set timer!");
    EXPECT_EQ(box->owner, nullptr);
    EXPECT_EQ(box->type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK));
    rig.AnswerBox();
    rig.machine().faults().Clear();
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
    rig.Pass(31500);  // longer than the countdown would have run
    EXPECT_TRUE(AtTarget(rig, 1));
    rig.Key(VK_ESCAPE);
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace paneltest
