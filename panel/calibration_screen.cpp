// Drawing the calibration screen on the main window, and the countdown.
//
// Every operation but DrawTarget and EraseTarget takes a DC of the main window for itself; a
// fresh DC draws black text on an opaque white background with the system font.
#include <windows.h>

#include <string.h>

#include "calibration_screen.h"
#include "shell.h"

CalibrationLayout g_CalibrationLayout;
CountdownState g_Countdown;

namespace {

const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kGreen = RGB(0, 128, 0);
const COLORREF kYellow = RGB(255, 255, 0);
const COLORREF kLightGrey = RGB(192, 192, 192);
const COLORREF kGrey = RGB(128, 128, 128);

const UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

void FillRectColor(HDC dc, const RECT* rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, rect, brush);
  DeleteObject(brush);
}

// One line of text in `color` on `background`, clipped to the rectangle.
void DrawLine(HDC dc, LPCWSTR text, RECT rect, COLORREF color, COLORREF background, UINT format) {
  SetTextColor(dc, color);
  SetBkColor(dc, background);
  DrawTextW(dc, text, -1, &rect, format);
}

RECT Rect(int left, int top, int right, int bottom) {
  RECT r = {left, top, right, bottom};
  return r;
}

// The square under a target: (2 rx + 2) x (2 ry + 2) pixels from (x - rx - 1, y - ry - 1).
RECT TargetSquare(int target) {
  const CalibrationLayout& l = g_CalibrationLayout;
  POINT c = l.targets[target - 1];
  return Rect(c.x - l.rx - 1, c.y - l.ry - 1, c.x + l.rx + 1, c.y + l.ry + 1);
}

// The line under the bar.
RECT TextLine() {
  const RECT& b = g_CalibrationLayout.bar;
  return Rect(b.left, b.bottom + 1, b.right, b.bottom + 22);
}

}  // namespace

void SetCountdownBar(int width, int height) {
  g_CalibrationLayout.bar = Rect(width / 2 - 126, 3 * (height / 4) + 25, width / 2 + 126, 3 * (height / 4) + 45);
}

void SetTargets(int width, int height) {
  CalibrationLayout& l = g_CalibrationLayout;
  l.targets[0].x = TARGET_INSET, l.targets[0].y = TARGET_INSET;
  l.targets[1].x = width - TARGET_INSET, l.targets[1].y = TARGET_INSET;
  l.targets[2].x = width - TARGET_INSET, l.targets[2].y = height - TARGET_INSET;
  l.targets[3].x = TARGET_INSET, l.targets[3].y = height - TARGET_INSET;
  l.rx = TARGET_HALF_SIZE;
  l.ry = TARGET_HALF_SIZE;
}

void FillScreenRect(const RECT* rect, COLORREF color) {
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, rect, color);
  ReleaseDC(g_hMainWnd, dc);
}

// The title in a serif face, then the version line in the default font (the title's font is
// released first).
void DrawCalibrationTitle() {
  int w = g_nScreenWidth;
  int h = g_nScreenHeight;
  HDC dc = GetDC(g_hMainWnd);
  LOGFONTW lf;
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = 20;
  lf.lfWidth = 10;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, TEXT("Times New Roman"));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ previous = SelectObject(dc, font);
  DrawLine(dc, TEXT("KIRNO TouchScreen Calibration"), Rect(0, h / 4 - 50, w - 1, h / 4 + 50), kRed, kWhite, kCentred);
  SelectObject(dc, previous);
  DeleteObject(font);
  DrawLine(dc, TEXT("Version 6.0.1.0"), Rect(0, h / 4 + 50, w - 1, h / 4 + 70), kBlue, kWhite, kCentred);
  ReleaseDC(g_hMainWnd, dc);
}

void DrawEscapeHint() {
  int w = g_nScreenWidth;
  int h = g_nScreenHeight;
  HDC dc = GetDC(g_hMainWnd);
  DrawLine(dc, TEXT("Press ESC key to break calibration"), Rect(w / 8, 3 * (h / 4) - 5, w - w / 8, 3 * (h / 4) + 20),
           kBlack, kWhite, kCentred);
  ReleaseDC(g_hMainWnd, dc);
}

// Drawn over whatever prompt was there before.
void DrawPrompt(LPCWSTR text) {
  int w = g_nScreenWidth;
  int h = g_nScreenHeight;
  RECT box = Rect(w / 2 - 125, h / 2 - 25, w / 2 + 125, h / 2 + 25);
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, &box, kGreen);
  DrawLine(dc, text, box, kWhite, kGreen, kCentred);
  ReleaseDC(g_hMainWnd, dc);
}

// Saves the screen under the target, then draws the cross-hair: two lines of a 2-pixel black pen,
// arms 14 pixels long from the centre. Nothing else is drawn.
void DrawTarget(int target, const TargetBackgroundBuffer* buffer, HDC dc) {
  const CalibrationLayout& l = g_CalibrationLayout;
  POINT c = l.targets[target - 1];
  RECT square = TargetSquare(target);
  if (buffer->dc != NULL) {
    BitBlt(buffer->dc, 0, 0, square.right - square.left, square.bottom - square.top, dc, square.left, square.top,
           SRCCOPY);
  }
  HPEN pen = CreatePen(PS_SOLID, 2, kBlack);
  HGDIOBJ previous = SelectObject(dc, pen);
  POINT vertical[2] = {{c.x, c.y - l.ry + 2}, {c.x, c.y + l.ry - 2}};
  POINT horizontal[2] = {{c.x - l.rx + 2, c.y}, {c.x + l.rx - 2, c.y}};
  Polyline(dc, vertical, 2);
  Polyline(dc, horizontal, 2);
  SelectObject(dc, previous);
  DeleteObject(pen);
}

// Without a buffer nothing is done: the cross-hair stays on the screen.
void EraseTarget(int target, const TargetBackgroundBuffer* buffer, HDC dc) {
  if (buffer->dc == NULL) return;
  RECT square = TargetSquare(target);
  BitBlt(dc, square.left, square.top, square.right - square.left, square.bottom - square.top, buffer->dc, 0, 0,
         SRCCOPY);
}

// When the memory DC or its bitmap cannot be made there is no buffer.
void CreateTargetBackground(HDC dc, TargetBackgroundBuffer* buffer) {
  const CalibrationLayout& l = g_CalibrationLayout;
  buffer->dc = CreateCompatibleDC(dc);
  buffer->bitmap = buffer->dc != NULL ? CreateCompatibleBitmap(dc, 2 * l.rx + 2, 2 * l.ry + 2) : NULL;
  if (buffer->bitmap == NULL) {
    if (buffer->dc != NULL) DeleteDC(buffer->dc);
    buffer->dc = NULL;
    buffer->previous = NULL;
    return;
  }
  buffer->previous = SelectObject(buffer->dc, buffer->bitmap);
}

void DestroyTargetBackground(TargetBackgroundBuffer* buffer) {
  if (buffer->dc == NULL) return;
  SelectObject(buffer->dc, buffer->previous);
  DeleteDC(buffer->dc);
  DeleteObject(buffer->bitmap);
  buffer->dc = NULL;
  buffer->bitmap = NULL;
}

// An empty bar: black, with 50 blue segments of 3 pixels and 2 black pixels between them.
void ResetCountdown() {
  const RECT& b = g_CalibrationLayout.bar;
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, &b, kBlack);
  HBRUSH blue = CreateSolidBrush(kBlue);
  for (int k = 0; k < COUNTDOWN_SEGMENTS; ++k) {
    RECT segment = Rect(b.left + 2 + 5 * k, b.top + 2, b.left + 5 + 5 * k, b.bottom - 2);
    FillRect(dc, &segment, blue);
  }
  DeleteObject(blue);
  ReleaseDC(g_hMainWnd, dc);
  g_Countdown.seconds = 0;
  g_Countdown.expired = FALSE;
  DrawCountdownText();
}

// Once a second. A wait expires on the 31st tick that finds running set after a reset: 30 to 31
// seconds after it started, since the first tick comes within a second.
void CountdownTick() {
  if (!g_Countdown.running) return;
  if (g_Countdown.seconds < COUNTDOWN_SECONDS) {
    ++g_Countdown.seconds;
    DrawCountdownProgress();
    DrawCountdownText();
  } else {
    g_Countdown.expired = TRUE;
  }
}

// Yellow over segments 0 to p and the gaps between them; the whole inside red at the end.
void DrawCountdownProgress() {
  const RECT& b = g_CalibrationLayout.bar;
  UINT p = (g_Countdown.seconds * COUNTDOWN_SEGMENTS) / COUNTDOWN_SECONDS;
  RECT filled = Rect(b.left + 2, b.top + 2, b.left + 5 + 5 * static_cast<int>(p), b.bottom - 2);
  COLORREF color = kYellow;
  if (p >= COUNTDOWN_SEGMENTS) {
    filled.right = b.right - 2;
    color = kRed;
  }
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, &filled, color);
  ReleaseDC(g_hMainWnd, dc);
}

void DrawCountdownText() {
  RECT line = TextLine();
  WCHAR text[64];
  if (g_Countdown.seconds == 0) {
    wcscpy(text, TEXT(" "));  // the line looks empty
  } else {
    int left = COUNTDOWN_SECONDS - static_cast<int>(g_Countdown.seconds);
    wsprintfW(text, g_Countdown.recalibrateWording ? TEXT("( automatic re-calibrate after %d seconds )")
                                                   : TEXT("( automatic exit after %d seconds )"),
              left);
  }
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, &line, kWhite);
  DrawLine(dc, text, line, kBlack, kWhite, kCentred);
  ReleaseDC(g_hMainWnd, dc);
}

void DeliverCountdownTicks() {
  MSG msg;
  while (PeekMessageW(&msg, NULL, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageW(&msg);
}

void DrawButtonRaised(const RECT* rect, LPCWSTR label) {
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, rect, kLightGrey);
  DrawLine(dc, label, *rect, kBlack, kLightGrey, kCentred);
  ReleaseDC(g_hMainWnd, dc);
}

void DrawButtonPressed(const RECT* rect, LPCWSTR label) {
  HDC dc = GetDC(g_hMainWnd);
  FillRectColor(dc, rect, kGrey);
  DrawLine(dc, label, *rect, kWhite, kGrey, kCentred);
  ReleaseDC(g_hMainWnd, dc);
}
