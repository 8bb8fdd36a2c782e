// GDI: exact pixels of fills, wide lines, BitBlt off the screen's edge, and text in rectangles.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "gwes/display.h"
#include "gwes/gdi_service.h"
#include "kernel/text.h"

namespace {

using gui_test::PlainWindow;
using gui_test::Px;
using gui_test::RunGui;

// A white top-level window over the whole screen, drawn on through GetDC as the calibration does.
HWND WhiteScreen() {
  // The window gets a class of its own because the background brush belongs to the class:
  // PlainWindow registers a name once, and a second registration with another brush would not take
  // effect.
  HWND w = PlainWindow(WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, {0, 0, GetSystemMetrics(SM_CXSCREEN),
                                                              GetSystemMetrics(SM_CYSCREEN)},
                       nullptr, u"WhiteScreen", static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Paints the white background now instead of at the next pump, so a late erase cannot wipe out
  // what a test draws through its DC.
  UpdateWindow(w);
  return w;
}

// Fills x 195 to 444 and y 215 to 264, then probes the last pixels inside and the first ones
// outside on each side, so an edge that is off by one shows up as a wrong colour.
TEST(Gdi, FillRectCoversLeftToRightExclusiveWithExactColours) {
  auto run = RunGui([](sim::Machine& m) {
    HWND w = WhiteScreen();
    HDC dc = GetDC(w);
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    RECT r{195, 215, 445, 265};
    EXPECT_TRUE(FillRect(dc, &r, green));
    struct Probe {
      int x, y;
      COLORREF want;
    } probes[] = {
        {195, 215, RGB(0, 128, 0)},   {444, 264, RGB(0, 128, 0)},   {445, 240, RGB(255, 255, 255)},
        {300, 265, RGB(255, 255, 255)}, {194, 240, RGB(255, 255, 255)}, {300, 214, RGB(255, 255, 255)},
    };
    for (const Probe& p : probes) EXPECT_EQ(Px(p.x, p.y), p.want) << p.x << "," << p.y;
    // The window is a borderless popup at (0, 0), so client and screen coordinates agree and
    // GetPixel can be held against the same pixels as Px.
    EXPECT_EQ(GetPixel(dc, 200, 220), RGB(0, 128, 0));
    // The DC, brush and window go before the count is read, as live_count must come down to 0. The
    // stock white brush is not deleted and must not be counted.
    ReleaseDC(w, dc);
    DeleteObject(green);
    DestroyWindow(w);
    EXPECT_EQ(m.Get<sim::Gdi>().live_count(), 0u);  // every DC and object was given back
  }, 640, 480);
  EXPECT_TRUE(sim::testing::Clean(run));
}

// The screen is the machine's own: what one machine drew (all of it, or a band of rows) is gone
// from the next machine's screen, however the framebuffer's memory is used again.
TEST(Gdi, EveryMachineStartsWithTheBareDesktop) {
  const RECT drawn[] = {{0, 0, 0, 0} /* the whole screen */, {0, 100, 300, 180}, {50, 0, 60, 10}, {0, 0, 0, 0}};
  for (size_t i = 0; i < std::size(drawn); ++i) {
    SCOPED_TRACE("machine " + std::to_string(i));
    auto run = RunGui([&](sim::Machine& m) {
      sim::Display& display = m.Get<sim::Display>();
      const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      const std::vector<uint32_t> pixels = display.Pixels(screen);
      const size_t bare = static_cast<size_t>(std::count(pixels.begin(), pixels.end(), sim::Display::kDesktopPixel));
      EXPECT_EQ(bare, pixels.size());
      RECT r = drawn[i].right == 0 ? screen : drawn[i];
      HWND w = PlainWindow(WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, r, nullptr, u"Drawn",
                           static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      UpdateWindow(w);
      EXPECT_EQ(Px(r.left, r.top), RGB(255, 255, 255));
      (void)w;  // left on the screen as the machine ends
    });
    EXPECT_TRUE(sim::testing::Clean(run));
  }
}

// The two-pixel pen puts a 2 x 2 square on each point, reaching one pixel left and up. The
// vertical arm from (100, 86) to (100, 114) therefore covers columns 99 and 100 and rows 85 to
// 114, its last point included.
TEST(Gdi, APenTwoPixelsWideCoversThePointsColumnAndTheOneLeftOfIt) {
  auto run = RunGui([](sim::Machine&) {
    HWND w = WhiteScreen();
    HDC dc = GetDC(w);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    const int x = 100, y = 100;  // the cross-hair of a target: arms of 14 pixels from its centre
    POINT vertical[] = {{x, y - 14}, {x, y + 14}};
    POINT horizontal[] = {{x - 14, y}, {x + 14, y}};
    Polyline(dc, vertical, 2);
    Polyline(dc, horizontal, 2);
    SelectObject(dc, old);
    std::set<std::pair<int, int>> black;
    // The scanned area leaves 25 pixels around the cross on every side, so stray ink near it is
    // found too. Any colour besides pure black and white fails, which rules out smoothed edges.
    for (int yy = 60; yy < 140; ++yy) {
      for (int xx = 60; xx < 140; ++xx) {
        if (Px(xx, yy) == RGB(0, 0, 0)) black.insert({xx, yy});
        else if (Px(xx, yy) != RGB(255, 255, 255)) ADD_FAILURE() << xx << "," << yy;
      }
    }
    // Each arm is 30 pixels long and 2 wide. The set merges the 2 x 2 square where they cross,
    // leaving 60 + 60 - 4 = 116 pixels.
    std::set<std::pair<int, int>> want;
    for (int yy = y - 15; yy <= y + 14; ++yy) want.insert({x - 1, yy}), want.insert({x, yy});
    for (int xx = x - 15; xx <= x + 14; ++xx) want.insert({xx, y - 1}), want.insert({xx, y});
    EXPECT_EQ(black, want);
    // A one-pixel pen leaves out the last point.
    HPEN thin = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    SelectObject(dc, thin);
    MoveToEx(dc, 10, 10, nullptr);
    LineTo(dc, 20, 10);
    EXPECT_EQ(Px(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(Px(19, 10), RGB(255, 0, 0));
    EXPECT_EQ(Px(20, 10), RGB(255, 255, 255));
    // Takes the thin pen out of the DC first, because an object that is still selected cannot be
    // deleted. The wide pen left the DC earlier.
    SelectObject(dc, old);
    DeleteObject(thin);
    EXPECT_TRUE(DeleteObject(pen));
    ReleaseDC(w, dc);
    DestroyWindow(w);
  }, 640, 480);
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Saves a square that hangs over the top and right edges into a bitmap, paints over the screen and
// puts the square back. Only pixels that were on the screen may return.
TEST(Gdi, BitBltSavesAndRestoresASquarePartlyOffTheScreen) {
  auto run = RunGui([](sim::Machine& m) {
    HWND w = WhiteScreen();
    HDC dc = GetDC(w);
    // A pattern under target 2 of a 640 x 480 screen: its 34 x 34 square runs from (607, -1).
    for (int yy = 0; yy < 40; ++yy) {
      // Red changes with each column (88 to 127) and green with each row (0 to 195), so a copy
      // shifted by one pixel cannot match. Red is at least 88, so no pattern pixel equals the
      // black used as cover.
      for (int xx = 600; xx < 640; ++xx) SetPixel(dc, xx, yy, RGB(xx & 0xFF, yy * 5, (xx + yy) & 0xFF));
    }
    std::vector<COLORREF> before;
    for (int yy = 0; yy < 40; ++yy) {
      // Stored row by row, 40 pixels to a row. The comparison below walks the same area in the
      // same order, which lets a plain counter index it.
      for (int xx = 600; xx < 640; ++xx) before.push_back(Px(xx, yy));
    }
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, 34, 34);
    HGDIOBJ old_bm = SelectObject(mem, bm);
    EXPECT_FALSE(DeleteObject(bm));  // selected into a DC: it stays
    // Column 33 would come from x = 640 and row 0 from y = -1, both off the screen. The call must
    // still succeed and place the remaining 33 x 33 pixels at their unshifted positions in the
    // bitmap.
    EXPECT_TRUE(BitBlt(mem, 0, 0, 34, 34, dc, 607, -1, SRCCOPY));
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT cover{600, 0, 640, 40};
    FillRect(dc, &cover, black);
    EXPECT_TRUE(BitBlt(dc, 607, -1, 34, 34, mem, 0, 0, SRCCOPY));
    size_t i = 0;
    for (int yy = 0; yy < 40; ++yy) {
      for (int xx = 600; xx < 640; ++xx, ++i) {
        // The loops already stay on the screen, so two bounds are enough: the square starts at x =
        // 607 and its last row is -1 + 33 = 32.
        bool inside = xx >= 607 && yy <= 32;  // the on-screen part of the square
        EXPECT_EQ(Px(xx, yy), inside ? before[i] : RGB(0, 0, 0)) << xx << "," << yy;
      }
    }
    // The bitmap must leave the memory DC first; while selected, its deletion is refused, as
    // checked above.
    SelectObject(mem, old_bm);
    EXPECT_TRUE(DeleteObject(bm));
    DeleteDC(mem);
    ReleaseDC(w, dc);
    DestroyWindow(w);
    EXPECT_EQ(m.Get<sim::Gdi>().live_count(), 0u);
  }, 640, 480);
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Every pixel inside the rectangle is the text or the background colour, every pixel outside
// is untouched, and some text was drawn.
void ExpectTextInside(const RECT& r, COLORREF text, COLORREF back, const RECT& area) {
  // The area around the rectangle must still be white when this is called. A failing ASSERT
  // returns from this function only, so the calling test carries on after the first bad pixel.
  int ink = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      COLORREF c = Px(x, y);
      if (!inside) {
        ASSERT_EQ(c, RGB(255, 255, 255)) << x << "," << y;
      } else {
        ASSERT_TRUE(c == text || c == back || c == RGB(255, 255, 255)) << x << "," << y;
        ink += c == text;
      }
    }
  }
  // Guards against a pass with nothing drawn, since an empty rectangle would satisfy the colour
  // checks.
  EXPECT_GT(ink, 20);
}

TEST(Gdi, TextStaysInsideItsRectangleAndIsCentred) {
  auto run = RunGui([](sim::Machine&) {
    HWND w = WhiteScreen();
    HDC dc = GetDC(w);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 128, 0));
    RECT box{195, 215, 445, 265};
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dc, &box, green);
    DrawTextW(dc, u"Please touh on the center of target", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ExpectTextInside(box, RGB(255, 255, 255), RGB(0, 128, 0), RECT{180, 200, 460, 280});
    // A line longer than its rectangle is cut at the rectangle's edges.
    RECT narrow{20, 20, 60, 32};
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, u"For test, touch on and check cursor position.", -1, &narrow, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    ExpectTextInside(narrow, RGB(0, 0, 0), RGB(255, 255, 255), RECT{0, 0, 120, 60});
    // Centred: the ink's left and right margins differ by at most one pixel.
    SIZE size;
    GetTextExtentPoint32W(dc, u"SAVE", 4, &size);
    RECT button{100, 300, 177, 335};
    DrawTextW(dc, u"SAVE", 4, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    EXPECT_EQ(size.cy, tm.tmHeight);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // The same integer halving as centring: with a text width of 30, left is 100 + 47 / 2 = 123.
    // Ink may then lie in columns 123 to 153, one more than the width, to allow for rounding.
    int left = 100 + (77 - size.cx) / 2, top = 300 + (35 - tm.tmHeight) / 2;
    for (int y = 300; y < 335; ++y) {
      for (int x = 100; x < 177; ++x) {
        if (Px(x, y) == RGB(0, 0, 0)) {
          EXPECT_GE(x, left);
          EXPECT_LT(x, left + size.cx + 1);
          EXPECT_GE(y, top);
          EXPECT_LT(y, top + tm.tmHeight);
        }
      }
    }
    DeleteObject(green);
    ReleaseDC(w, dc);
    DestroyWindow(w);
  }, 640, 480);
  EXPECT_TRUE(sim::testing::Clean(run));
}

// Realised fonts and their glyphs outlive a machine: every later machine must draw a text with
// exactly the pixels of the first, font by font.
TEST(Gdi, TextHasTheSamePixelsInEveryMachine) {
  std::vector<uint32_t> first;
  for (int machine = 0; machine < 3; ++machine) {
    SCOPED_TRACE("machine " + std::to_string(machine));
    std::vector<uint32_t> drawn;
    auto run = RunGui([&](sim::Machine& m) {
      HDC dc = GetDC(nullptr);
      const RECT area{0, 0, 400, 80};
      struct Request {
        const char16_t* face;
        LONG height;
        LONG weight;
        RECT where;
      } requests[] = {{u"System", -11, FW_NORMAL, {0, 0, 400, 20}},
                      {u"Times New Roman", 20, FW_BOLD, {0, 20, 400, 50}},
                      {u"Courier New", -14, FW_NORMAL, {0, 50, 400, 80}}};
      for (Request& r : requests) {
        LOGFONTW lf{};
        lf.lfHeight = r.height;
        lf.lfWeight = r.weight;
        std::u16string face(r.face);
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT f = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        DrawTextW(dc, u"Calibrate 0123 Wg", -1, &r.where, DT_LEFT | DT_TOP | DT_SINGLELINE);
        SelectObject(dc, old);
        DeleteObject(f);
      }
      ReleaseDC(nullptr, dc);
      drawn = m.Get<sim::Display>().Pixels(area);
    });
    EXPECT_TRUE(sim::testing::Clean(run));
    const auto bare = static_cast<size_t>(std::count(drawn.begin(), drawn.end(), sim::Display::kDesktopPixel));
    EXPECT_LT(bare, drawn.size());  // some text was drawn
    if (machine == 0) {
      first = drawn;
    } else {
      EXPECT_TRUE(drawn == first);
    }
  }
}

// Selects each font into the screen DC and reads back its metrics. A want_avg of 0 means the
// average width is not checked, as an lfWidth of 0 leaves the width to the font.
TEST(Gdi, FontsFollowTheirLogicalDescription) {
  auto run = RunGui([](sim::Machine&) {
    HDC dc = GetDC(nullptr);
    struct Row {
      const char16_t* face;
      LONG height;
      LONG width;
      LONG weight;
      LONG want_height;  // the cell: a positive height asks for it, a negative one for the em
      LONG want_avg;
    } rows[] = {
        {u"Times New Roman", 20, 10, FW_NORMAL, 20, 10},
        {u"Times New Roman", 20, 0, FW_BOLD, 20, 0},
        {u"System", -11, 0, FW_NORMAL, 13, 0},
    };
    for (const Row& r : rows) {
      LOGFONTW lf{};
      lf.lfHeight = r.height;
      lf.lfWidth = r.width;
      lf.lfWeight = r.weight;
      lf.lfCharSet = DEFAULT_CHARSET;
      std::u16string face(r.face);
      // Copies no terminator: lf was zeroed, so the rest of lfFaceName ends the string. A face
      // name added here must stay shorter than LF_FACESIZE.
      std::copy(face.begin(), face.end(), lf.lfFaceName);
      HFONT f = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, f);
      TEXTMETRICW tm;
      GetTextMetricsW(dc, &tm);
      EXPECT_EQ(tm.tmHeight, r.want_height);
      if (r.want_avg != 0) {
        EXPECT_EQ(tm.tmAveCharWidth, r.want_avg);
      }
      EXPECT_EQ(tm.tmWeight, r.weight);
      // The old font goes back first, or DeleteObject would be refused and the expectation below
      // would fail.
      SelectObject(dc, old);
      EXPECT_TRUE(DeleteObject(f));
    }
    ReleaseDC(nullptr, dc);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

// The system font is CE's, Tahoma, in its metrics: the result screen's lines fit the 250 pixels the
// calibration gives them, as on the target (the wider substitute cut them mid-word). A request for
// a width scales by the face's average width on the target: Times New Roman 20 high and 10 wide
// is 10 / (821/2048) = 25 pixels an em across, as wide as the face asked 25 pixels high.
TEST(Gdi, TextTakesTheWidthItTakesOnTheTarget) {
  auto run = RunGui([](sim::Machine&) {
    HDC dc = GetDC(nullptr);
    auto width = [dc](const char16_t* text) {
      SIZE size{};
      EXPECT_TRUE(GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size));
      return size.cx;
    };
    for (const char16_t* line : {u"For test, touch on and check cursor position.", u"To save new calibration, click SAVE button.",
                                 u"To restore old calibration, click UNDO button.", u"To resume calibration, click REDO button."}) {
      EXPECT_LE(width(line), 250) << sim::ToUtf8(line);
    }
    auto serif = [dc, &width](LONG height, LONG w) {
      LOGFONTW lf{};
      lf.lfHeight = height;
      lf.lfWidth = w;
      lf.lfWeight = FW_NORMAL;
      std::u16string face(u"Times New Roman");
      std::copy(face.begin(), face.end(), lf.lfFaceName);
      HFONT f = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, f);
      const LONG cx = width(u"KIRNO TouchScreen Calibration");
      SelectObject(dc, old);
      DeleteObject(f);
      return cx;
    };
    EXPECT_EQ(serif(20, 10), serif(-25, 0));
    EXPECT_GT(serif(20, 10), serif(20, 0) * 5 / 4) << "wider than the face's own width at that height";
    ReleaseDC(nullptr, dc);
  });
  EXPECT_TRUE(sim::testing::Clean(run));
}

}  // namespace
