// The result screen: its picture, the press-and-release tracking of SAVE, UNDO and REDO as event
// sequences, and its countdown, which any touch restarts.
#include <windows.h>

#include <gtest/gtest.h>

#include "calibration_steps.h"
#include "kernel/text.h"
#include "panel_rig.h"
#include "picture.h"

namespace paneltest {
namespace {

constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
const char16_t* const kLabels[3] = {u"SAVE", u"UNDO", u"REDO"};

// On an 800 x 600 screen: L0 = 275, R0 = 525, H/2 = 300.
constexpr int kL0 = 275;
constexpr int kR0 = 525;
constexpr int kH2 = 300;
constexpr RECT kArea{kL0, kH2 - 25, kR0, 3 * (600 / 4) + 24};

// Looks of the three buttons: 'R' raised, 'P' pressed.
std::string Looks(PanelRig& rig) {
  std::string looks;
  for (int i = 0; i < 3; ++i) {
    RECT b = ResultButtonRect(rig, i);
    COLORREF c = rig.Pixel(b.left + 1, b.top + 1);
    looks += c == kLightGrey ? 'R' : c == kGrey ? 'P' : '?';
  }
  return looks;
}

// Calibrates the touch screen up to the result screen.
void ToResultScreen(PanelRig& rig, TouchScreen& screen) {
  StartCalibration(rig);
  TouchAllTargets(rig, screen);
  ASSERT_TRUE(OnResultScreen(rig));
}

TEST(ResultScreen, ShowsItsHeaderLinesAndButtonsAndThePressedLook) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    ToResultScreen(rig, screen);
    Picture want(kArea, kWhite);
    RECT header{kL0, kH2 - 25, kR0, kH2};
    want.Fill(header, kNavy);
    want.Text(header, u"CALIBRATION IS COMPLETE", kWhite, kNavy, kCentred);
    struct Line {
      int top, bottom;
      const char16_t* text;
    } lines[] = {{10, 30, u"For test, touch on and check cursor position."},
                 {35, 50, u"To save new calibration, click SAVE button."},
                 {55, 70, u"To restore old calibration, click UNDO button."},
                 {75, 90, u"To resume calibration, click REDO button."}};
    for (const Line& l : lines) {
      want.Text(RECT{kL0, kH2 + l.top, kR0, kH2 + l.bottom}, l.text, kBlack, kWhite, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    for (int i = 0; i < 3; ++i) {
      RECT b = ResultButtonRect(rig, i);
      want.Fill(b, kLightGrey);
      want.Text(b, kLabels[i], kBlack, kLightGrey, kCentred);
    }
    EXPECT_EQ(Differences(kArea, rig.Pixels(kArea), want.Pixels()), "");
    // Pressed: grey with a white label.
    RECT save = ResultButtonRect(rig, 0);
    rig.PointerDown(save.left + 10, save.top + 10);
    rig.Settle();
    Picture pressed(save, kGrey);
    pressed.Text(save, u"SAVE", kWhite, kGrey, kCentred);
    EXPECT_EQ(Differences(save, rig.Pixels(save), pressed.Pixels()), "");
    rig.PointerUp(save.left + 10, save.top + 10);
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Presses and releases of the mouse, exact to the pixel, and what the screen makes of them.
TEST(ResultScreen, PressesArmAButtonAndOnlyAReleaseOnTheArmedButtonChoosesIt) {
  enum Kind { kDown, kMove, kUp, kEscape };
  struct Step {
    Kind kind;
    int x, y;
    const char* looks;  // the buttons after the step
  };
  constexpr int kMid = kH2 + 122;
  struct Row {
    const char* name;
    std::vector<Step> steps;
    int result;  // 0 still shown, 1 Save, 2 Undo, 3 Redo
  } rows[] = {
      {"SAVE pressed and released", {{kDown, kL0 + 38, kMid, "PRR"}, {kUp, kL0 + 38, kMid, "RRR"}}, 1},
      {"UNDO released on the column right of its fill",
       {{kDown, kL0 + 100, kMid, "RPR"}, {kMove, kL0 + 162, kMid, "RPR"}, {kUp, kL0 + 162, kH2 + 140, "RRR"}}, 2},
      {"REDO pressed on its top left pixel", {{kDown, kL0 + 170, kH2 + 105, "RRP"}, {kUp, kL0 + 200, kMid, "RRR"}}, 3},
      {"a press between two buttons arms nothing",
       {{kDown, kL0 + 80, kMid, "RRR"}, {kMove, kL0 + 100, kMid, "RRR"}, {kUp, kL0 + 100, kMid, "RRR"}}, 0},
      // The pointer moves off before it is released there: the move shows SAVE raised, so the
      // release leaves it armed.
      {"SAVE released one pixel below it stays armed",
       {{kDown, kL0 + 38, kMid, "PRR"}, {kUp, kL0 + 38, kH2 + 141, "RRR"}, {kDown, kL0 + 100, kMid, "RRR"},
        {kUp, kL0 + 100, kMid, "RRR"}},
       0},
      {"slid off SAVE: it stays armed, UNDO and REDO are ignored, back onto SAVE chooses it",
       {{kDown, kL0 + 38, kMid, "PRR"},
        {kMove, kL0 + 38, kH2 + 150, "RRR"},
        {kUp, kL0 + 38, kH2 + 150, "RRR"},
        {kDown, kL0 + 100, kMid, "RRR"},
        {kUp, kL0 + 100, kMid, "RRR"},
        {kDown, kL0 + 200, kMid, "RRR"},
        {kMove, kL0 + 77, kH2 + 140, "PRR"},
        {kMove, kL0 + 78, kH2 + 140, "RRR"},
        {kMove, kL0 + 10, kMid, "PRR"},
        {kUp, kL0 + 10, kMid, "RRR"}},
       1},
      {"Escape while SAVE is pressed", {{kDown, kL0 + 38, kMid, "PRR"}, {kEscape, 0, 0, nullptr}}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunPanel([&](PanelRig& rig) {
      TouchScreen& screen = rig.Plug(0x0101);
      rig.Start();
      ToResultScreen(rig, screen);
      for (size_t i = 0; i < row.steps.size(); ++i) {
        const Step& s = row.steps[i];
        switch (s.kind) {
          case kDown: rig.PointerDown(s.x, s.y); break;
          case kMove: rig.PointerMove(s.x, s.y); break;
          case kUp: rig.PointerUp(s.x, s.y); break;
          case kEscape: rig.Key(VK_ESCAPE); break;
        }
        rig.Settle();
        if (s.looks != nullptr && OnResultScreen(rig)) {
          EXPECT_EQ(Looks(rig), s.looks) << "after step " << i + 1;
        }
      }
      rig.Pass(100);
      bool shown = OnResultScreen(rig);
      EXPECT_EQ(shown, row.result == 0);
      size_t writes = rig.Writes(screen).size();
      if (row.result == 0) {
        EXPECT_EQ(writes, 1u);
        rig.Key(VK_ESCAPE);
        ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
      } else if (row.result == 3) {
        ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }));
        EXPECT_EQ(writes, 2u);
        rig.Key(VK_ESCAPE);
      } else {
        ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
        EXPECT_EQ(rig.Writes(screen).size(), row.result == 1 ? 1u : 2u);
      }
      ExitPanel(rig);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// The countdown of the result screen: any press stops it and empties the bar, the lift-off
// starts it again from zero; without another touch the screen ends with REDO 30 to 31 seconds
// after that lift. Its line speaks of re-calibration; the next pass's line of exit again, and the
// result screen's middle is white again there.
TEST(ResultScreen, ItsCountdownRestartsWithEveryTouchAndEndsWithRedo) {
  auto run = RunPanel([](PanelRig& rig) {
    TouchScreen& screen = rig.Plug();
    rig.Start();
    ToResultScreen(rig, screen);
    const RECT bar{274, 475, 526, 495};
    const RECT line{274, 496, 526, 517};
    const int yellow_x = bar.left + 3;
    rig.Pass(5000);
    Picture counting(line, kWhite);
    counting.Text(line, u"( automatic re-calibrate after 25 seconds )", kBlack, kWhite, kCentred);
    std::vector<uint32_t> want = counting.Pixels();
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Pixels(line) == want; }, 1100));
    EXPECT_EQ(rig.Pixel(yellow_x, bar.top + 5), RGB(255, 255, 0));
    rig.PointerDown(100, 450);  // anywhere but on a button
    rig.Pass(3000);
    EXPECT_EQ(rig.Pixel(yellow_x, bar.top + 5), RGB(0, 0, 255));  // empty, and stays so while touched
    Picture blank(line, kWhite);
    EXPECT_EQ(rig.Pixels(line), blank.Pixels());
    rig.PointerUp(100, 450);
    int64_t lifted = rig.NowUs();
    ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); }, 40000));
    int64_t waited_ms = (rig.NowUs() - lifted) / 1000;
    EXPECT_GE(waited_ms, 30000);
    EXPECT_LE(waited_ms, 31200);
    EXPECT_EQ(rig.Writes(screen).size(), 2u);
    // The middle between the prompt and the escape hint is white again.
    RECT middle{kL0, kH2 + 26, kR0, 3 * (600 / 4) - 5};
    Picture white(middle, kWhite);
    EXPECT_EQ(Differences(middle, rig.Pixels(middle), white.Pixels()), "");
    Picture exit_wording(line, kWhite);
    exit_wording.Text(line, u"( automatic exit after 29 seconds )", kBlack, kWhite, kCentred);
    want = exit_wording.Pixels();
    EXPECT_TRUE(rig.WaitFor([&] { return rig.Pixels(line) == want; }, 1100));
    rig.Key(VK_ESCAPE);
    ExitPanel(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace paneltest
