// WinMain and the blank, top-most, full-screen main window that every view lies above.
#include <windows.h>

#include <commctrl.h>

#include "calibration.h"
#include "device_access.h"
#include "options_dialog.h"
#include "resource.h"
#include "shell.h"

HINSTANCE g_hInstance = NULL;
WCHAR g_szTitle[TITLE_CHARS];
WCHAR g_szWindowClass[TITLE_CHARS];
int g_nScreenWidth = 0;
int g_nScreenHeight = 0;
HWND g_hMainWnd = NULL;

namespace {

const WCHAR kTaskBarClass[] = TEXT("HHTaskBar");

// The line of a touch screen in the device list, from the parameters of the driver's attach and
// detach messages: KRUn: with n the low word of wParam, then the vendor ID (high word of lParam),
// product ID (low word of lParam) and release number (high word of wParam).
void FormatDeviceLine(WPARAM wParam, LPARAM lParam, WCHAR line[DEVICE_NAME_CHARS]) {
  wsprintfW(line, TEXT("KRU%d: KIRNO Touchscreen %04X-%04X-%04X"), static_cast<int>(LOWORD(wParam)),
            static_cast<int>(HIWORD(lParam)), static_cast<int>(LOWORD(lParam)), static_cast<int>(HIWORD(wParam)));
}

// What WinMain undoes at the end: an options dialog still open (its device and copies),
// notification (when it was switched on), the control device and the task bar.
void EndProgram(HWND taskBar, BOOL notifying) {
  EndOptionsDialog();
  if (notifying) DeviceChangeNotifyOff();
  CloseControlDevice();
  if (taskBar != NULL) EnableWindow(taskBar, TRUE);
}

}  // namespace

LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE hInstance, WORD id) {
  HRSRC found = FindResourceW(hInstance, MAKEINTRESOURCE(id), RT_DIALOG);
  HGLOBAL loaded = found != NULL ? LoadResource(hInstance, found) : NULL;
  return static_cast<LPCDLGTEMPLATEW>(LockResource(loaded));
}

void RegisterMainWindowClass(HINSTANCE hInstance) {
  WNDCLASSW wc;
  wc.style = 0;
  wc.lpfnWndProc = MainWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = hInstance;
  wc.hIcon = NULL;
  wc.hCursor = LoadCursorW(NULL, MAKEINTRESOURCE(32649));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = NULL;
  wc.lpszClassName = g_szWindowClass;
  RegisterClassW(&wc);
}

int CreateMainWindow(HINSTANCE hInstance, int nCmdShow) {
  g_hInstance = hInstance;
  g_nScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  g_nScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, g_szWindowClass, g_szTitle, WS_VISIBLE, 0, 0,
                              g_nScreenWidth, g_nScreenHeight, NULL, NULL, hInstance, NULL);
  if (hwnd == NULL) return 0;
  g_hMainWnd = hwnd;
  ShowWindow(g_hMainWnd, nCmdShow);
  UpdateWindow(g_hMainWnd);
  return 1;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      ShowWindow(hwnd, SW_SHOW);
      UpdateWindow(hwnd);
      // Handled once the message loop runs, when the main dialog exists.
      PostMessageW(hwnd, WM_SHOWMAINDIALOG, 0, 0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {  // nothing is drawn: the window shows its white background
      PAINTSTRUCT ps;
      RECT client;
      BeginPaint(hwnd, &ps);
      GetClientRect(hwnd, &client);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SHOWMAINDIALOG:
      ShowMainDialog();
      return 0;
    case WM_SHOWOPTIONS:
      CreateOptionsDialog(g_hMainWnd, g_hInstance);
      return 0;
    case WM_STARTCALIBRATION:
      StartCalibration();
      return 0;
    case WM_TOUCHSCREEN_ATTACHED:
    case WM_TOUCHSCREEN_DETACHED: {
      WCHAR line[DEVICE_NAME_CHARS];
      FormatDeviceLine(wParam, lParam, line);
      if (message == WM_TOUCHSCREEN_ATTACHED) {
        AddDeviceToList(line);
      } else {
        RemoveDeviceFromList(line);
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int nCmdShow) {
  if (!OpenControlDevice()) return 0;  // it has shown its message; no window exists yet
  LoadStringW(hInstance, IDS_APP_TITLE, g_szTitle, TITLE_CHARS);
  LoadStringW(hInstance, IDS_WINDOW_CLASS, g_szWindowClass, TITLE_CHARS);
  RegisterMainWindowClass(hInstance);
  if (!CreateMainWindow(hInstance, nCmdShow)) {
    EndProgram(NULL, FALSE);
    return 0;
  }
  HWND taskBar = FindWindowW(kTaskBarClass, NULL);
  if (taskBar != NULL) EnableWindow(taskBar, FALSE);
  SetForegroundWindow(g_hMainWnd);
  INITCOMMONCONTROLSEX icc;
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_BAR_CLASSES;  // the track bars of the options dialog
  if (!InitCommonControlsEx(&icc)) MessageBoxW(NULL, TEXT("InitCommonControlsEx Fail!"), TEXT("Error"), MB_OK);
  if (CreateMainDialog(g_hMainWnd, hInstance) == NULL) {  // nothing the user could work with
    EndProgram(taskBar, FALSE);
    return 0;
  }
  // The message box above ran a message loop, which took the WM_SHOWMAINDIALOG that the main
  // window posted at its creation, before the dialog existed: it is shown now.
  if (MainDialogWanted()) ShowMainDialog();
  // After the dialog exists: the driver answers with an attach message per touch screen present.
  DeviceChangeNotifyOn(g_hMainWnd);
  // Keyboard messages do not go through the dialogs' own navigation.
  MSG msg;
  msg.wParam = 0;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  EndProgram(taskBar, TRUE);
  return static_cast<int>(msg.wParam);
}
