// A person's steps through the calibration, shared by its tests: starting it, touching the
// targets, choosing on the result screen, and what the controller's record holds.
#pragma once

#include <windows.h>

#include <string>

#include "panel_rig.h"

namespace paneltest {

inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kNavy = RGB(0, 0, 128);
inline constexpr COLORREF kGreen = RGB(0, 128, 0);

// The calibration part of a record.
struct Calibration {
  WORD values[6];  // xMin xCenter xMax yMin yCenter yMax
  BYTE code;
  bool operator==(const Calibration&) const = default;
};
Calibration Of(const DeviceSettingsRecord& r);
std::string Show(const Calibration& c);

POINT Target(const PanelRig& rig, int i);  // target 1 to 4
size_t Beeps(PanelRig& rig);               // MessageBeep calls so far
bool AtTarget(PanelRig& rig, int i);       // the cross-hair of target i is on the screen
bool OnResultScreen(PanelRig& rig);
bool BackAtMainDialog(PanelRig& rig);

// Selects the first line and presses Calibration; returns when target 1 shows.
void StartCalibration(PanelRig& rig);
// The finger on target i (moved by dx, dy), held until the panel takes it (it beeps), lifted.
void TouchTarget(PanelRig& rig, TouchScreen& screen, int i, int dx = 0, int dy = 0);
// All four, then waits for the result screen (or a message box).
void TouchAllTargets(PanelRig& rig, TouchScreen& screen);

// The result screen's button i (0 SAVE, 1 UNDO, 2 REDO): its rectangle, and a tap on its centre.
RECT ResultButtonRect(const PanelRig& rig, int i);
void TapResultButton(PanelRig& rig, TouchScreen& screen, int i);

// Pixels of the calibration screen left on the main window: those of its title and version lines,
// escape hint, prompt box, countdown bar and the line under it, and the four target squares that
// are not white, outside the main dialog when it shows (or outside `shown`, a dialog coming onto
// the screen). 0 once the screen is wiped.
int CalibrationMarksLeft(PanelRig& rig, HWND shown = nullptr);

// Presses Exit and expects a clean end with exit code 0, with no timer left for the system to
// remove.
void ExitPanel(PanelRig& rig);

// Where the window system puts the pointer for a finger's tap on pixel (x, y) (at its centre):
// the pointer's position once the touch-down has arrived; (-1, -1) when no pointer event came.
POINT Landed(PanelRig& rig, TouchScreen& screen, int x, int y);

}  // namespace paneltest
