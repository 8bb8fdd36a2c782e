// The calibration's result screen: the user tries the new calibration and chooses SAVE, UNDO or
// REDO on three buttons drawn on the main window, with press-and-release tracking.
#pragma once

#include <windows.h>

typedef enum TestScreenResult {
  TestScreenSave = 1,
  TestScreenUndo = 2,
  TestScreenRedo = 3
} TestScreenResult;

TestScreenResult RunResultScreen();
