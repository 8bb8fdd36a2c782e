// What ends a calibration besides its user's choices, and what it keeps true meanwhile: the
// calibrated touch screen lost (unplugged, or its record unreadable) is told once and ends it, a
// quit ends it and then the program, the device list follows the touch screens plugged and
// pulled out while it runs, and after a capture only a real lift-off leads to the next target.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calibration_steps.h"
#include "gwes/display.h"
#include "gwes/input_log.h"
#include "kernel/text.h"
#include "panel_rig.h"
#include "process/processes.h"

namespace paneltest {
namespace {

constexpr char kReadFailed[] = "Error: Fail to rending current calibration data";

// A panel mounted off the factory calibration, so that a new calibration differs from the old.
Mounting Shifted() {
  Mounting m;
  m.x = {60, 900};
  m.y = {30, 960};
  return m;
}

void PostQuit(PanelRig& rig, WPARAM code) {
  ASSERT_TRUE(PostThreadMessageW(rig.machine().Get<sim::Processes>().MainThreadId(rig.process()), WM_QUIT, code, 0));
}

size_t PointerEvents(PanelRig& rig) { return rig.machine().Get<sim::InputLog>().pointer_count(); }

// The finger on the glass and off again: whether the touch screen moved the pointer.
bool PointerFollows(PanelRig& rig, TouchScreen& screen) {
  size_t before = PointerEvents(rig);
  rig.Tap(screen, 60, 500);
  return PointerEvents(rig) > before;
}

// Target 1 taken, then the finger put on target 2 and left there once it is taken (its beep).
bool HoldOnSecondTargetUntilCaptured(PanelRig& rig, TouchScreen& screen) {
  TouchTarget(rig, screen, 1);
  if (!rig.WaitFor([&] { return AtTarget(rig, 2); })) return false;
  const size_t beeps = Beeps(rig);
  const POINT t2 = Target(rig, 2);
  rig.Touch(screen, t2.x, t2.y);
  return rig.WaitFor([&] { return Beeps(rig) > beeps; });
}

// Where the calibrated touch screen is lost, and how.
struct LossCase {
  const char* name;
  enum { kUnplugAtTarget, kReadFailsAtTarget, kUnplugAfterCapture, kUnplugOnResultScreen } how;
  bool timer = true;           // false: the countdown timer cannot be set (the wait would be endless)
  bool boxes_shown = true;     // false: no message box can be made (every read fails unseen)
  size_t writes = 0;           // records written by then
  bool still_there = false;    // the device stays: its pointer must be back afterwards
};

// The device is lost: one message, whenever the user closes it, and the calibration ends as
// Escape ends it (the cursor back, pointer output resumed where the device is still there,
// nothing more written, every DC released, the screen wiped, the device list true). Without
// the one-message rule the read that failed is read again and again, each time with its box.
TEST(CalibrationInterruption, ALostDeviceIsToldOnceAndEndsTheCalibration) {
  const LossCase cases[] = {
      {"unplugged at target 2", LossCase::kUnplugAtTarget},
      {"unplugged at target 2, without a countdown", LossCase::kUnplugAtTarget, false},
      {"a read fails at target 2; the touch screen stays", LossCase::kReadFailsAtTarget, true, true, 0, true},
      {"every read fails at target 2, unseen", LossCase::kReadFailsAtTarget, true, false, 0, true},
      {"unplugged while the finger rests after capture 2", LossCase::kUnplugAfterCapture},
      {"unplugged on the result screen", LossCase::kUnplugOnResultScreen, true, true, 1},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug(0x0101, Shifted());
      TouchScreen& other = rig.Plug(0x0202);
      rig.Start();
      std::vector<std::string> gdi = rig.PanelGdiObjects();
      int cursor = rig.machine().Get<sim::Display>().cursor_count();
      if (!c.timer) rig.machine().faults().FailAll(sim::FaultKind::kTimer);
      rig.SelectLine(0);
      rig.ClickControl(rig.MainDialog(), 1002);
      if (!c.timer) {
        ASSERT_TRUE(rig.WaitForBox());
        rig.AnswerBox();  // "Could not set timer!"
        rig.machine().faults().Clear();
      }
      ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
      const size_t boxes = rig.Boxes().size();
      switch (c.how) {
        case LossCase::kUnplugAtTarget:
          TouchTarget(rig, screen, 1);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
          rig.Unplug(screen);
          break;
        case LossCase::kReadFailsAtTarget:
          TouchTarget(rig, screen, 1);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
          if (!c.boxes_shown) rig.machine().faults().FailFrom(sim::FaultKind::kWindow, "device_access.cpp");
          rig.FailRequests(screen, c.boxes_shown ? 1 : 1000000);
          break;
        case LossCase::kUnplugAfterCapture:
          ASSERT_TRUE(HoldOnSecondTargetUntilCaptured(rig, screen));
          rig.Pass(50);
          rig.Unplug(screen);
          break;
        case LossCase::kUnplugOnResultScreen:
          TouchAllTargets(rig, screen);
          ASSERT_TRUE(OnResultScreen(rig));
          rig.Unplug(screen);
          break;
      }
      if (c.boxes_shown) {
        ASSERT_TRUE(rig.WaitForBox());
        rig.AnswerBox();
      }
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      rig.Pass(2000);
      rig.machine().faults().Clear();
      rig.bus().faults().Clear();
      std::vector<std::string> told;
      if (c.boxes_shown) told.push_back(kReadFailed);
      EXPECT_EQ(rig.BoxTexts(boxes), told);
      EXPECT_EQ(rig.machine().Get<sim::Display>().cursor_count(), cursor);
      EXPECT_EQ(rig.PanelGdiObjects(), gdi);
      EXPECT_EQ(CalibrationMarksLeft(rig), 0) << "the calibration screen is wiped";
      EXPECT_EQ(rig.Writes(screen).size(), c.writes);
      if (c.still_there) {
        EXPECT_TRUE(PointerFollows(rig, screen)) << "pointer output is back";
        EXPECT_EQ(rig.ListLines(), (std::vector<std::u16string>{screen.line, other.line}));
      } else {
        EXPECT_EQ(rig.ListLines(), std::vector<std::u16string>{other.line}) << "the lost one's line is gone";
      }
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// The record cannot be read just before the new calibration would be written: the layer's message
// and the calibration's own, then the end with nothing written, since no record really read could
// carry the new values. The read that sees the lift-off is held up, so that the fault meets the
// very next read, whichever thread order the seed makes.
TEST(CalibrationInterruption, ARecordThatCannotBeReadBeforeTheWriteWritesNothing) {
  for (bool second_pass : {false, true}) {
    SCOPED_TRACE(second_pass ? "in the pass after REDO" : "in the first pass");
    sim::testing::ForSeeds(1, 3, [&](uint64_t seed) {
      auto run = RunPanel(
          [&](PanelRig& rig) {
            TouchScreen& screen = rig.Plug(0x0101, Shifted());
            rig.Start();
            StartCalibration(rig);
            if (second_pass) {
              TouchAllTargets(rig, screen);
              TapResultButton(rig, screen, 2);  // REDO: the old calibration is written back
              ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
            }
            size_t writes = rig.Writes(screen).size();
            for (int i = 1; i <= 3; ++i) TouchTarget(rig, screen, i);
            ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 4); }));
            size_t beeps = Beeps(rig);
            POINT t4 = Target(rig, 4);
            rig.Touch(screen, t4.x, t4.y);
            ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));
            size_t from = rig.Boxes().size();
            rig.Lift(screen);
            rig.bus().faults().DelayNext(screen.port, 0, 1, 100);  // the read that sees the lift
            rig.Pass(50);
            rig.FailRequests(screen, 1);  // the read of the record before the write
            for (int i = 0; i < 2; ++i) {
              ASSERT_TRUE(rig.WaitForBox()) << "box " << i;
              rig.AnswerBox();
            }
            ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
            rig.Pass(100);
            EXPECT_EQ(rig.BoxTexts(from), (std::vector<std::string>{kReadFailed, kReadFailed}));
            EXPECT_EQ(rig.Boxes().back().owner, rig.MainWindow());
            EXPECT_EQ(rig.Writes(screen).size(), writes);
            ExitPanel(rig);
          },
          {}, seed);
      EXPECT_TRUE(sim::testing::Clean(run));
    });
  }
}

// Where a quit meets the calibration, and what it leaves written.
struct QuitCase {
  const char* name;
  enum { kAtTarget, kFingerHeldAtStart, kFingerRestingAfterCapture, kOnResultScreen, kAfterRedo } where;
  bool timer = true;
  size_t writes = 0;  // the new calibration and the old one put back, where the result screen came
};

// A quit that comes while the calibration's loops run ends it as Escape would (pointer output
// resumed, nothing written at a target, the old calibration put back on the result screen), and
// the program then ends with the quit's code, leaving nothing behind, at once: not after the
// countdown, nor never without one.
TEST(CalibrationInterruption, AQuitEndsItAsEscapeWouldAndThenTheProgram) {
  const QuitCase cases[] = {
      {"at target 2", QuitCase::kAtTarget},
      {"at target 2, without a countdown", QuitCase::kAtTarget, false},
      {"with the finger held at the start", QuitCase::kFingerHeldAtStart},
      {"with the finger resting after capture 2", QuitCase::kFingerRestingAfterCapture},
      {"on the result screen", QuitCase::kOnResultScreen, true, 2},
      {"at target 1 of the pass after REDO", QuitCase::kAfterRedo, true, 2},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug(0x0101, Shifted());
      rig.Start();
      Calibration old = Of(rig.Record(screen));
      rig.SelectLine(0);
      if (c.where == QuitCase::kFingerHeldAtStart) {
        rig.Touch(screen, 60, 400);  // beside the dialog, on the blank window
        rig.Pass(50);
      }
      if (!c.timer) rig.machine().faults().FailAll(sim::FaultKind::kTimer);
      rig.ClickControl(rig.MainDialog(), 1002);
      if (!c.timer) {
        ASSERT_TRUE(rig.WaitForBox());
        rig.AnswerBox();
        rig.machine().faults().Clear();
      }
      switch (c.where) {
        case QuitCase::kAtTarget:
          TouchTarget(rig, screen, 1);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
          break;
        case QuitCase::kFingerHeldAtStart:
          ASSERT_TRUE(rig.WaitFor([&] { return rig.Pixel(rig.width() / 2 - 120, rig.height() / 2) == kGreen; }));
          rig.Pass(100);
          break;
        case QuitCase::kFingerRestingAfterCapture:
          ASSERT_TRUE(HoldOnSecondTargetUntilCaptured(rig, screen));
          break;
        case QuitCase::kOnResultScreen:
          TouchAllTargets(rig, screen);
          ASSERT_TRUE(OnResultScreen(rig));
          break;
        case QuitCase::kAfterRedo:
          TouchAllTargets(rig, screen);
          TapResultButton(rig, screen, 2);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
          break;
      }
      const int64_t quit_us = rig.NowUs();
      PostQuit(rig, 7);
      EXPECT_EQ(rig.WaitExit(1000), 7u) << "the quit ends the program at once";
      EXPECT_LT(rig.NowUs() - quit_us, 200000);
      ASSERT_TRUE(rig.End().has_value());
      EXPECT_TRUE(rig.End()->left_behind.empty()) << ::testing::PrintToString(rig.End()->left_behind);
      const std::vector<std::string> cleaned_up = rig.End()->cleaned_up;
      for (const std::string& removed : cleaned_up) {
        EXPECT_EQ(removed.find("timer"), std::string::npos) << "the countdown's timer: " << removed;
      }
      EXPECT_EQ(rig.Boxes().size(), c.timer ? 0u : 1u) << ::testing::PrintToString(rig.BoxTexts());
      std::vector<RecordWrite> writes = rig.Writes(screen);
      ASSERT_EQ(writes.size(), c.writes);
      EXPECT_EQ(Of(rig.Record(screen)), old);
      rig.Lift(screen);
      rig.Pass(50);
      EXPECT_TRUE(PointerFollows(rig, screen)) << "pointer output is back";
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Touch screens plugged in and pulled out while the calibration waits: the list ends as the
// touch screens are, a screen pulled out and plugged back in listed once, one that went not at
// all, one that came listed.
TEST(CalibrationInterruption, TheDeviceListStaysTrueWhileTheCalibrationRuns) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& one = rig.Plug(0x0101);
    TouchScreen& two = rig.Plug(0x0202);
    TouchScreen& three = rig.Plug(0x0303);
    rig.Start();
    StartCalibration(rig);
    rig.Unplug(two);
    TouchScreen& again = rig.Plug(0x0202);  // KRU2: again
    rig.Unplug(three);
    TouchScreen& four = rig.Plug(0x0404);  // KRU3: again, another touch screen
    rig.Pass(100);
    ASSERT_TRUE(AtTarget(rig, 1));
    rig.Key(VK_ESCAPE);
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    rig.Pass(100);
    EXPECT_EQ(again.line, two.line);
    EXPECT_EQ(rig.ListLines(), (std::vector<std::u16string>{one.line, again.line, four.line}));
    rig.Unplug(again);
    rig.Pass(100);
    EXPECT_EQ(rig.ListLines(), (std::vector<std::u16string>{one.line, four.line})) << "no line of a screen gone";
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// A read that fails once while the finger still rests after a capture is no lift-off: the wait
// goes on (after the one message) until the finger really lifts, and the next target is then
// taken from a touch of its own, not from the finger that rested on the last one.
TEST(CalibrationInterruption, AfterAFailedReadTheNextTargetWaitsForARealLiftOff) {
  sim::testing::ForSeeds(1, 3, [](uint64_t seed) {
    auto run = RunPanel(
        [](PanelRig& rig) {
          TouchScreen& screen = rig.Plug(0x0101);
          rig.Start();
          StartCalibration(rig);
          size_t beeps = Beeps(rig);
          rig.Touch(screen, 16, 16);
          ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));
          rig.FailRequests(screen, 1);
          ASSERT_TRUE(rig.WaitForBox());
          rig.AnswerBox();
          rig.Pass(500);  // the finger still rests on target 1
          EXPECT_EQ(Beeps(rig), beeps + 1) << "target 2 was taken from the resting finger";
          EXPECT_FALSE(AtTarget(rig, 2));
          rig.Lift(screen);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
          EXPECT_EQ(Beeps(rig), beeps + 1);
          TouchTarget(rig, screen, 2);
          ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 3); }));
          rig.Key(VK_ESCAPE);
          ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
          EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{kReadFailed});
          EXPECT_TRUE(rig.Writes(screen).empty());
          ExitPanel(rig);
        },
        {}, seed);
    EXPECT_TRUE(sim::testing::Clean(run));
  });
}

}  // namespace
}  // namespace paneltest
