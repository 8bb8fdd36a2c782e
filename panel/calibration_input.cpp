// The calibration's share of the program's messages: ticks, announcements, a quit, and the loss of
// the calibrated touch screen.
#include <windows.h>

#include "calibration_input.h"
#include "calibration_screen.h"
#include "device_access.h"
#include "shell.h"
#include "touch_settings.h"

CalibrationEnd g_CalibrationEnd;

namespace {

int g_nCalibratedIndex = -1;  // n of the calibrated KRUn:, -1 when the name has none
BOOL g_bFailureTold = FALSE;  // a failed read was told since the last good one

// The n of "KRUn:", or -1.
int DeviceIndexOf(LPCWSTR name) {
  if (name == NULL || wcslen(name) < 5) return -1;
  int n = 0;
  LPCWSTR p = name + 3;
  for (; *p >= TEXT('0') && *p <= TEXT('9'); ++p) n = n * 10 + (*p - TEXT('0'));
  return (p != name + 3 && *p == TEXT(':')) ? n : -1;
}

}  // namespace

void BeginCalibrationInput(LPCWSTR deviceName) {
  g_CalibrationEnd.quit = FALSE;
  g_CalibrationEnd.quitCode = 0;
  g_CalibrationEnd.deviceLost = FALSE;
  g_nCalibratedIndex = DeviceIndexOf(deviceName);
  g_bFailureTold = FALSE;
}

BOOL CalibrationInterrupted() { return g_CalibrationEnd.quit || g_CalibrationEnd.deviceLost; }

void NoteFailedRead() { g_bFailureTold = TRUE; }
void NoteGoodRead() { g_bFailureTold = FALSE; }

void NoteDeviceLost() {
  if (g_CalibrationEnd.deviceLost) return;
  g_CalibrationEnd.deviceLost = TRUE;
  if (!g_bFailureTold) ShowErrorMessage(g_hMainWnd, TEXT("Fail to rending current calibration data"));
}

// One look at the program's queue after the countdown's ticks, as the main loop would take it.
// Messages of other windows are dispatched (the hidden dialogs, should anything reach them).
BOOL TakeCalibrationMessage(MSG* msg) {
  DeliverCountdownTicks();
  if (!PeekMessageW(msg, NULL, 0, 0, PM_REMOVE)) return FALSE;
  if (msg->message == WM_QUIT) {
    g_CalibrationEnd.quit = TRUE;
    g_CalibrationEnd.quitCode = msg->wParam;
    return FALSE;
  }
  if (msg->hwnd != g_hMainWnd) {
    DispatchMessageW(msg);
    return FALSE;
  }
  if (msg->message != WM_TOUCHSCREEN_ATTACHED && msg->message != WM_TOUCHSCREEN_DETACHED) return TRUE;
  // The list follows the touch screens while the calibration runs too.
  DispatchMessageW(msg);
  if (msg->message == WM_TOUCHSCREEN_DETACHED && static_cast<int>(LOWORD(msg->wParam)) == g_nCalibratedIndex) {
    NoteDeviceLost();
  }
  return FALSE;
}

void EndCalibrationInput() {
  if (g_CalibrationEnd.quit) PostQuitMessage(static_cast<int>(g_CalibrationEnd.quitCode));
}
