// The options dialog: the right-button emulation and the feedback sound of the selected touch
// screen, edited in a private copy of its settings record and written back whole on Apply or OK.
#pragma once

#include <windows.h>

#include "touch_settings.h"

extern DeviceSettingsRecord* g_pUseOptions;   // the record as last read from or written to the device
extern DeviceSettingsRecord* g_pEditOptions;  // the copy the controls change
extern BOOL g_bOptionsModified;               // the copies differ, as UpdateApplyButton last found

HWND CreateOptionsDialog(HWND owner, HINSTANCE hInstance);
INT_PTR CALLBACK OptionsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateApplyButton(HWND hDlg);
BOOL ApplyOptions(HWND hDlg);
void CloseOptionsDialog(HWND hDlg);
void EndOptionsDialog();  // at the program's end, whether or not the dialog is open
