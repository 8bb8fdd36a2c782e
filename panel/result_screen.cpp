// The result screen over the middle of the calibration screen: the header, four lines of text and
// the SAVE, UNDO and REDO buttons, and the loop that tracks presses on them.
#include <windows.h>

#include "calibration_input.h"
#include "calibration_screen.h"
#include "result_screen.h"
#include "shell.h"

namespace {

const COLORREF kNavy = RGB(0, 0, 128);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);

enum { kNone = -1, kSave = 0, kUndo = 1, kRedo = 2 };

struct ResultButton {
  LPCWSTR label;
  int left;   // from L0
  int right;  // from L0
  TestScreenResult result;
};
// 77 pixels wide with 8 between them.
const ResultButton kButtons[] = {
    {TEXT("SAVE"), 0, 77, TestScreenSave},
    {TEXT("UNDO"), 85, 162, TestScreenUndo},
    {TEXT("REDO"), 170, 247, TestScreenRedo},
};

struct TextLine {
  int top;  // from H/2
  int bottom;
  LPCWSTR text;
};
const TextLine kLines[] = {
    {10, 30, TEXT("For test, touch on and check cursor position.")},
    {35, 50, TEXT("To save new calibration, click SAVE button.")},
    {55, 70, TEXT("To restore old calibration, click UNDO button.")},
    {75, 90, TEXT("To resume calibration, click REDO button.")},
};

struct Screen {
  int l0;  // W/2 - 125
  int r0;  // W/2 + 125
  int h2;  // H/2
  RECT area;  // the middle of the calibration screen that the result screen covers
  RECT buttons[3];
};

RECT Rect(int left, int top, int right, int bottom) {
  RECT r = {left, top, right, bottom};
  return r;
}

Screen Layout() {
  Screen s;
  s.l0 = g_nScreenWidth / 2 - 125;
  s.r0 = g_nScreenWidth / 2 + 125;
  s.h2 = g_nScreenHeight / 2;
  s.area = Rect(s.l0, s.h2 - 25, s.r0, 3 * (g_nScreenHeight / 4) + 24);
  for (int i = 0; i < 3; ++i) {
    s.buttons[i] = Rect(s.l0 + kButtons[i].left, s.h2 + 105, s.l0 + kButtons[i].right, s.h2 + 140);
  }
  return s;
}

void DrawScreen(const Screen& s) {
  FillScreenRect(&s.area, kWhite);  // the prompt box and the middle of the escape hint go
  RECT header = Rect(s.l0, s.h2 - 25, s.r0, s.h2);
  FillScreenRect(&header, kNavy);
  HDC dc = GetDC(g_hMainWnd);
  SetTextColor(dc, kWhite);
  SetBkColor(dc, kNavy);
  DrawTextW(dc, TEXT("CALIBRATION IS COMPLETE"), -1, &header, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SetTextColor(dc, kBlack);
  SetBkColor(dc, kWhite);
  for (size_t i = 0; i < sizeof kLines / sizeof kLines[0]; ++i) {
    const TextLine& line = kLines[i];
    RECT r = Rect(s.l0, s.h2 + line.top, s.r0, s.h2 + line.bottom);
    DrawTextW(dc, line.text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  ReleaseDC(g_hMainWnd, dc);
  for (int i = 0; i < 3; ++i) DrawButtonRaised(&s.buttons[i], kButtons[i].label);
}

// All four edges count: the test reaches one pixel beyond the filled area right and below.
BOOL OnButton(const RECT& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

int ButtonAt(const Screen& s, int x, int y) {
  for (int i = 0; i < 3; ++i) {
    if (OnButton(s.buttons[i], x, y)) return i;
  }
  return kNone;
}

}  // namespace

TestScreenResult RunResultScreen() {
  Screen s = Layout();
  DrawScreen(s);
  int armed = kNone;  // the button on which the current press began
  BOOL shownPressed = FALSE;
  g_Countdown.recalibrateWording = TRUE;
  ResetCountdown();
  g_Countdown.running = TRUE;
  TestScreenResult result = TestScreenRedo;
  for (;;) {
    if (g_Countdown.expired) {
      g_Countdown.running = FALSE;
      result = TestScreenRedo;
      break;
    }
    MSG msg;
    BOOL taken = TakeCalibrationMessage(&msg);
    if (CalibrationInterrupted()) {  // a quit or a lost device ends it as Escape does
      result = TestScreenUndo;
      break;
    }
    if (!taken) continue;
    int x = LOWORD(msg.lParam);
    int y = HIWORD(msg.lParam);
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      if (msg.wParam == VK_ESCAPE) {
        result = TestScreenUndo;
        break;
      }
    } else if (msg.message == WM_LBUTTONDOWN) {
      // Any touch stops the countdown and empties the bar.
      g_Countdown.running = FALSE;
      ResetCountdown();
      if (armed == kNone) {
        armed = ButtonAt(s, x, y);
        if (armed != kNone) {
          DrawButtonPressed(&s.buttons[armed], kButtons[armed].label);
          shownPressed = TRUE;
        }
      }
    } else if (msg.message == WM_MOUSEMOVE && armed != kNone) {
      BOOL on = OnButton(s.buttons[armed], x, y);
      if (shownPressed && !on) {
        DrawButtonRaised(&s.buttons[armed], kButtons[armed].label);
        shownPressed = FALSE;
      } else if (!shownPressed && on) {
        DrawButtonPressed(&s.buttons[armed], kButtons[armed].label);
        shownPressed = TRUE;
      }
    } else if (msg.message == WM_LBUTTONUP) {
      g_Countdown.running = TRUE;  // the countdown starts again from zero
      if (armed != kNone && shownPressed) {
        int released = armed;
        shownPressed = FALSE;
        DrawButtonRaised(&s.buttons[released], kButtons[released].label);
        armed = kNone;
        if (OnButton(s.buttons[released], x, y)) {
          result = kButtons[released].result;
          break;
        }
      }
    }
  }
  FillScreenRect(&s.area, kWhite);
  g_Countdown.recalibrateWording = FALSE;
  return result;
}
