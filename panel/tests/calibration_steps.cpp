/*
 * These helpers drive a calibration through the rig and judge its progress by what the panel shows
 * and sounds: single pixels, the count of beeps, the main dialog. A run goes from StartCalibration
 * through the four targets to the result screen, then by one of its buttons to the main dialog,
 * where ExitPanel can take over. Positions are computed from the rig's width and height, so they
 * must match the panel's own layout. A failed ASSERT returns only from the helper it stands in;
 * the test that called it goes on.
 */
#include "calibration_steps.h"

#include <gtest/gtest.h>

#include "gwes/input_log.h"
#include "gwes/sounds.h"

namespace paneltest {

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
  // Clockwise from the top left, 16 pixels in from the edges; i must be 1 to 4, as it indexes the
  // array as i - 1.
  const POINT targets[4] = {{16, 16}, {w - 16, 16}, {w - 16, h - 16}, {16, h - 16}};
  return targets[i - 1];
}

size_t Beeps(PanelRig& rig) { return rig.machine().Get<sim::Sounds>().beeps().size(); }

bool AtTarget(PanelRig& rig, int i) {
  POINT t = Target(rig, i);
  return rig.Pixel(t.x, t.y) == kBlack;
}

bool OnResultScreen(PanelRig& rig) { return rig.Pixel(rig.width() / 2 - 120, rig.height() / 2 - 3) == kNavy; }

bool BackAtMainDialog(PanelRig& rig) { return rig.MainDialog() != nullptr; }

void StartCalibration(PanelRig& rig) {
  rig.SelectLine(0);
  rig.ClickControl(rig.MainDialog(), 1002);
  ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 1); })) << "target 1 did not show";
}

void TouchTarget(PanelRig& rig, TouchScreen& screen, int i, int dx, int dy) {
  ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, i); })) << "target " << i << " did not show";
  // Counted before the touch, so that beeps of earlier targets cannot pass for this one.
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
  // A message box ends the wait too, so a caller that needs the result screen checks for it
  // itself.
  ASSERT_TRUE(rig.WaitFor([&] { return OnResultScreen(rig) || rig.OpenBox().has_value(); }));
}

RECT ResultButtonRect(const PanelRig& rig, int i) {
  int l0 = rig.width() / 2 - 125;
  int h2 = rig.height() / 2;
  const int lefts[3] = {0, 85, 170};
  // On 800 by 600, button 0 spans x 275 to 352 and y 405 to 440, and its tap lands on (313, 422).
  return RECT{l0 + lefts[i], h2 + 105, l0 + lefts[i] + 77, h2 + 140};
}

void TapResultButton(PanelRig& rig, TouchScreen& screen, int i) {
  RECT b = ResultButtonRect(rig, i);
  rig.Tap(screen, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
}

int CalibrationMarksLeft(PanelRig& rig, HWND shown) {
  const int w = rig.width(), h = rig.height();
  std::vector<RECT> areas = {
      {0, h / 4 - 50, w - 1, h / 4 + 70},                          // title and version
      {w / 8, 3 * (h / 4) - 5, w - w / 8, 3 * (h / 4) + 20},       // escape hint
      {w / 2 - 125, h / 2 - 25, w / 2 + 125, h / 2 + 25},          // prompt box
      {w / 2 - 126, 3 * (h / 4) + 25, w / 2 + 126, 3 * (h / 4) + 67},  // bar, line under it
  };
  for (int i = 1; i <= 4; ++i) {
    POINT t = Target(rig, i);
    areas.push_back({t.x - 17, t.y - 17, t.x + 17, t.y + 17});
  }
  // With no dialog the rectangle stays empty and covers nothing.
  RECT dialog{0, 0, 0, 0};
  if (HWND d = shown != nullptr ? shown : rig.MainDialog()) GetWindowRect(d, &dialog);
  int left = 0;
  for (const RECT& a : areas) {
    std::vector<uint32_t> pixels = rig.Pixels(a);
    size_t i = 0;
    for (LONG y = a.top; y < a.bottom; ++y) {
      // i steps with x even over covered pixels, which keeps it matched to the row-by-row pixel
      // list.
      for (LONG x = a.left; x < a.right; ++x, ++i) {
        const bool covered = x >= dialog.left && x < dialog.right && y >= dialog.top && y < dialog.bottom;
        if (!covered && pixels[i] != 0xFFFFFFu && pixels[i] != 0xFFFFFFFFu) ++left;
      }
    }
  }
  return left;
}

void ExitPanel(PanelRig& rig) {
  ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
  rig.ClickControl(rig.MainDialog(), 1004);
  EXPECT_EQ(rig.WaitExit(), 0u);
  ASSERT_TRUE(rig.End().has_value());
  EXPECT_TRUE(rig.End()->left_behind.empty()) << ::testing::PrintToString(rig.End()->left_behind);
  // The calibration's countdown timer went with its calibration, on every way out.
  const std::vector<std::string> cleaned_up = rig.End()->cleaned_up;
  for (const std::string& removed : cleaned_up) EXPECT_EQ(removed.find("timer"), std::string::npos) << removed;
}

POINT Landed(PanelRig& rig, TouchScreen& screen, int x, int y) {
  size_t before = rig.machine().Get<sim::InputLog>().pointer_count();
  rig.TouchOnPixel(screen, x, y);
  rig.Pass(30);
  POINT p{-1, -1};
  // Read while the finger is still down, and only if the count rose; otherwise an old cursor
  // position would look like a landing.
  if (rig.machine().Get<sim::InputLog>().pointer_count() > before) GetCursorPos(&p);
  rig.Lift(screen);
  rig.Pass(30);
  return p;
}

}  // namespace paneltest
