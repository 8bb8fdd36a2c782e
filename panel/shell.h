// KRPANEL's frame: the program-wide state, the blank full-screen main window, the main dialog with
// the list of connected touch screens, and the private messages by which the views hand over.
//
// One view at a time lies above the blank main window: the main dialog, the options dialog or the
// calibration screen. Views hand over only by posting a private message to the main window, whose
// procedure is the one place that opens a view.
#pragma once

#include <windows.h>

// Private messages of the main window, all posted with both parameters 0.
#define WM_SHOWMAINDIALOG 0x8401    // the main dialog comes back
#define WM_SHOWOPTIONS 0x8402       // the options dialog opens
#define WM_STARTCALIBRATION 0x8403  // the calibration runs (and returns when it has ended)

#define DEVICE_NAME_CHARS 260  // g_szDeviceName and list lines
#define TITLE_CHARS 256

extern HINSTANCE g_hInstance;
extern WCHAR g_szTitle[TITLE_CHARS];        // string 101
extern WCHAR g_szWindowClass[TITLE_CHARS];  // string 102
extern int g_nScreenWidth;                  // read once when the main window is created
extern int g_nScreenHeight;
extern HWND g_hMainWnd;  // owner of both dialogs; the calibration draws on it
extern HWND g_hMainDlg;
extern WCHAR g_szDeviceName[DEVICE_NAME_CHARS];  // "KRU2:" of the line last selected; empty before

// shell.cpp: the main window, and the dialog templates of the program's resources.
LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE hInstance, WORD id);  // null when the module lacks it
void RegisterMainWindowClass(HINSTANCE hInstance);
int CreateMainWindow(HINSTANCE hInstance, int nCmdShow);
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// main_dialog.cpp: the main dialog and its device list.
HWND CreateMainDialog(HWND owner, HINSTANCE hInstance);
// Safe before the dialog exists: it only remembers that the dialog is wanted then.
HWND ShowMainDialog();
BOOL MainDialogWanted();  // ShowMainDialog was called before the dialog existed
HWND HideMainDialog();
void AddDeviceToList(LPCWSTR text);
void RemoveDeviceFromList(LPCWSTR text);
LPCWSTR GetSelectedDeviceName();
INT_PTR CALLBACK MainDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
