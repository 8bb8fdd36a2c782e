// The program's messages while the calibration runs: its loops take them instead of the main
// message loop, which does not run until the calibration has ended.
//
// The countdown's ticks are delivered; the touch driver's announcements go on to the main window,
// so that its device list stays true; a quit is kept, ends the calibration and is posted again
// for the main loop; the detach of the calibrated touch screen, like a record that cannot be
// read while a loop waits, means the device is lost and ends the calibration too. The main
// window's other messages are the loops' to act on or drop; those of other windows are
// dispatched.
#pragma once

#include <windows.h>

// Why the calibration ends before the user chose, if it does (all clear while it goes on).
typedef struct CalibrationEnd {
  BOOL quit;          // a WM_QUIT came while it ran
  WPARAM quitCode;    // that message's wParam
  BOOL deviceLost;    // the calibrated touch screen's device failed a read in a wait, or went
} CalibrationEnd;

extern CalibrationEnd g_CalibrationEnd;

// A calibration starts: nothing has ended it yet, and `deviceName` (KRUn:) is the touch screen
// whose detach ends it.
void BeginCalibrationInput(LPCWSTR deviceName);
// TRUE once a quit or the device's loss has ended the calibration.
BOOL CalibrationInterrupted();
// A read of the record failed and the device layer has told the user so, or a read succeeded.
void NoteFailedRead();
void NoteGoodRead();
// The device is lost: the one message is shown now, unless a failed read has told it since the
// last good read. Later losses show nothing.
void NoteDeviceLost();
// One message of the program, if there is one, taken as above. TRUE with a message of the main
// window that is left for the caller to act on or drop; FALSE when there was none for it.
BOOL TakeCalibrationMessage(MSG* msg);
// The calibration has ended: a quit it took is posted again, for the main loop.
void EndCalibrationInput();
