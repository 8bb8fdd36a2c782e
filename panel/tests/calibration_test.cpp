// The calibration end to end, as a person does it: a finger on the targets of a touch screen
// mounted right or wrong, the result screen's choices, Escape and Enter and the countdowns, and
// what the controller's record holds afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gwes/input_log.h"
#include "gwes/sounds.h"
#include "kernel/text.h"
#include "panel_rig.h"
#include "testing/input_lines.h"

namespace paneltest {
namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kNavy = RGB(0, 0, 128);

struct Calibration {
  WORD values[6];  // xMin xCenter xMax yMin yCenter yMax
  BYTE code;
  bool operator==(const Calibration&) const = default;
};

Calibration Of(const DeviceSettingsRecord& r) {
  return Calibration{{r.xMin, r.xCenter, r.xMax, r.yMin, r.yCenter, r.yMax}, r.OrientationCode};
}

std::string Show(const Calibration& c) {
  std::string s;
  for (WORD v : c.values) s += std::to_string(v) + " ";
  return s + "code " + std::to_string(c.code);
}

POINT Target(const PanelRig& rig, int i) {
  int w = rig.width(), h = rig.height();
  const POINT targets[4] = {{16, 16}, {w - 16, 16}, {w - 16, h - 16}, {16, h - 16}};
  return targets[i - 1];
}

size_t Beeps(PanelRig& rig) { return rig.machine().Get<sim::Sounds>().beeps().size(); }

bool AtTarget(PanelRig& rig, int i) {
  POINT t = Target(rig, i);
  return rig.Pixel(t.x, t.y) == kBlack;
}

bool OnResultScreen(PanelRig& rig) { return rig.Pixel(rig.width() / 2 - 120, rig.height() / 2 - 3) == kNavy; }

// Selects the first line and presses Calibration; returns when target 1 shows.
void StartCalibration(PanelRig& rig) {
  rig.SelectLine(0);
  rig.ClickControl(rig.MainDialog(), 1002);
  ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); })) << "target 1 did not show";
}

// The finger on target i, held until the panel has taken it (it beeps), then lifted.
void TouchTarget(PanelRig& rig, TouchScreen& screen, int i, int dx = 0, int dy = 0) {
  ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, i); })) << "target " << i << " did not show";
  size_t beeps = Beeps(rig);
  POINT t = Target(rig, i);
  rig.Touch(screen, t.x + dx, t.y + dy);
  ASSERT_TRUE(rig.WaitFor([&] { return Beeps(rig) > beeps; })) << "target " << i << " was not taken";
  rig.Pass(40);
  rig.Lift(screen);
  rig.Pass(40);
}

void TouchAllTargets(PanelRig& rig, TouchScreen& screen) {
  for (int i = 1; i <= 4; ++i) TouchTarget(rig, screen, i);
  ASSERT_TRUE(rig.WaitFor([&] { return OnResultScreen(rig) || rig.OpenBox().has_value(); }));
}

// A result-screen button's centre: SAVE, UNDO, REDO.
POINT ResultButton(const PanelRig& rig, int i) {
  int l0 = rig.width() / 2 - 125;
  const int lefts[3] = {0, 85, 170};
  return POINT{l0 + lefts[i] + 38, rig.height() / 2 + 122};
}

void TapResultButton(PanelRig& rig, TouchScreen& screen, int i) {
  POINT b = ResultButton(rig, i);
  rig.Tap(screen, b.x, b.y);
}

bool BackAtMainDialog(PanelRig& rig) { return rig.MainDialog() != nullptr; }

void Exit(PanelRig& rig) {
  ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
  rig.ClickControl(rig.MainDialog(), 1004);
  EXPECT_EQ(rig.WaitExit(), 0u);
  ASSERT_TRUE(rig.End().has_value());
  EXPECT_TRUE(rig.End()->left_behind.empty()) << ::testing::PrintToString(rig.End()->left_behind);
}

// Where the pointer goes for a tap at (x, y): the last pointer event's position in pixels.
POINT Landed(PanelRig& rig, TouchScreen& screen, int x, int y) {
  size_t before = rig.machine().Get<sim::InputLog>().pointer_count();
  rig.Touch(screen, x, y);
  rig.Pass(30);
  rig.Lift(screen);
  rig.Pass(30);
  std::vector<sim::PointerEvent> events = rig.machine().Get<sim::InputLog>().Pointer();
  if (events.size() <= before) return POINT{-1, -1};
  const sim::PointerEvent& e = events[before];  // the touch-down report
  return POINT{static_cast<LONG>(int64_t{e.x} * rig.width() / 65536), static_cast<LONG>(int64_t{e.y} * rig.height() / 65536)};
}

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
    Exit(rig);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// A panel mounted with its axes exchanged and X reversed, with gain and offset errors: before the
// calibration a tap lands far from the finger, afterwards within 2 pixels everywhere. (Not 1: the
// calibration's truncated halves and 16-pixel steps, the controller's rounding and the two
// truncating scalings of driver and window system add up, and all pull towards the top left.)
TEST(Calibration, AMisMountedScreenIsCalibratedRight) {
  auto run = RunPanel([](PanelRig& rig) {
    Mounting m;
    m.swap = true;
    m.mirror_x = true;
    m.x = {70, 880};
    m.y = {20, 990};
    TouchScreen& screen = rig.Plug(0x0101, m);
    rig.Start();
    POINT wrong = Landed(rig, screen, 600, 150);
    EXPECT_GT(std::abs(wrong.x - 600) + std::abs(wrong.y - 150), 50) << wrong.x << ", " << wrong.y;
    ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
    StartCalibration(rig);
    TouchAllTargets(rig, screen);
    ASSERT_TRUE(OnResultScreen(rig)) << ::testing::PrintToString(rig.BoxTexts());
    EXPECT_EQ(rig.Record(screen).OrientationCode, 5);
    TapResultButton(rig, screen, 0);
    Exit(rig);  // the taps below would press the main dialog's buttons
    int worst = 0;
    for (int y = 20; y < rig.height(); y += 97) {
      for (int x = 20; x < rig.width(); x += 131) {
        POINT p = Landed(rig, screen, x, y);
        worst = std::max<int>(worst, std::max(std::abs(p.x - x), std::abs(p.y - y)));
      }
    }
    EXPECT_LE(worst, 2);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace paneltest
