// KRPANEL's access to the touch driver: the control device "KRM1:", held open for the whole run so
// that the driver can announce touch screens to the main window, and the device of the selected
// touch screen (KRU1:, ...), open while the options dialog or the calibration works with it.
//
// Each operation is one platform call. On failure the operation itself shows its message box
// (caption "Error", an OK button) and then returns FALSE; callers only decide how to go on.
#pragma once

#include <windows.h>

#include "touch_settings.h"

extern HANDLE g_hControlDevice;  // the open "KRM1:", or INVALID_HANDLE_VALUE
extern HANDLE g_hTouchDevice;    // the open touch-screen device, or INVALID_HANDLE_VALUE

BOOL OpenControlDevice();
BOOL DeviceChangeNotifyOn(HWND hwnd);
BOOL DeviceChangeNotifyOff();
void CloseControlDevice();
BOOL OpenTouchDevice(LPCWSTR name);
void CloseTouchDevice();
BOOL ReadSettingsRecord(DeviceSettingsRecord* record);
BOOL WriteSettingsRecord(DeviceSettingsRecord* record);
BOOL ResumePointerOutput();
BOOL SuspendPointerOutput();
// Without a message: the calibration's reads after one that failed and was told, its resume
// when the device may be gone, and whether a touch screen's device still exists (its name
// opens), which only its removal ends.
BOOL ReadSettingsRecordSilently(DeviceSettingsRecord* record);
BOOL ResumePointerOutputSilently();
BOOL TouchDevicePresent(LPCWSTR name);

// A message box with the caption "Error" and an OK button.
void ShowErrorMessage(HWND owner, LPCWSTR text);
