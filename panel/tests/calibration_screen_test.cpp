// The calibration screen's pixels: every element at its rectangle in its colours for two screen
// sizes, the countdown bar second by second, and the screen under a target put back exactly.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "calibration_steps.h"
#include "kernel/text.h"
#include "panel_rig.h"
#include "picture.h"

namespace paneltest {
namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

struct Layout {
  int width, height;
  RECT title, version, hint, prompt, bar, line;
  POINT targets[4];
};

// The 640 x 480 numbers are the screen's worked example; 800 x 600 follows the same rules.
const Layout kLayouts[] = {
    {640, 480, {0, 70, 639, 170}, {0, 170, 639, 190}, {80, 355, 560, 380}, {195, 215, 445, 265},
     {194, 385, 446, 405}, {194, 406, 446, 427}, {{16, 16}, {624, 16}, {624, 464}, {16, 464}}},
    {800, 600, {0, 100, 799, 200}, {0, 200, 799, 220}, {100, 445, 700, 470}, {275, 275, 525, 325},
     {274, 475, 526, 495}, {274, 496, 526, 517}, {{16, 16}, {784, 16}, {784, 584}, {16, 584}}},
};

LOGFONTW TitleFont() {
  LOGFONTW lf;
  std::memset(&lf, 0, sizeof lf);
  lf.lfHeight = 20;
  lf.lfWidth = 10;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string face = u"Times New Roman";
  face.copy(lf.lfFaceName, face.size());
  return lf;
}

// The empty countdown bar, or the bar after `seconds` with the fill the countdown's table gives it.
void DrawBar(Picture& p, const RECT& b, int filled_segments_end) {
  p.Fill(b, kBlack);
  for (int k = 0; k < 50; ++k) p.Fill(RECT{b.left + 2 + 5 * k, b.top + 2, b.left + 5 + 5 * k, b.bottom - 2}, kBlue);
  if (filled_segments_end < 0) return;
  if (filled_segments_end >= 50) {
    p.Fill(RECT{b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}, kRed);
  } else {
    p.Fill(RECT{b.left + 2, b.top + 2, b.left + 5 + 5 * filled_segments_end, b.bottom - 2}, kYellow);
  }
}

// The cross-hair of a target over what was there: lines from 14 pixels before the centre to 14
// after it with a pen 2 pixels wide, which covers each point's column or row and the one before.
void DrawCross(Picture& p, POINT c) {
  p.Fill(RECT{c.x - 1, c.y - 15, c.x + 1, c.y + 15}, kBlack);
  p.Fill(RECT{c.x - 15, c.y - 1, c.x + 15, c.y + 1}, kBlack);
}

RECT Square(POINT c) { return RECT{c.x - 17, c.y - 17, c.x + 17, c.y + 17}; }

::testing::AssertionResult Shows(PanelRig& rig, const RECT& area, Picture& want) {
  std::string d = Differences(area, rig.Pixels(area), want.Pixels());
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d;
}

// A frame one pixel outside the rectangle is untouched white.
::testing::AssertionResult WhiteAround(PanelRig& rig, const RECT& r) {
  RECT outer{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  Picture want(outer, kWhite);
  std::vector<uint32_t> got = rig.Pixels(outer);
  std::vector<uint32_t> expected = want.Pixels();
  int w = outer.right - outer.left;
  for (size_t i = 0; i < got.size(); ++i) {
    int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    bool frame = x == 0 || y == 0 || x == w - 1 || y == outer.bottom - outer.top - 1;
    if (!frame) got[i] = expected[i];
  }
  std::string d = Differences(outer, got, expected);
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d;
}

TEST(CalibrationScreen, EveryElementStandsAtItsRectangleInItsColours) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.height));
    RigOptions size;
    size.width = l.width;
    size.height = l.height;
    auto run = RunPanel(
        [&](PanelRig& rig) {
          TouchScreen& screen = rig.Plug();
          rig.Start();
          StartCalibration(rig);
          ASSERT_TRUE(rig.WaitFor([&] { return rig.Pixel(l.prompt.left, l.prompt.top) == kGreen; }));
          LOGFONTW title_font = TitleFont();
          Picture title(l.title, kWhite);
          title.Text(l.title, u"KIRNO TouchScreen Calibration", kRed, kWhite, kCentred, &title_font);
          EXPECT_TRUE(Shows(rig, l.title, title)) << "title";
          Picture version(l.version, kWhite);
          version.Text(l.version, u"Version 6.0.1.0", kBlue, kWhite, kCentred);
          EXPECT_TRUE(Shows(rig, l.version, version)) << "version";
          Picture hint(l.hint, kWhite);
          hint.Text(l.hint, u"Press ESC key to break calibration", kBlack, kWhite, kCentred);
          EXPECT_TRUE(Shows(rig, l.hint, hint)) << "escape hint";
          Picture prompt(l.prompt, kGreen);
          prompt.Text(l.prompt, u"Please touh on the center of target", kWhite, kGreen, kCentred);
          EXPECT_TRUE(Shows(rig, l.prompt, prompt)) << "prompt";
          EXPECT_TRUE(WhiteAround(rig, l.prompt)) << "around the prompt";
          Picture bar(l.bar, kWhite);
          DrawBar(bar, l.bar, -1);
          EXPECT_TRUE(Shows(rig, l.bar, bar)) << "empty bar";
          EXPECT_TRUE(WhiteAround(rig, l.bar)) << "around the bar";
          Picture line(l.line, kWhite);
          EXPECT_TRUE(Shows(rig, l.line, line)) << "blank line under the bar";
          for (int i = 1; i <= 4; ++i) {
            POINT t = Target(rig, i);
            EXPECT_EQ(t.x, l.targets[i - 1].x);
            EXPECT_EQ(t.y, l.targets[i - 1].y);
            ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, i); }));
            Picture cross(Square(t), kWhite);
            DrawCross(cross, t);
            EXPECT_TRUE(Shows(rig, Square(t), cross)) << "target " << i;
            if (i < 4) {
              TouchTarget(rig, screen, i);
              Picture blank(Square(t), kWhite);
              EXPECT_TRUE(Shows(rig, Square(t), blank)) << "target " << i << " erased";
            }
          }
          rig.Key(VK_ESCAPE);
          ExitPanel(rig);
        },
        size);
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Second by second at a target: the yellow grows over segments 0 to p, the line counts down,
// and the whole inside turns red at 30; the 31st tick ends the wait.
TEST(CalibrationScreen, TheCountdownBarFillsSecondBySecond) {
  const int kSegmentsEnd[30] = {1,  3,  5,  6,  8,  10, 11, 13, 15, 16, 18, 20, 21, 23, 25,
                                26, 28, 30, 31, 33, 35, 36, 38, 40, 41, 43, 45, 46, 48, 50};
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.height));
    RigOptions size;
    size.width = l.width;
    size.height = l.height;
    auto run = RunPanel(
        [&](PanelRig& rig) {
          rig.Plug();
          rig.Start();
          StartCalibration(rig);
          for (int s = 1; s <= 30; ++s) {
            SCOPED_TRACE("second " + std::to_string(s));
            Picture bar(l.bar, kWhite);
            DrawBar(bar, l.bar, kSegmentsEnd[s - 1]);
            std::vector<uint32_t> want = bar.Pixels();
            ASSERT_TRUE(rig.WaitFor([&] { return rig.Pixels(l.bar) == want; }, 1100))
                << Differences(l.bar, rig.Pixels(l.bar), want);
            Picture line(l.line, kWhite);
            line.Text(l.line, sim::ToUtf16("( automatic exit after " + std::to_string(30 - s) + " seconds )"),
                      kBlack, kWhite, kCentred);
            EXPECT_TRUE(Shows(rig, l.line, line));
          }
          EXPECT_TRUE(AtTarget(rig, 1));
          ASSERT_TRUE(rig.WaitFor([&] { return BackAtMainDialog(rig); }, 1100));
          ExitPanel(rig);
        },
        size);
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// Every target's 34 x 34 square reaches one pixel past the screen's edges: target 2 of a
// 640 x 480 screen saves and restores (607, -1) to (641, 33). Over stripes drawn where the
// targets will show, each cross-hair stands on what was there, and its erasing brings back the
// square's on-screen part exactly.
TEST(CalibrationScreen, TheScreenUnderEachTargetComesBackExactly) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.height));
    RigOptions size;
    size.width = l.width;
    size.height = l.height;
    auto run = RunPanel(
        [&](PanelRig& rig) {
          TouchScreen& screen = rig.Plug();
          rig.Start();
          if (l.width == 640) {
            RECT square = Square(l.targets[1]);
            EXPECT_EQ(square.left, 607);
            EXPECT_EQ(square.top, -1);
            EXPECT_EQ(square.right, 641);
            EXPECT_EQ(square.bottom, 33);
          }
          HDC dc = GetDC(nullptr);
          for (const POINT& t : l.targets) {
            RECT r = Square(t);
            for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, l.height); ++y) {
              for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, l.width); ++x) {
                SetPixel(dc, x, y, RGB(x * 7 % 256, y * 5 % 256, (x + y) % 256));
              }
            }
          }
          ReleaseDC(nullptr, dc);
          std::vector<uint32_t> before[4];
          for (int i = 0; i < 4; ++i) before[i] = rig.Pixels(Square(l.targets[i]));
          StartCalibration(rig);
          for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE("target " + std::to_string(i));
            RECT square = Square(l.targets[i - 1]);
            ASSERT_TRUE(rig.WaitFor([&] { return AtTarget(rig, i); }));
            Picture crossed(square, kWhite);
            crossed.Put(before[i - 1]);
            DrawCross(crossed, l.targets[i - 1]);
            EXPECT_TRUE(Shows(rig, square, crossed)) << "the cross-hair over the stripes";
            TouchTarget(rig, screen, i);
            EXPECT_EQ(Differences(square, rig.Pixels(square), before[i - 1]), "");
          }
          ASSERT_TRUE(rig.WaitFor([&] { return OnResultScreen(rig); }));
          rig.Key(VK_ESCAPE);
          ExitPanel(rig);
        },
        size);
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

}  // namespace
}  // namespace paneltest
