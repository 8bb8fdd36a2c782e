// The calibration procedure: four targets sampled from the selected touch screen with its pointer
// output suspended, the orientation check, the new calibration written into the controller, and
// the result screen's choice between it, the old one and a new attempt.
//
// Everything runs on the program's one thread inside the main window's handling of
// WM_STARTCALIBRATION, in polling loops of its own.
#pragma once

#include <windows.h>

#include "calibration_math.h"

extern RawSamples g_RawSamples;  // the pass's captures

void StartCalibration();
void RunCalibration();
// 0: go on; 1: abort (Escape, or the countdown expired).
int WaitForLiftOff();
// Target 1 to 4. 0: captured (or Enter); 1: abort.
int CaptureTarget(int target);
