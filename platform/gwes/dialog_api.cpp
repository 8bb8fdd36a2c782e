// Reaching a dialog's controls: GetDlgItem and the helpers built on it.
#include "dialog.h"
#include "fonts.h"

extern "C" {

// Walks the direct children in the order the parent's snapshot lists them, so with duplicate ids
// the earliest child wins, and a control nested inside another child is not found.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  sim::Gwes& g = sim::TheGwes();
  for (uint32_t c : g.Snapshot(hDlg).children) {
    if (static_cast<int>(g.Snapshot(sim::ToHwnd(c)).id) == nIDDlgItem) return sim::ToHwnd(c);
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) { return static_cast<int>(sim::TheGwes().Snapshot(hWnd).id); }

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  // A missing control gives 0, which a message may also return, so a caller that must tell them
  // apart has to call GetDlgItem itself.
  return item == nullptr ? 0 : SendMessageW(item, Msg, wParam, lParam);
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item == nullptr ? FALSE : SetWindowTextW(item, lpString);
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) {
    // With no control the caller's buffer still becomes an empty string, provided it has room for
    // the terminator.
    if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, lpString, cchMax));
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // The longest result, -2147483648, takes 11 characters and the terminator, so 16 are enough.
  WCHAR text[16];
  wsprintfW(text, bSigned ? u"%d" : u"%u", uValue);
  return SetDlgItemTextW(hDlg, nIDDlgItem, text);
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    // Ids in the range without a control are passed over. For 10 to 12 with 11 chosen, 10 and 12
    // are cleared and 11 is checked.
    SendDlgItemMessageW(hDlg, id, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (item == nullptr) return FALSE;
  SendMessageW(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return static_cast<UINT>(SendDlgItemMessageW(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  if (lpRect == nullptr) return FALSE;
  // The dialog's own font sets the scale: with a base of 6 by 16, the point (8, 8) becomes (12,
  // 16).
  SIZE base = sim::DialogBaseUnits(sim::TheGwes().Snapshot(hDlg).font);
  *lpRect = RECT{sim::DialogUnitsToPixelsX(lpRect->left, base), sim::DialogUnitsToPixelsY(lpRect->top, base),
                 sim::DialogUnitsToPixelsX(lpRect->right, base), sim::DialogUnitsToPixelsY(lpRect->bottom, base)};
  return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) {
  SIZE base = sim::DialogBaseUnits(nullptr);
  // The width goes in the low word and the height in the high word.
  return MAKELONG(base.cx, base.cy);
}

}  // extern "C"
