// The pictures of the README: the main dialog, the options dialog, a target with its countdown
// and the result screen, as the machine shows them on a 640 x 480 screen, saved as PNG.
//
// They go to $KR_SCREENSHOT_DIR when it is set (the README's command regenerates
// docs/screenshots that way), else beside the test's build tree. Virtual time makes every run
// draw the same pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "calibration_steps.h"
#include "gwes/display.h"
#include "panel_rig.h"

namespace paneltest {
namespace {

std::filesystem::path ScreenshotDir() {
  if (const char* dir = std::getenv("KR_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') return dir;
  const char* modules = std::getenv("KR_MODULE_DIR");
  return modules != nullptr ? std::filesystem::path(modules).parent_path() / "screenshots"
                            : std::filesystem::temp_directory_path() / "krpanel-screenshots";
}

void Shoot(PanelRig& rig, const std::string& name) {
  std::filesystem::path path = ScreenshotDir() / name;
  const kr::Status saved = rig.machine().Get<sim::Display>().SavePng(path.string());
  EXPECT_TRUE(saved) << saved.error().message;
  std::printf("screenshot: %s\n", path.string().c_str());
}

TEST(PanelScreenshots, TheMainDialogTheOptionsATargetAndTheResultScreen) {
  std::error_code ignored;
  std::filesystem::create_directories(ScreenshotDir(), ignored);
  RigOptions size;
  size.width = 640;
  size.height = 480;
  auto run = RunPanel(
      [](PanelRig& rig) {
        TouchScreen& screen = rig.Plug(0x0101);
        rig.Plug(0x0202);
        rig.Start();
        rig.SelectLine(0);
        rig.PointerMove(600, 440);  // the pointer out of the way
        Shoot(rig, "main_dialog.png");

        HWND options = rig.OpenOptions(0);
        ASSERT_NE(options, nullptr);
        rig.PointerMove(600, 440);
        Shoot(rig, "options_dialog.png");
        rig.ClickControl(options, 2000);  // Cancel
        ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }));

        StartCalibration(rig);
        TouchTarget(rig, screen, 1);
        ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, 2); }));
        rig.Pass(7000);  // the countdown a few seconds on
        Shoot(rig, "calibration_target.png");

        for (int i = 2; i <= 4; ++i) TouchTarget(rig, screen, i);
        ASSERT_TRUE(rig.WaitFor([&] { return OnResultScreen(rig); }));
        POINT save = {(ResultButtonRect(rig, 0).left + ResultButtonRect(rig, 0).right) / 2,
                      (ResultButtonRect(rig, 0).top + ResultButtonRect(rig, 0).bottom) / 2};
        rig.Touch(screen, save.x, save.y);  // SAVE held down, in its pressed look
        rig.Pass(100);
        Shoot(rig, "result_screen.png");
        rig.Lift(screen);
        ExitPanel(rig);
      },
      size);
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
}  // namespace paneltest
