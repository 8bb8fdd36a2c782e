// Dialogs: the dialog class, the default dialog procedure, and the dialog units of a font.
//
// A dialog is a window of class "Dialog" (CE's name for it) whose window procedure is
// DefDlgProcW: it hands every message to the dialog procedure first, and does the default work
// (the button-face background, restoring the focus to the last focused control on activation,
// the dialog's font) with what the dialog procedure leaves.
#pragma once

#include <windows.h>

#include "gwes.h"

namespace sim {

struct DialogState : ControlState {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;      // the dialog's font, made from the template; deleted on WM_DESTROY
  HWND saved_focus = nullptr;  // the control that gets the focus when the dialog is activated
  bool ended = false;
  INT_PTR result = 0;
};

// Dialog base units of a font: the average width of the letters A-Z and a-z, rounded, and the
// font's height. A dialog unit is a quarter of the first horizontally, an eighth of the second
// vertically.
SIZE DialogBaseUnits(HFONT font);
LONG DialogUnitsToPixelsX(LONG units, SIZE base);
LONG DialogUnitsToPixelsY(LONG units, SIZE base);

void RegisterDialogClasses(Gwes& g);
void RegisterMessageBoxClass(Gwes& g);
std::shared_ptr<DialogState> DialogOf(HWND hdlg);
HWND FirstTabStop(HWND hdlg);

}  // namespace sim
