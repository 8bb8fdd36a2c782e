// How well the calibration corrects a mis-mounted touch screen, end to end: for every wiring on
// both screen sizes, a panel with gain and offset errors is calibrated by a person tapping the
// four targets, saved, and then tapped pixel by pixel over a grid of the whole screen; every tap
// must land within a bound of the pixel under the finger.
//
// The person aims at the centre of each target's cross (drawn with a 2-pixel pen through
// (16, 16), so its centre is the point (16, 16)), and the grid's taps rest on the centres of
// their pixels. What the calibration cannot make up for, then, is its arithmetic and the
// resolutions on the way: half a raw unit of the panel's reading, the 16-pixel step truncated to
// whole raw units (up to one raw unit at each screen edge, less towards the middle), half a unit
// of the controller's 0..1023 report, and the window system's pixel that holds the position.
// With a noiseless panel they stay within 1 pixel on 640 x 480 (a step of the report is under
// 0.63 pixel there). On 800 x 600 they reach 2 pixels along X: the x axis {50, 935} reads 69 and
// 966 at the targets, the step comes out 18 where 18.7 was due, so xMin is 51 where the panel
// reads 50; a finger on pixel 5 (5.5 pixels in, 56.4 raw) reads 56, maps to report 5.49, so 5,
// which the driver and the window system put on pixel 3 (3.9). ±2 raw units of noise on the
// calibration's samples move the target lines by up to 2 raw units more: within 3 pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calibration_steps.h"
#include "panel_rig.h"

namespace paneltest {
namespace {

struct Row {
  BYTE code;  // the orientation code that undoes the wiring
  int width, height;
  kr::touch_controller::PanelAxis x, y;
};

// Panels that span 900 or more of the converter's 1024 units across the screen, as mounted.
constexpr kr::touch_controller::PanelAxis kX[] = {{30, 960}, {70, 900}, {15, 990}, {50, 935}};
constexpr kr::touch_controller::PanelAxis kY[] = {{45, 930}, {20, 985}, {60, 910}, {35, 955}};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (int size = 0; size < 2; ++size) {
    for (BYTE code = 0; code < 8; ++code) {
      int m = (code + size) % 4;
      rows.push_back(Row{code, size == 0 ? 640 : 800, size == 0 ? 480 : 600, kX[m], kY[m]});
    }
  }
  return rows;
}

struct ErrorMap {
  int worst = 0;
  POINT at{};
  POINT landed{};
  int histogram[4] = {};  // taps that landed 0, 1, 2, 3 or more pixels off
};

// A grid of taps 20 pixels apart, each row shifted by one pixel more than the one above and each
// column by one pixel more than the one to its left: still the whole screen, but since a tap's X
// depends only on its x (and Y on y), the rows together try every column and the columns every
// row, the screen's edges included.
ErrorMap TapTheGrid(PanelRig& rig, TouchScreen& screen) {
  ErrorMap map;
  for (int j = 0; j < rig.height() / 20; ++j) {
    for (int i = 0; i < rig.width() / 20; ++i) {
      int x = 20 * i + j % 20, y = 20 * j + i % 20;
      POINT p = Landed(rig, screen, x, y);
      int error = std::max(std::abs(p.x - x), std::abs(p.y - y));
      map.histogram[std::min(error, 3)]++;
      if (error > map.worst) map.worst = error, map.at = {x, y}, map.landed = p;
    }
  }
  return map;
}

TEST(CalibrationAccuracy, EveryWiringOnBothScreensLandsTapsOnTheFinger) {
  for (const Row& row : Rows()) {
    for (uint16_t noise : {0, 2}) {
      std::string name = std::to_string(row.width) + "x" + std::to_string(row.height) + " orientation " +
                         std::to_string(row.code) + (noise != 0 ? ", samples with ±2 raw units of noise" : ", noiseless");
      SCOPED_TRACE(name);
      const int bound = noise != 0 ? 3 : row.width == 640 ? 1 : 2;
      RigOptions size;
      size.width = row.width;
      size.height = row.height;
      auto run = RunPanel(
          [&](PanelRig& rig) {
            Mounting m;
            m.swap = (row.code & 4) != 0;
            m.mirror_x = (row.code & 1) != 0;
            m.mirror_y = (row.code & 2) != 0;
            m.x = row.x;
            m.y = row.y;
            m.noise = noise;
            m.noise_seed = 1000u + row.code;
            TouchScreen& screen = rig.Plug(0x0101, m);
            rig.Start();
            if (row.code != 0) {
              // With the factory calibration a tap lands far from the finger (and, wherever the
              // wiring sends it, beside the dialog, whose buttons it would press).
              POINT at{row.width / 8, row.height / 4};
              POINT before = Landed(rig, screen, at.x, at.y);
              EXPECT_GT(std::max(std::abs(before.x - at.x), std::abs(before.y - at.y)), 60) << before.x << ", " << before.y;
              ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));
            }
            StartCalibration(rig);
            TouchAllTargets(rig, screen);
            ASSERT_TRUE(OnResultScreen(rig)) << ::testing::PrintToString(rig.BoxTexts());
            EXPECT_EQ(rig.Record(screen).OrientationCode, row.code);
            TapResultButton(rig, screen, 0);  // SAVE, found with the new calibration
            ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); })) << "SAVE was missed";
            ASSERT_EQ(rig.Writes(screen).size(), 1u);
            ExitPanel(rig);  // the grid's taps would press the main dialog's buttons
            screen.device->SetPanelNoise(0);  // the noise was the calibration's
            ErrorMap map = TapTheGrid(rig, screen);
            std::printf("%-58s error map: max %d px at (%ld, %ld) -> (%ld, %ld); taps off by 0/1/2/3+: %d/%d/%d/%d\n",
                        name.c_str(), map.worst, static_cast<long>(map.at.x), static_cast<long>(map.at.y),
                        static_cast<long>(map.landed.x), static_cast<long>(map.landed.y), map.histogram[0],
                        map.histogram[1], map.histogram[2], map.histogram[3]);
            EXPECT_LE(map.worst, bound) << "the tap on (" << map.at.x << ", " << map.at.y << ") landed on ("
                                        << map.landed.x << ", " << map.landed.y << ")";
          },
          size);
      EXPECT_TRUE(sim::testing::Clean(run));
    }
  }
}

}  // namespace
}  // namespace paneltest
