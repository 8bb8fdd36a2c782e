// The main dialog: the sorted list of connected touch screens, kept from the driver's attach and
// detach messages, and the buttons that open the other views or end the program.
#include <windows.h>

#include "device_access.h"
#include "resource.h"
#include "shell.h"

HWND g_hMainDlg = NULL;
WCHAR g_szDeviceName[DEVICE_NAME_CHARS];

namespace {

const int kMessageChars = 260;
BOOL g_bMainDialogWanted = FALSE;  // asked for before it existed

void ShowSelectionError(HWND hDlg, LPCWSTR format) {
  WCHAR text[kMessageChars];
  wsprintfW(text, format, static_cast<int>(GetLastError()));
  ShowErrorMessage(hDlg, text);
}

// A line was selected: its device name (the text up to and including the first colon) becomes
// the selection, and Calibration and Options are enabled. Nothing disables them again.
void SelectionChanged(HWND hDlg, HWND list) {
  LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) {
    ShowSelectionError(hDlg, TEXT("Failed to get dwIndex! Error=%d"));
    return;
  }
  WCHAR line[DEVICE_NAME_CHARS];
  // A line too long for the buffer is refused like one that cannot be read.
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR || length >= DEVICE_NAME_CHARS ||
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line)) == LB_ERR) {
    ShowSelectionError(hDlg, TEXT("Failed to get Item String! Error=%d"));
    return;
  }
  WCHAR* colon = wcschr(line, TEXT(':'));
  if (colon == NULL) {
    ShowSelectionError(hDlg, TEXT("Failed to get Device Name! Error=%d"));
    return;
  }
  int n = static_cast<int>(colon - line) + 1;
  for (int i = 0; i < n; ++i) g_szDeviceName[i] = line[i];
  g_szDeviceName[n] = 0;
  EnableWindow(GetDlgItem(hDlg, IDC_CALIBRATION), TRUE);
  EnableWindow(GetDlgItem(hDlg, IDC_OPTIONS), TRUE);
}

// Notifications of the list, by code.
INT_PTR ListNotification(HWND hDlg, HWND list, WORD code) {
  switch (code) {
    case LBN_SELCHANGE:
      SelectionChanged(hDlg, list);
      return FALSE;
    case LBN_DBLCLK:
    case LBN_SELCANCEL:
    case LBN_SETFOCUS:
    case LBN_KILLFOCUS:
    case static_cast<WORD>(LBN_ERRSPACE):
      return FALSE;
    default:
      return TRUE;
  }
}

}  // namespace

HWND CreateMainDialog(HWND owner, HINSTANCE hInstance) {
  LPCDLGTEMPLATEW dialog_template = LoadDialogTemplate(hInstance, IDD_MAIN_DIALOG);
  g_hMainDlg = dialog_template != NULL ? CreateDialogIndirectParamW(hInstance, dialog_template, owner, MainDlgProc, 0)
                                       : NULL;
  return g_hMainDlg;
}

HWND ShowMainDialog() {
  if (g_hMainDlg == NULL) {
    g_bMainDialogWanted = TRUE;
    return NULL;
  }
  SetForegroundWindow(g_hMainDlg);
  ShowWindow(g_hMainDlg, SW_SHOW);
  UpdateWindow(g_hMainDlg);
  EnableWindow(g_hMainDlg, TRUE);
  return g_hMainDlg;
}

BOOL MainDialogWanted() { return g_bMainDialogWanted; }

// The blank window is repainted at once where the dialog was.
HWND HideMainDialog() {
  ShowWindow(g_hMainDlg, SW_HIDE);
  UpdateWindow(g_hMainWnd);
  return g_hMainDlg;
}

// The list's own sorting places the line.
void AddDeviceToList(LPCWSTR text) {
  SendDlgItemMessageW(g_hMainDlg, IDC_DEVICE_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// The search covers every line (from after line 0, wrapping) and matches a line that begins with
// the text, letter case ignored.
void RemoveDeviceFromList(LPCWSTR text) {
  LRESULT index = SendDlgItemMessageW(g_hMainDlg, IDC_DEVICE_LIST, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (index != LB_ERR) SendDlgItemMessageW(g_hMainDlg, IDC_DEVICE_LIST, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

LPCWSTR GetSelectedDeviceName() { return g_szDeviceName; }

INT_PTR CALLBACK MainDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND: {
      HWND control = reinterpret_cast<HWND>(lParam);
      if (control != NULL && control == GetDlgItem(hDlg, IDC_DEVICE_LIST)) {
        return ListNotification(hDlg, control, HIWORD(wParam));
      }
      // The buttons act on their identifier, whatever the notification.
      switch (LOWORD(wParam)) {
        case IDC_CALIBRATION:
          HideMainDialog();
          PostMessageW(g_hMainWnd, WM_STARTCALIBRATION, 0, 0);
          return TRUE;
        case IDC_OPTIONS:
          HideMainDialog();
          PostMessageW(g_hMainWnd, WM_SHOWOPTIONS, 0, 0);
          return TRUE;
        case IDC_EXIT:  // the main window stays: WinMain's loop ends and the program exits
          DestroyWindow(hDlg);
          PostQuitMessage(0);
          return TRUE;
        default:
          return TRUE;
      }
    }
    default:
      return FALSE;
  }
}
