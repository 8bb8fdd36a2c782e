// The calibration screen: what the calibration and its result screen draw straight onto the main
// window (outside its paint cycle, so it stays until the calibration ends and the window is
// erased), and the 30-second countdown with its bar.
//
// Geometry comes from W = g_nScreenWidth and H = g_nScreenHeight; halves, quarters and eighths
// are taken before any multiplication (3 * (H / 4)). Rectangles are (left, top, right, bottom),
// the right and bottom edges outside.
#pragma once

#include <windows.h>

#define TARGET_COUNT 4
#define TARGET_INSET 16       // target centres sit this far in from the screen's edges
#define TARGET_HALF_SIZE 16   // rx and ry
#define COUNTDOWN_SECONDS 30
#define COUNTDOWN_SEGMENTS 50

typedef struct CalibrationLayout {
  POINT targets[TARGET_COUNT];  // 1 top left, 2 top right, 3 bottom right, 4 bottom left
  int rx;                       // half-sizes of a target
  int ry;
  RECT bar;  // the countdown bar, 252 x 20 below the three-quarter line
} CalibrationLayout;

typedef struct CountdownState {
  UINT seconds;             // 0 to 30, counted since the last reset
  BOOL running;             // the tick counts only while set
  BOOL expired;             // set by the 31st tick that finds running set
  BOOL recalibrateWording;  // the line under the bar speaks of re-calibration (result screen)
} CountdownState;

// The screen under the target that is shown: a 34 x 34 memory bitmap (absent: dc is null).
typedef struct TargetBackgroundBuffer {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;  // the memory DC's own bitmap, put back before it is deleted
} TargetBackgroundBuffer;

extern CalibrationLayout g_CalibrationLayout;
extern CountdownState g_Countdown;

// The countdown bar's rectangle from the screen size, and the targets with their half-sizes.
void SetCountdownBar(int width, int height);
void SetTargets(int width, int height);

void DrawCalibrationTitle();
void DrawEscapeHint();
void DrawPrompt(LPCWSTR text);
// Target numbers 1 to 4; the buffer may be absent; dc is a DC of the main window.
void DrawTarget(int target, const TargetBackgroundBuffer* buffer, HDC dc);
void EraseTarget(int target, const TargetBackgroundBuffer* buffer, HDC dc);
void CreateTargetBackground(HDC dc, TargetBackgroundBuffer* buffer);
void DestroyTargetBackground(TargetBackgroundBuffer* buffer);

void ResetCountdown();
void CountdownTick();
void DrawCountdownProgress();
void DrawCountdownText();
// The countdown's one-second timer is bound to no window: its WM_TIMER is a message of the thread
// that the calibration's loops, which run in place of the main loop, must still deliver.
// Dispatches every WM_TIMER that is due.
void DeliverCountdownTicks();

void DrawButtonRaised(const RECT* rect, LPCWSTR label);
void DrawButtonPressed(const RECT* rect, LPCWSTR label);
// Fills a rectangle of the main window with one colour.
void FillScreenRect(const RECT* rect, COLORREF color);
