// The options dialog. It reads the record once when it opens; the controls change the edited copy
// only; Apply (and OK, when something changed) writes that copy whole and makes it the reference.
// Apply is enabled exactly while the two copies differ, as UpdateApplyButton last found them.
#include <windows.h>

#include <commctrl.h>
#include <string.h>

#include "device_access.h"
#include "options_dialog.h"
#include "resource.h"
#include "shell.h"

DeviceSettingsRecord* g_pUseOptions = NULL;
DeviceSettingsRecord* g_pEditOptions = NULL;
BOOL g_bOptionsModified = FALSE;

namespace {

const int kMessageChars = 260;
BOOL g_bClosed = FALSE;       // CloseOptionsDialog ran since the dialog was created
HWND g_hOptionsDlg = NULL;    // the dialog from its WM_INITDIALOG until it closes

// The device and the copies go; nothing touches the dialog or the copies after this.
void ReleaseOptions() {
  g_hOptionsDlg = NULL;
  CloseTouchDevice();
  if (g_pUseOptions != NULL) LocalFree(g_pUseOptions);
  if (g_pEditOptions != NULL) LocalFree(g_pEditOptions);
  g_pUseOptions = NULL;
  g_pEditOptions = NULL;
}

// The toggle times: list index n stands for (n + 1) x 0.5 seconds.
const LPCWSTR kToggleTimes[] = {TEXT("0.5"), TEXT("1.0"), TEXT("1.5"), TEXT("2.0"), TEXT("2.5"),
                                TEXT("3.0"), TEXT("3.5"), TEXT("4.0"), TEXT("4.5"), TEXT("5.0")};
const LPCWSTR kNotifyModes[] = {TEXT("Off"), TEXT("On")};

// FeedbackSound by radio button, 2004 to 2007.
const BYTE kSoundOfButton[] = {1, 2, 3, 4};

struct TrackBarField {
  int trackBar;
  int label;
  WORD min;
  WORD max;
  WPARAM ticFrequency;
  LPARAM ticSecond;  // the second argument the dialog sends with TBM_SETTICFREQ
};
const TrackBarField kToneBar = {IDC_TONE, IDC_TONE_VALUE, 500, 5000, 500, 500};
const TrackBarField kDurationBar = {IDC_DURATION, IDC_DURATION_VALUE, 10, 50, 10, 1};

void ShowOptionsError(LPCWSTR format) {
  WCHAR text[kMessageChars];
  wsprintfW(text, format, static_cast<int>(GetLastError()));
  ShowErrorMessage(GetActiveWindow(), text);
}

void SetNumber(HWND hDlg, int label, WORD value) {
  WCHAR text[16];
  wsprintfW(text, TEXT("%d"), static_cast<int>(value));
  SetDlgItemTextW(hDlg, label, text);
}

void FillCombo(HWND hDlg, int id, const LPCWSTR* entries, int count, BYTE selected) {
  SendDlgItemMessageW(hDlg, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    SendDlgItemMessageW(hDlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i]));
  }
  // An index beyond the list leaves the combo box without a selection.
  SendDlgItemMessageW(hDlg, id, CB_SETCURSEL, selected, 0);
}

void SetUpTrackBar(HWND hDlg, const TrackBarField& field, WORD position, WORD shown) {
  SendDlgItemMessageW(hDlg, field.trackBar, TBM_SETRANGE, FALSE, MAKELONG(field.min, field.max));
  SendDlgItemMessageW(hDlg, field.trackBar, TBM_SETTICFREQ, field.ticFrequency, field.ticSecond);
  SendDlgItemMessageW(hDlg, field.trackBar, TBM_SETPOS, TRUE, position);
  SetNumber(hDlg, field.label, shown);
}

// WM_INITDIALOG: open the device, read its record, set the controls. Every failure has shown its
// message(s) and closed the dialog again when this returns FALSE.
BOOL InitOptions(HWND hDlg) {
  g_hOptionsDlg = hDlg;
  if (!OpenTouchDevice(GetSelectedDeviceName())) {
    CloseOptionsDialog(hDlg);
    return FALSE;
  }
  g_pUseOptions = static_cast<DeviceSettingsRecord*>(LocalAlloc(LPTR, SETTINGS_RECORD_SIZE));
  if (g_pUseOptions == NULL) {
    ShowOptionsError(TEXT("Fail to alloc buffer(1), error = %d"));
    CloseOptionsDialog(hDlg);
    return FALSE;
  }
  g_pEditOptions = static_cast<DeviceSettingsRecord*>(LocalAlloc(LPTR, SETTINGS_RECORD_SIZE));
  if (g_pEditOptions == NULL) {
    ShowOptionsError(TEXT("Fail to alloc buffer(2), error = %d"));
    CloseOptionsDialog(hDlg);
    return FALSE;
  }
  if (!ReadSettingsRecord(g_pUseOptions)) {
    ShowOptionsError(TEXT("Fail to read options from device, error = %d"));
    CloseOptionsDialog(hDlg);
    return FALSE;
  }
  memcpy(g_pEditOptions, g_pUseOptions, SETTINGS_RECORD_SIZE);
  UpdateApplyButton(hDlg);
  // The reference copy is normalised in bytes 17 and 23 only; the edited copy keeps the device's
  // values there until the user changes them, so such a record shows as modified at the first
  // notification of a control.
  g_pUseOptions->AutoRightButtonMirror = g_pUseOptions->AutoRightButton;
  if (g_pUseOptions->AutoRightButton == 1) SendDlgItemMessageW(hDlg, IDC_AUTO_RIGHT_BUTTON, BM_SETCHECK, 1, 0);
  SendDlgItemMessageW(hDlg, IDC_TOGGLE_ON_TIME, CB_SETEXTENDEDUI, 1, 0);
  FillCombo(hDlg, IDC_TOGGLE_ON_TIME, kToggleTimes, 10, g_pUseOptions->ToggleOnTime);
  FillCombo(hDlg, IDC_TOGGLE_OFF_TIME, kToggleTimes, 10, g_pUseOptions->ToggleOffTime);
  FillCombo(hDlg, IDC_NOTIFY_MODE, kNotifyModes, 2, g_pUseOptions->NotifyMode);
  int radio = IDC_SOUND_NONE;
  switch (g_pUseOptions->FeedbackSound) {
    case 2: radio = IDC_SOUND_TOUCH_DOWN; break;
    case 3: radio = IDC_SOUND_LIFT_OFF; break;
    case 4: radio = IDC_SOUND_BOTH; break;
    default: g_pUseOptions->FeedbackSound = 1; break;
  }
  CheckRadioButton(hDlg, IDC_SOUND_NONE, IDC_SOUND_BOTH, radio);
  SetUpTrackBar(hDlg, kToneBar, g_pEditOptions->FeedbackTone, g_pUseOptions->FeedbackTone);
  SetUpTrackBar(hDlg, kDurationBar, g_pEditOptions->FeedbackDuration, g_pUseOptions->FeedbackDuration);
  return TRUE;
}

INT_PTR OnCommand(HWND hDlg, WORD id, WORD code) {
  switch (id) {
    case IDC_TOGGLE_ON_TIME:
    case IDC_TOGGLE_OFF_TIME:
    case IDC_NOTIFY_MODE:
      if (code == CBN_SELCHANGE) {
        BYTE index = static_cast<BYTE>(SendDlgItemMessageW(hDlg, id, CB_GETCURSEL, 0, 0));
        if (id == IDC_TOGGLE_ON_TIME) g_pEditOptions->ToggleOnTime = index;
        if (id == IDC_TOGGLE_OFF_TIME) g_pEditOptions->ToggleOffTime = index;
        if (id == IDC_NOTIFY_MODE) g_pEditOptions->NotifyMode = index;
      }
      UpdateApplyButton(hDlg);
      return TRUE;
    case IDC_AUTO_RIGHT_BUTTON:  // the emulation needs both bytes: they move together
      g_pEditOptions->AutoRightButton =
          static_cast<BYTE>(SendDlgItemMessageW(hDlg, IDC_AUTO_RIGHT_BUTTON, BM_GETCHECK, 0, 0));
      g_pEditOptions->AutoRightButtonMirror = g_pEditOptions->AutoRightButton;
      UpdateApplyButton(hDlg);
      return TRUE;
    case IDC_SOUND_NONE:
    case IDC_SOUND_TOUCH_DOWN:
    case IDC_SOUND_LIFT_OFF:
    case IDC_SOUND_BOTH:
      g_pEditOptions->FeedbackSound = kSoundOfButton[id - IDC_SOUND_NONE];
      UpdateApplyButton(hDlg);
      return TRUE;
    case IDC_OPTIONS_APPLY:
      ApplyOptions(hDlg);
      UpdateApplyButton(hDlg);
      return TRUE;
    case IDC_OPTIONS_OK:
      if (g_bOptionsModified && !ApplyOptions(hDlg)) return TRUE;  // the dialog stays for a retry
      CloseOptionsDialog(hDlg);
      return TRUE;
    case IDC_OPTIONS_CANCEL:  // the edits are discarded without a question
      CloseOptionsDialog(hDlg);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR OnHScroll(HWND hDlg, WORD code, HWND control) {
  const TrackBarField* field = NULL;
  WORD* word = NULL;
  if (control != NULL && control == GetDlgItem(hDlg, IDC_TONE)) {
    field = &kToneBar;
    word = &g_pEditOptions->FeedbackTone;
  } else if (control != NULL && control == GetDlgItem(hDlg, IDC_DURATION)) {
    field = &kDurationBar;
    word = &g_pEditOptions->FeedbackDuration;
  } else {
    return FALSE;
  }
  if (code != TB_ENDTRACK) {
    *word = static_cast<WORD>(SendMessageW(control, TBM_GETPOS, 0, 0));
    SetNumber(hDlg, field->label, *word);
  }
  UpdateApplyButton(hDlg);
  return TRUE;
}

}  // namespace

// The dialog may have closed itself in WM_INITDIALOG (the device cannot be opened or read): then
// there is nothing to show, and that closing has already brought the main dialog back, once. A
// window system that handed back the handle of a dialog its procedure destroyed would otherwise
// have it shown (or, were the handle given to another window meanwhile, that window). The
// simulated machine's window system returns null for such a dialog, so there the IsWindow test
// is never the one that decides, and no test can show it deciding.
HWND CreateOptionsDialog(HWND owner, HINSTANCE hInstance) {
  LPCDLGTEMPLATEW dialog_template = LoadDialogTemplate(hInstance, IDD_OPTIONS_DIALOG);
  g_bClosed = FALSE;
  HWND hDlg = dialog_template != NULL
                  ? CreateDialogIndirectParamW(hInstance, dialog_template, owner, OptionsDlgProc, 0)
                  : NULL;
  if (hDlg == NULL || !IsWindow(hDlg)) {
    // Not even created: the main dialog comes back all the same, or the user would face a blank
    // screen.
    if (!g_bClosed) PostMessageW(g_hMainWnd, WM_SHOWMAINDIALOG, 0, 0);
    return NULL;
  }
  SetForegroundWindow(hDlg);
  ShowWindow(hDlg, SW_SHOW);
  UpdateWindow(hDlg);
  EnableWindow(hDlg, TRUE);
  return hDlg;
}

INT_PTR CALLBACK OptionsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitOptions(hDlg);
      return TRUE;  // also after a failure has closed the dialog
    case WM_COMMAND:
      if (g_pEditOptions == NULL) return FALSE;  // closing: the copies are gone
      return OnCommand(hDlg, LOWORD(wParam), HIWORD(wParam));
    case WM_HSCROLL:
      if (g_pEditOptions == NULL) return FALSE;
      return OnHScroll(hDlg, LOWORD(wParam), reinterpret_cast<HWND>(lParam));
    default:
      return FALSE;
  }
}

// The copies count as different when any of their 19 words differ.
void UpdateApplyButton(HWND hDlg) {
  BOOL modified = memcmp(g_pUseOptions, g_pEditOptions, SETTINGS_RECORD_SIZE) != 0 ? TRUE : FALSE;
  if (modified == g_bOptionsModified) return;
  g_bOptionsModified = modified;
  EnableWindow(GetDlgItem(hDlg, IDC_OPTIONS_APPLY), modified);
}

// On failure (after the layer's own message) the reference copy and the modified flag stay, so
// the user can retry or cancel.
BOOL ApplyOptions(HWND hDlg) {
  if (!WriteSettingsRecord(g_pEditOptions)) {
    ShowOptionsError(TEXT("Fail to save options to device, error = %d"));
    return FALSE;
  }
  memcpy(g_pUseOptions, g_pEditOptions, SETTINGS_RECORD_SIZE);
  UpdateApplyButton(hDlg);
  return TRUE;
}

// Nothing touches the dialog or the copies after this.
void CloseOptionsDialog(HWND hDlg) {
  g_bClosed = TRUE;
  DestroyWindow(hDlg);
  PostMessageW(g_hMainWnd, WM_SHOWMAINDIALOG, 0, 0);
  ReleaseOptions();
}

// The program ends while the dialog is open (a quit came): what closing it would release goes,
// without bringing the main dialog back.
void EndOptionsDialog() {
  if (g_hOptionsDlg != NULL) DestroyWindow(g_hOptionsDlg);
  ReleaseOptions();
}
