// The calibration: its start and end on the main window, the passes over the four targets, and
// the waits for touches, which poll the settings record and the main window's messages.
#include <windows.h>

#include <string.h>

#include "calibration.h"
#include "calibration_input.h"
#include "calibration_screen.h"
#include "device_access.h"
#include "result_screen.h"
#include "shell.h"

RawSamples g_RawSamples;

namespace {

UINT_PTR g_uCountdownTimer = 0;  // the one-second thread timer, 0 when it could not be set

enum WaitInput {
  kNoInput,  // nothing, or a message the loops drop
  kEscape,   // abort
  kEnter     // go on as if the wait were over
};

VOID CALLBACK CountdownTimerProc(HWND, UINT, UINT_PTR, DWORD) { CountdownTick(); }

// One message, if there is one, taken as calibration_input.h says. Of the main window's messages
// Escape and Enter key-downs count; every other one is dropped.
WaitInput PollWaitInput() {
  MSG msg;
  if (!TakeCalibrationMessage(&msg)) return kNoInput;
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return kNoInput;
  if (msg.wParam == VK_ESCAPE) return kEscape;
  if (msg.wParam == VK_RETURN) return kEnter;
  return kNoInput;
}

// A read inside a wait with a countdown: one that fails (the device layer has told the user)
// loses the device, which ends the calibration as Escape would.
BOOL ReadInWait(DeviceSettingsRecord* record) {
  if (ReadSettingsRecord(record)) {
    NoteGoodRead();
    return TRUE;
  }
  NoteFailedRead();
  NoteDeviceLost();
  return FALSE;
}

// The record into a buffer whose every byte is 0 before the first read: no touch at raw (0, 0)
// until a read has succeeded.
void ClearRecord(DeviceSettingsRecord* record) { memset(record, 0, sizeof *record); }

// Escape and Enter reach the main window only while it has the keyboard focus.
void TakeFocus() {
  SetForegroundWindow(g_hMainWnd);
  SetFocus(g_hMainWnd);
}

// The calibration part of the record, kept to be put back.
struct OldCalibration {
  WORD values[6];  // offsets 2 to 12
  BYTE orientation;
};

void KeepCalibration(const DeviceSettingsRecord* record, OldCalibration* old) {
  memcpy(old->values, &record->xMin, sizeof old->values);
  old->orientation = record->OrientationCode;
}

void PutCalibration(DeviceSettingsRecord* record, const OldCalibration* old) {
  memcpy(&record->xMin, old->values, sizeof old->values);
  record->OrientationCode = old->orientation;
}

// Targets 1 to 4 with pointer output suspended and the cursor hidden; FALSE when one aborted.
// A device that was lost is resumed without a message: where it is still there (its read failed
// for a moment) its pointer comes back, and where it has gone there is nothing to tell.
BOOL CaptureTargets(HDC dc, const TargetBackgroundBuffer* buffer) {
  SuspendPointerOutput();  // touching the targets must not move the pointer or click
  ShowCursor(FALSE);
  BOOL captured = TRUE;
  for (int target = 1; target <= TARGET_COUNT && captured; ++target) {
    DrawTarget(target, buffer, dc);
    captured = CaptureTarget(target) == 0;
    EraseTarget(target, buffer, dc);
  }
  ShowCursor(TRUE);
  if (g_CalibrationEnd.deviceLost) {
    ResumePointerOutputSilently();
  } else {
    ResumePointerOutput();
  }
  return captured;
}

// After a capture: only a real lift-off leads to the next target, a read that succeeds with
// TouchFlag 0, or else a finger still resting on the glass would be taken as the next target. A
// read that fails (told once by the device layer, then retried without a message until one
// succeeds) is no lift: it ends the wait only when the device is gone (its name no longer opens,
// or its detach came). No countdown, and of the messages only a quit and that detach count; each
// pass looks at them, so that time passes.
BOOL WaitForRealLiftOff(DeviceSettingsRecord* record) {
  BOOL told = FALSE;
  for (;;) {
    if (told ? ReadSettingsRecordSilently(record) : ReadSettingsRecord(record)) {
      NoteGoodRead();
      if (record->TouchFlag == 0) return TRUE;
      told = FALSE;
    } else {
      if (!told) NoteFailedRead();
      told = TRUE;
      if (!TouchDevicePresent(GetSelectedDeviceName())) NoteDeviceLost();
    }
    PollWaitInput();
    if (CalibrationInterrupted()) return FALSE;
  }
}

// One pass: the four samples. FALSE when the pass was aborted. The DC and the background buffer
// are released on every way out.
BOOL SamplePass() {
  HDC dc = GetDC(g_hMainWnd);
  TargetBackgroundBuffer buffer;
  CreateTargetBackground(dc, &buffer);
  DrawEscapeHint();
  ResetCountdown();
  BOOL sampled = WaitForLiftOff() == 0 && CaptureTargets(dc, &buffer);
  DestroyTargetBackground(&buffer);
  ReleaseDC(g_hMainWnd, dc);
  return sampled;
}

}  // namespace

void StartCalibration() {
  TakeFocus();
  DrawCalibrationTitle();
  SetCountdownBar(g_nScreenWidth, g_nScreenHeight);
  g_Countdown.recalibrateWording = FALSE;
  g_Countdown.running = FALSE;
  g_Countdown.seconds = 0;
  g_Countdown.expired = FALSE;
  BeginCalibrationInput(GetSelectedDeviceName());
  if (OpenTouchDevice(GetSelectedDeviceName())) {
    g_uCountdownTimer = SetTimer(NULL, 0, 1000, CountdownTimerProc);
    if (g_uCountdownTimer == 0) {  // the calibration runs without a countdown and never times out
      MessageBoxW(NULL, TEXT("Could not set timer!"), TEXT("Error"), MB_ICONEXCLAMATION | MB_OK);
      TakeFocus();
    }
    RunCalibration();
    CloseTouchDevice();
    if (g_uCountdownTimer != 0) KillTimer(NULL, g_uCountdownTimer);
    g_uCountdownTimer = 0;
  }
  // The screen is wiped to the window's white background at once, through a DC that is released
  // again, and the device list comes back.
  HDC dc = GetDC(g_hMainWnd);
  SendMessageW(g_hMainWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(g_hMainWnd, dc);
  PostMessageW(g_hMainWnd, WM_SHOWMAINDIALOG, 0, 0);
  EndCalibrationInput();
}

void RunCalibration() {
  SetTargets(g_nScreenWidth, g_nScreenHeight);
  for (;;) {
    if (!SamplePass()) return;  // nothing written
    RawSamples samples = g_RawSamples;
    OrientationCode code = 0;
    if (!CheckPanelDirection(&samples, g_hMainWnd, &code)) return;  // it has shown its message
    CalibrationValues values;
    ComputeCalibration(&samples, code, g_nScreenWidth, g_nScreenHeight, &values);
    // Only a record really read goes back to the device: without one nothing is written, neither
    // the new calibration nor, later, an old one that was never read.
    DeviceSettingsRecord record;
    if (!ReadSettingsRecord(&record)) {
      ShowErrorMessage(g_hMainWnd, TEXT("Fail to rending current calibration data"));
      return;
    }
    OldCalibration old;
    KeepCalibration(&record, &old);
    record.xMin = values.xMin;
    record.xCenter = values.xCenter;
    record.xMax = values.xMax;
    record.yMin = values.yMin;
    record.yCenter = values.yCenter;
    record.yMax = values.yMax;
    record.OrientationCode = code;
    if (!WriteSettingsRecord(&record)) ShowErrorMessage(g_hMainWnd, TEXT("Fail to sending new calibration data"));
    TestScreenResult result = RunResultScreen();
    if (result == TestScreenSave || g_CalibrationEnd.deviceLost) return;  // a lost device takes no write
    PutCalibration(&record, &old);
    if (!WriteSettingsRecord(&record)) ShowErrorMessage(g_hMainWnd, TEXT("Fail to restoring new calibration data"));
    if (result == TestScreenUndo || g_CalibrationEnd.quit) return;
    // Redo: a new pass; its read of the record finds the old calibration just put back.
  }
}

int WaitForLiftOff() {
  DeviceSettingsRecord record;
  ClearRecord(&record);
  if (!ReadInWait(&record)) return 1;
  if (record.TouchFlag != 0) {
    g_Countdown.running = TRUE;  // the countdown that the pass has just reset
    DrawPrompt(TEXT("PLEASE LIFT OFF TO START"));
    while (record.TouchFlag != 0) {
      if (!ReadInWait(&record)) return 1;
      WaitInput input = PollWaitInput();
      if (input == kEscape || CalibrationInterrupted()) return 1;
      if (input == kEnter) break;  // as if the panel had been lifted
      if (g_Countdown.expired) return 1;
    }
  }
  g_Countdown.running = FALSE;
  ResetCountdown();
  return 0;
}

int CaptureTarget(int target) {
  DeviceSettingsRecord record;
  ClearRecord(&record);
  g_Countdown.running = TRUE;  // reset to zero just before, by the lift-off wait or the last capture
  DrawPrompt(TEXT("Please touh on the center of target"));
  while (record.TouchFlag == 0) {
    if (!ReadInWait(&record)) return 1;
    WaitInput input = PollWaitInput();
    if (input == kEscape || CalibrationInterrupted()) return 1;
    if (input == kEnter) break;  // the values of the latest read, whatever TouchFlag says
    if (g_Countdown.expired) return 1;
  }
  g_RawSamples.a[target - 1] = record.RawAxis1;
  g_RawSamples.b[target - 1] = record.RawAxis2;
  MessageBeep(0);
  g_Countdown.running = FALSE;
  ResetCountdown();
  DrawPrompt(TEXT("PLEASE LIFT OFF TO NEXT STEP"));
  return WaitForRealLiftOff(&record) ? 0 : 1;
}
