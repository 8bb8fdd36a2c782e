// The calibration end to end, as a person does it: a finger on the targets of a touch screen
// mounted right or wrong, the result screen's choices, Escape and Enter and the countdowns, and
// what the controller's record holds afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gwes/display.h"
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

// The record cannot be read before the new calibration would be written (here: the touch screen
// stops answering while the finger is still on target 4). The lift-off wait takes the failed read
// as a lift, and the calibration ends after the messages with nothing written: there is no record
// really read to carry the new values.
TEST(Calibration, WhenTheRecordCannotBeReadNothingIsWritten) {
  for (bool second_pass : {false, true}) {
    SCOPED_TRACE(second_pass ? "in the pass after REDO" : "in the first pass");
    auto run = RunPanel([&](PanelRig& rig) {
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
      rig.Touch(screen, rig.width() - 784, rig.height() - 16);
      ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));
      size_t from = rig.Boxes().size();
      rig.FailRequests(screen, 2);  // the lift-off wait's read, then the read of the record
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.WaitForBox()) << "box " << i;
        rig.AnswerBox();
      }
      ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      rig.Lift(screen);
      rig.Pass(100);
      std::vector<sim::MessageBoxRecord> boxes = rig.Boxes();
      ASSERT_EQ(boxes.size(), from + 3);
      for (size_t i = from; i < boxes.size(); ++i) {
        EXPECT_EQ(sim::ToUtf8(boxes[i].text), "Fail to rending current calibration data");
      }
      EXPECT_EQ(boxes.back().owner, rig.MainWindow());
      EXPECT_EQ(rig.Writes(screen).size(), writes);
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Enter at a target whose reads have all failed stores the raw values of a buffer that was zeroed
// before the first read: (0, 0), seen in the direction check's pattern. (The reads fail silently
// here: the layer's messages cannot be made, so Enter reaches the loop between the reads.)
TEST(Calibration, EnterAfterOnlyFailedReadsTakesZeros) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    StartCalibration(rig);
    TouchTarget(rig, screen, 1);
    TouchTarget(rig, screen, 2);
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 3); }));
    size_t beeps = Beeps(rig);
    POINT t3 = Target(rig, 3);
    rig.Touch(screen, t3.x, t3.y);
    ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; }));
    // From now on the device does not answer; the lift-off wait takes that as a lift. The
    // message boxes fail by their source file, which names the call whether or not the
    // compiler inlined ShowErrorMessage into its callers there.
    rig.machine().faults().FailFrom(sim::FaultKind::kWindow, "device_access.cpp");
    rig.FailRequests(screen, 1000000);
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 4); }));
    rig.Pass(50);
    rig.Key(VK_RETURN);
    ASSERT_TRUE(rig.WaitForBox());
    // Targets 1 to 3 as touched (59, 65), (961, 65), (961, 955); target 4 (0, 0).
    EXPECT_EQ(sim::ToUtf8(rig.OpenBox()->text).substr(0, 50), "Incorrect Panel Direction! ( 00101100 - 00011100 )");
    rig.AnswerBox();
    rig.machine().faults().Clear();
    rig.bus().faults().Clear();
    rig.Lift(screen);
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    rig.Pass(100);
    EXPECT_TRUE(rig.Writes(screen).empty());
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Touch screens plugged in and out while the calibration waits: its loops take the announcements
// and drop them, so the list does not follow.
TEST(Calibration, AnnouncementsDuringTheCalibrationAreDropped) {
  auto run = RunPanel([](PanelRig& rig) {
    rig.Plug(0x0101);
    TouchScreen& two = rig.Plug(0x0202);
    rig.Start();
    StartCalibration(rig);
    TouchScreen& three = rig.Plug(0x0303);
    rig.Unplug(two);
    rig.Pass(100);
    rig.Key(VK_ESCAPE);
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    rig.Pass(100);
    std::vector<std::u16string> lines = rig.ListLines();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), two.line), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), three.line), lines.end());
    // The detach of a line that is not in the list changes nothing.
    rig.Unplug(three);
    rig.Pass(100);
    EXPECT_EQ(rig.ListLines(), lines);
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
